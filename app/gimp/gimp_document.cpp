/*
 * Carries pixels between a GIMP image and the document the module works on. TakeSnapshot reads the
 * image once, placing the layer on canvas-sized planes; MakeDocument builds a new document from
 * the snapshot as often as needed. After a run, LayerBytes interleaves the layer's part again, and
 * WriteBack compares it with a second document made from the same snapshot, to write only the
 * parts that differ. ForLayerPixels holds the one mapping between layer and canvas coordinates,
 * used in both directions.
 */
#include "gimp/gimp_document.h"

#include <libgimp/gimp.h>

#include "gimp/gimp_paths.h"
#include "host/image_document.h"

using qbhost::Image;
using qbhost::PlanarImage;

namespace qbgimp {

namespace {

// Colour in the editor's perceptual 8-bit form, whatever the image's precision; masks and
// channels as the plain values they hold.
const char* LayerFormat(bool gray, bool alpha) {
    return gray ? (alpha ? "Y'A u8" : "Y' u8") : (alpha ? "R'G'B'A u8" : "R'G'B' u8");
}
constexpr const char* kMaskFormat = "Y u8";

// Reads from the drawable's own corner, not the canvas's, into tightly packed rows: 100 by 50
// pixels of "R'G'B'A u8" give 20000 bytes.
std::vector<uint8_t> ReadPixels(int32_t drawable, const char* format, int32_t w, int32_t h) {
    const Babl* f = babl_format(format);
    std::vector<uint8_t> v(size_t(w) * size_t(h) * size_t(babl_format_get_bytes_per_pixel(f)));
    GeglBuffer* b = gimp_drawable_get_buffer(drawable);
    gegl_buffer_get(b, GEGL_RECTANGLE(0, 0, w, h), 1.0, f, v.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    g_object_unref(b);
    return v;
}

// Writes through the shadow buffer, so that GIMP keeps the old pixels for its undo.
void WritePixels(int32_t drawable, const char* format, int32_t w, int32_t h, const std::vector<uint8_t>& v) {
    GeglBuffer* b = gimp_drawable_get_shadow_buffer(drawable);
    gegl_buffer_set(b, GEGL_RECTANGLE(0, 0, w, h), 0, babl_format(format), v.data(), GEGL_AUTO_ROWSTRIDE);
    // The tiles have to reach GIMP before the merge, which works on GIMP's side; TRUE there adds
    // the undo entry.
    gegl_buffer_flush(b);
    g_object_unref(b);
    gimp_drawable_merge_shadow(drawable, TRUE);
    gimp_drawable_free_shadow(drawable);
    gimp_drawable_update(drawable, 0, 0, w, h);
}

Image GrayImage(int32_t w, int32_t h, std::vector<uint8_t> values) {
    Image m;
    m.width = w, m.height = h, m.channels = 1;
    m.pixels = std::move(values);
    return m;
}

// The layer's part of a canvas-sized plane, and back.
template <class Get>
void ForLayerPixels(const Snapshot& s, Get get) {
    // The callback gets the pixel's index in the layer and in the canvas, with SIZE_MAX as the
    // second when the pixel lies off the canvas, so it must test that before indexing. With a
    // layer 50 wide at (-10, 5) on a canvas 100 wide, layer pixel (12, 1) gives 62 and 6 * 100 + 2
    // = 602; pixel (3, 1) would be at x = -7 and gets SIZE_MAX.
    for (int32_t y = 0; y < s.layerH; ++y) {
        int32_t cy = y + s.layerY;
        for (int32_t x = 0; x < s.layerW; ++x) {
            int32_t cx = x + s.layerX;
            bool inside = cx >= 0 && cy >= 0 && cx < s.width && cy < s.height;
            get(size_t(y) * size_t(s.layerW) + size_t(x), inside ? size_t(cy) * size_t(s.width) + size_t(cx) : SIZE_MAX);
        }
    }
}

// The projection of the visible layers, through a copy of the image that is merged and dropped.
void ReadProjection(Snapshot& s) {
    // If the copy or the merge fails, ownMerged stays false and MakeDocument sets no merged image.
    int32_t copy = gimp_image_duplicate(s.image);
    if (copy < 0) return;
    gimp_image_undo_disable(copy);
    int32_t merged = gimp_image_merge_visible_layers(copy, GIMP_CLIP_TO_IMAGE);
    if (merged >= 0) {
        gimp_layer_resize_to_image_size(merged);
        bool alpha = gimp_drawable_has_alpha(merged);
        int colours = s.gray ? 1 : 3, step = colours + 1;
        // Read with alpha in either case, so the step is the same for both kinds of layer;
        // mergedAlpha is filled only when the merged layer has an alpha channel, and stays empty
        // otherwise.
        std::vector<uint8_t> v = ReadPixels(merged, LayerFormat(s.gray, true), s.width, s.height);
        size_t n = size_t(s.width) * size_t(s.height);
        s.merged.assign(size_t(colours), std::vector<uint8_t>(n));
        if (alpha) s.mergedAlpha.resize(n);
        for (size_t i = 0; i < n; ++i) {
            // Splits interleaved pixels into planes: for RGB, pixel 10 of plane 2 comes from v[10
            // * 4 + 2] = v[42].
            for (int c = 0; c < colours; ++c) s.merged[size_t(c)][i] = v[i * size_t(step) + size_t(c)];
            if (alpha) s.mergedAlpha[i] = v[i * size_t(step) + size_t(colours)];
        }
        s.ownMerged = true;
    }
    gimp_image_delete(copy);
}

}  // namespace

// Fills a local snapshot and moves it out at the end, so a refused drawable leaves *out as it was.
bool TakeSnapshot(int32_t image, int32_t drawable, Snapshot* out, std::string* error) {
    Snapshot s;
    s.image = image;
    s.layer = drawable;
    if (gimp_item_is_layer_mask(drawable)) {
        s.layer = gimp_layer_from_mask(drawable);
        s.maskTargeted = true;
    }
    if (s.layer < 0 || !gimp_item_is_layer(s.layer))
        return *error = "Quillbend paints on a layer: choose a layer or a layer mask in the Layers dialog.", false;
    if (gimp_drawable_is_indexed(s.layer))
        return *error = "Quillbend works on RGB and grayscale images, not on indexed ones.", false;
    if (gimp_item_get_lock_content(s.layer))
        return *error = "The layer's pixels are locked. Unlock them in the Layers dialog to apply Quillbend.", false;
    s.width = gimp_image_width(image);
    s.height = gimp_image_height(image);
    gimp_drawable_offsets(s.layer, &s.layerX, &s.layerY);
    s.layerW = gimp_drawable_width(s.layer);
    s.layerH = gimp_drawable_height(s.layer);
    s.gray = gimp_drawable_is_gray(s.layer);
    s.alpha = gimp_drawable_has_alpha(s.layer);
    s.lockAlpha = s.alpha && gimp_layer_get_lock_alpha(s.layer);
    // True for linear 8-bit images as well, not just for deeper ones.
    s.highPrecision = gimp_image_get_precision(image) != GIMP_PRECISION_U8_GAMMA;

    // The layer on the canvas; where it doesn't reach there is nothing: transparent, or white
    // on a layer without alpha (the module's paint there is not written back).
    const int colours = s.gray ? 1 : 3, step = colours + (s.alpha ? 1 : 0);
    const size_t n = size_t(s.width) * size_t(s.height);
    PlanarImage& p = s.layerPixels;
    p.width = s.width, p.height = s.height, p.channels = step;
    for (int c = 0; c < step; ++c) p.planes[c].assign(n, c < colours ? 255 : 0);
    std::vector<uint8_t> layer = ReadPixels(s.layer, LayerFormat(s.gray, s.alpha), s.layerW, s.layerH);
    ForLayerPixels(s, [&](size_t li, size_t ci) {
        if (ci == SIZE_MAX) return;
        for (int c = 0; c < step; ++c) p.planes[c][ci] = layer[li * size_t(step) + size_t(c)];
    });

    s.mask = gimp_layer_get_mask(s.layer);
    if (s.mask >= 0) {
        // The mask has the layer's size and place, so it goes through the same mapping; canvas
        // pixels the layer doesn't reach get 255, fully shown.
        std::vector<uint8_t> canvas(n, 255), m = ReadPixels(s.mask, kMaskFormat, s.layerW, s.layerH);
        ForLayerPixels(s, [&](size_t li, size_t ci) {
            if (ci != SIZE_MAX) canvas[ci] = m[li];
        });
        s.layerMask = GrayImage(s.width, s.height, std::move(canvas));
    }
    // An empty selection is GIMP's way of saying "everything": the document then has none.
    s.hasSelection = !gimp_selection_is_empty(image);
    if (s.hasSelection)
        s.selection = GrayImage(s.width, s.height, ReadPixels(gimp_image_get_selection(image), kMaskFormat, s.width, s.height));

    int count = 0;
    int32_t* channels = gimp_image_get_channels(image, &count);
    // The three channel lists run in step: WriteBack matches entry i with the document's alpha
    // channel i. Channels are as large as the canvas and need no mapping.
    for (int i = 0; i < count; ++i) {
        s.channels.push_back(channels[i]);
        gchar* name = gimp_item_get_name(channels[i]);
        s.channelNames.push_back(name ? name : "Alpha");
        g_free(name);
        s.channelPixels.push_back(GrayImage(s.width, s.height, ReadPixels(channels[i], kMaskFormat, s.width, s.height)));
    }
    g_free(channels);

    // One layer that covers the canvas, fully shown, is its own projection.
    int layers = 0;
    g_free(gimp_image_get_layers(image, &layers));
    // The conditions rule out what could make the projection differ from the layer's pixels: other
    // layers, a mask, an offset or another size, hiding, lower opacity or a blend mode. When they
    // all hold, copying and merging the image is skipped.
    bool plain = layers == 1 && s.mask < 0 && s.layerX == 0 && s.layerY == 0 && s.layerW == s.width &&
                 s.layerH == s.height && gimp_item_get_visible(s.layer) && gimp_layer_get_opacity(s.layer) >= 100.0 &&
                 gimp_layer_get_mode(s.layer) == GIMP_LAYER_MODE_NORMAL;
    if (!plain) ReadProjection(s);

    ImagePaths paths = ReadImagePaths(image);
    s.paths = std::move(paths.records);
    s.targetPath = paths.target;
    *out = std::move(s);
    return true;
}

std::unique_ptr<qbhost::Document> MakeDocument(const Snapshot& s, std::string* error) {
    qbhost::LayerInputs in;
    in.lockTransparency = s.lockAlpha;
    if (s.hasSelection) in.selection = &s.selection;
    if (s.mask >= 0) in.layerMask = &s.layerMask;
    for (size_t i = 0; i < s.channels.size(); ++i) in.alphaChannels.push_back({s.channelNames[i], &s.channelPixels[i]});
    // A copy, because DocumentFromImage takes its image by move and the snapshot has to serve
    // again.
    PlanarImage layer = s.layerPixels;
    std::unique_ptr<qbhost::Document> d;
    if (!qbhost::DocumentFromImage(std::move(layer), in, &d, error)) return nullptr;
    if (s.maskTargeted) {
        // Editing the mask: the mask is what the style goes into, the layer stays as it is.
        for (qbhost::Channel* c : d->layer()) c->targeted = false;
        if (d->transparency()) d->transparency()->targeted = false;
        d->layerMask()->targeted = true;
    }
    if (s.ownMerged) d->SetMerged(s.merged, s.mergedAlpha);
    d->paths() = s.paths;
    d->targetPath = s.targetPath;
    return d;
}

std::vector<uint8_t> LayerBytes(const Snapshot& s, const qbhost::Document& d) {
    std::vector<const uint8_t*> planes;
    for (const qbhost::Channel* c : d.layer()) planes.push_back(c->pixels.data());
    // Follows the snapshot's alpha, not just the document's, so the bytes keep the layout
    // LayerFormat names even if the document has transparency and the layer has none.
    if (s.alpha && d.transparency()) planes.push_back(d.transparency()->pixels.data());
    const size_t step = planes.size();
    std::vector<uint8_t> out(size_t(s.layerW) * size_t(s.layerH) * step, 0);
    ForLayerPixels(s, [&](size_t li, size_t ci) {
        if (ci == SIZE_MAX) return;
        for (size_t c = 0; c < step; ++c) out[li * step + c] = planes[c][ci];
    });
    return out;
}

bool WriteBack(const Snapshot& s, const qbhost::Document& d) {
    // What changed, measured against the pixels the run started from.
    std::string unused;
    std::unique_ptr<qbhost::Document> before = MakeDocument(s, &unused);
    if (!before) return false;
    std::vector<uint8_t> layer = LayerBytes(s, d);
    // Both sides go through LayerBytes, so paint beyond the layer's edges doesn't count as a
    // change.
    bool layerChanged = layer != LayerBytes(s, *before);
    std::vector<uint8_t> mask;
    bool maskChanged = false;
    if (s.mask >= 0 && d.layerMask()) {
        mask.resize(size_t(s.layerW) * size_t(s.layerH), 255);
        const auto& after = d.layerMask()->pixels;
        ForLayerPixels(s, [&](size_t li, size_t ci) {
            if (ci != SIZE_MAX) mask[li] = after[ci];
        });
        maskChanged = after != s.layerMask.pixels;
    }
    std::vector<size_t> channels;
    std::vector<qbhost::Channel*> alphas = d.alphas();
    for (size_t i = 0; i < s.channels.size() && i < alphas.size(); ++i)
        if (alphas[i]->pixels != s.channelPixels[i].pixels) channels.push_back(i);
    // Leaves before the undo group is opened, so an unchanged image gets no empty undo step.
    if (!layerChanged && !maskChanged && channels.empty()) return false;

    gimp_image_undo_group_start(s.image);
    // Inside the group, so that one undo takes back the conversion along with the pixels.
    if (s.highPrecision) gimp_image_convert_precision(s.image, GIMP_PRECISION_U8_GAMMA);
    // GIMP would blend the new pixels through the selection once more; the module has already
    // used it, so the selection is lifted while writing and put back afterwards.
    if (s.hasSelection) gimp_selection_none(s.image);
    if (layerChanged) WritePixels(s.layer, LayerFormat(s.gray, s.alpha), s.layerW, s.layerH, layer);
    if (maskChanged) WritePixels(s.mask, kMaskFormat, s.layerW, s.layerH, mask);
    for (size_t i : channels) WritePixels(s.channels[i], kMaskFormat, s.width, s.height, alphas[i]->pixels);
    // Has to be the last write, since a restored selection would limit the ones after it.
    if (s.hasSelection) WritePixels(gimp_image_get_selection(s.image), kMaskFormat, s.width, s.height, s.selection.pixels);
    gimp_image_undo_group_end(s.image);
    return true;
}

}  // namespace qbgimp
