/*
 * Turns decoded images into layered documents and back again. Interleaved pixels are first split
 * into planes, and both ways in meet in the planar overload, which moves those planes into the
 * document's channels instead of copying them. Masks from the inputs are added last, once their
 * sizes are known to match. On the way out, a view of pointers into the channels is either
 * interleaved into a new image or handed to the file writer as it is.
 */
#include "host/image_document.h"

using namespace hostapi;

namespace qbhost {

std::vector<uint8_t> MaskValues(const Image& mask) {
    size_t n = size_t(mask.width) * size_t(mask.height), step = size_t(mask.channels);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        // Pure red (255, 0, 0) gives (76245 + 500) / 1000 = 76. With one or two channels the first
        // byte is the value.
        const uint8_t* p = &mask.pixels[i * step];
        // Integer Rec. 601 weights, rounded: pure grey stays exactly grey.
        v[i] = mask.channels >= 3 ? uint8_t((299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u) : p[0];
    }
    return v;
}

std::string ChannelNameOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    // Only the last extension goes: "masks/sky.v2.png" becomes "sky.v2". A leading dot is no
    // extension, so ".png" stays whole.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name.empty() ? "Alpha" : name;
}

bool AddInputChannels(Document& d, const LayerInputs& in, std::string* error) {
    auto fits = [&](const Image* mask, const std::string& what) {
        if (!mask || (mask->width == d.width() && mask->height == d.height())) return true;
        *error = what + " is " + std::to_string(mask->width) + "x" + std::to_string(mask->height) +
                 ", the document " + std::to_string(d.width()) + "x" + std::to_string(d.height());
        return false;
    };
    // Every size is checked before the first change, so a mismatch leaves the document as it was.
    if (!fits(in.selection, "the selection") || !fits(in.layerMask, "the layer mask")) return false;
    for (const auto& [name, mask] : in.alphaChannels)
        if (!fits(mask, "alpha channel \"" + name + "\"")) return false;
    if (in.selection) d.SetSelection()->pixels = MaskValues(*in.selection);
    if (in.layerMask) d.AddLayerMask()->pixels = MaskValues(*in.layerMask);
    for (const auto& [name, mask] : in.alphaChannels) d.AddAlpha(name)->pixels = MaskValues(*mask);
    for (const auto& name : in.emptyAlphaChannels) d.AddAlpha(name);
    d.UpdateMerged();
    return true;
}

// The colour planes are moved out before the masks are checked, so a mask of the wrong size still
// costs the caller its image. *out is set only on success.
bool DocumentFromImage(PlanarImage&& image, const LayerInputs& in, std::unique_ptr<Document>* out,
                       std::string* error) {
    if (in.flat && in.lockTransparency)
        return *error = "a flat layer has no transparency to lock (--flat and --lock-transparency)", false;

    const bool gray = image.channels <= 2, alpha = image.channels == 2 || image.channels == 4;
    const int colours = gray ? 1 : 3;
    const size_t n = size_t(image.width) * size_t(image.height);
    if (in.flat && alpha) {
        const uint8_t* a = image.planes[colours].data();
        for (int c = 0; c < colours; ++c) {
            uint8_t* p = image.planes[c].data();
            // Blends over white, rounding to nearest: value 100 at alpha 128 gives (12800 + 32385
            // + 127) / 255 = 177. Alpha 255 keeps the value and alpha 0 gives 255.
            for (size_t i = 0; i < n; ++i) p[i] = uint8_t((p[i] * a[i] + 255 * (255 - a[i]) + 127) / 255);
        }
    }
    std::vector<std::vector<uint8_t>> colour(static_cast<size_t>(colours));
    for (int c = 0; c < colours; ++c) colour[size_t(c)] = std::move(image.planes[c]);
    auto d = std::make_unique<Document>(image.width, image.height,
                                        gray ? int16_t(plugInModeGrayScale) : int16_t(plugInModeRGBColor),
                                        std::move(colour));
    Transparency t = in.lockTransparency ? Transparency::Locked
                     : alpha && !in.flat  ? Transparency::Editable
                                          : Transparency::None;
    // The alpha plane follows the colours, at index 1 for grey and 3 for RGB, and has not been
    // moved yet. A flat layer drops it, being blended already.
    if (alpha && t != Transparency::None) d->SetTransparency(t, std::move(image.planes[colours]));
    else d->SetTransparency(t, 255);
    if (!AddInputChannels(*d, in, error)) return false;
    *out = std::move(d);
    return true;
}

bool DocumentFromImage(const Image& image, const LayerInputs& in, std::unique_ptr<Document>* out,
                       std::string* error) {
    PlanarImage planar;
    planar.width = image.width, planar.height = image.height, planar.channels = image.channels;
    const size_t n = size_t(image.width) * size_t(image.height), step = size_t(image.channels);
    for (size_t c = 0; c < step; ++c) {
        planar.planes[c].resize(n);
        for (size_t i = 0; i < n; ++i) planar.planes[c][i] = image.pixels[i * step + c];
    }
    return DocumentFromImage(std::move(planar), in, out, error);
}

// The layer's colour channels, then its transparency when it has one.
PlaneView LayerPlanes(const Document& d) {
    // The view owns nothing: its pointers hold only while the document lives and its channel
    // buffers stay put.
    PlaneView v;
    v.width = d.width(), v.height = d.height();
    for (const Channel* c : d.layer()) v.planes[v.channels++] = c->pixels.data();
    if (const Channel* t = d.transparency()) v.planes[v.channels++] = t->pixels.data();
    return v;
}

Image ImageFromDocument(const Document& d) {
    const PlaneView v = LayerPlanes(d);
    Image image;
    image.width = v.width, image.height = v.height, image.channels = v.channels;
    const size_t n = size_t(v.width) * size_t(v.height), step = size_t(v.channels);
    image.pixels.resize(n * step);
    for (size_t c = 0; c < step; ++c)
        for (size_t i = 0; i < n; ++i) image.pixels[i * step + c] = v.planes[c][i];
    return image;
}

// Passes the channel pointers on, sparing the full interleaved copy that ImageFromDocument makes.
bool WriteDocumentImage(const std::string& path, const Document& d, std::string* error) {
    return WritePlanes(path, LayerPlanes(d), error);
}

}  // namespace qbhost
