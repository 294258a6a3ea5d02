// Cairo's antialiased even-odd fill of a workload's path into an 8-bit alpha surface of the
// document's size: the peer of the main-face raster build.
#include <cairo.h>

#include "peer.h"

int main(int argc, char** argv) {
    if (argc != 2) return fprintf(stderr, "usage: peer_cairo WORKLOAD.svg\n"), 2;
    const peer::Workload w = peer::Read(argv[1]);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w.width, w.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    peer::Median("cairo_fill", [&] {
        cairo_new_path(cr);
        for (const peer::Subpath& s : w.path) {
            cairo_move_to(cr, s.start.x, s.start.y);
            for (const peer::Segment& g : s.segments) {
                if (g.curve) cairo_curve_to(cr, g.p[0].x, g.p[0].y, g.p[1].x, g.p[1].y, g.p[2].x, g.p[2].y);
                else cairo_line_to(cr, g.p[2].x, g.p[2].y);
            }
            cairo_close_path(cr);
        }
        cairo_fill(cr);
        cairo_surface_flush(surface);
    });
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return 0;
}
