// librsvg in process: the workload's SVG with the standard bevel filter parsed and rendered
// into an RGBA surface of the document's size, every run from the file's bytes.
#include <librsvg/rsvg.h>

#include "peer.h"

int main(int argc, char** argv) {
    if (argc != 2) return fprintf(stderr, "usage: peer_rsvg WORKLOAD-bevel.svg\n"), 2;
    const peer::Workload w = peer::Read(argv[1]);
    bool ok = true;
    peer::Median("rsvg_render", [&] {
        GError* error = nullptr;
        RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(w.svg.data()), w.svg.size(), &error);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w.width, w.height);
        cairo_t* cr = cairo_create(surface);
        RsvgRectangle viewport{0, 0, double(w.width), double(w.height)};
        if (!handle || !rsvg_handle_render_document(handle, cr, &viewport, &error)) ok = false;
        cairo_surface_flush(surface);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        if (handle) g_object_unref(handle);
        if (error) g_error_free(error);
    }, 1.0);
    return ok ? 0 : 1;
}
