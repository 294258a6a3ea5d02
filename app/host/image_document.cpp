#include "host/image_document.h"

using namespace hostapi;

namespace qbhost {

std::vector<uint8_t> MaskValues(const Image& mask) {
    size_t n = size_t(mask.width) * size_t(mask.height), step = size_t(mask.channels);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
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

bool DocumentFromImage(const Image& image, const LayerInputs& in, std::unique_ptr<Document>* out,
                       std::string* error) {
    if (in.flat && in.lockTransparency)
        return *error = "a flat layer has no transparency to lock (--flat and --lock-transparency)", false;

    bool gray = image.channels <= 2, alpha = image.channels == 2 || image.channels == 4;
    size_t n = size_t(image.width) * size_t(image.height), step = size_t(image.channels);
    auto d = std::make_unique<Document>(image.width, image.height,
                                        gray ? int16_t(plugInModeGrayScale) : int16_t(plugInModeRGBColor));
    std::vector<Channel*> layer = d->layer();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = &image.pixels[i * step];
        uint8_t a = alpha ? p[step - 1] : 255;
        for (size_t c = 0; c < layer.size(); ++c)
            layer[c]->pixels[i] = in.flat && alpha ? uint8_t((p[c] * a + 255 * (255 - a) + 127) / 255) : p[c];
    }
    Transparency t = in.lockTransparency ? Transparency::Locked
                     : alpha && !in.flat  ? Transparency::Editable
                                          : Transparency::None;
    if (Channel* tc = d->SetTransparency(t, 255))
        if (alpha)
            for (size_t i = 0; i < n; ++i) tc->pixels[i] = image.pixels[i * step + step - 1];
    if (!AddInputChannels(*d, in, error)) return false;
    *out = std::move(d);
    return true;
}

Image ImageFromDocument(const Document& d) {
    Image image;
    std::vector<Channel*> layer = d.layer();
    const Channel* t = d.transparency();
    image.width = d.width(), image.height = d.height();
    image.channels = int(layer.size()) + (t ? 1 : 0);
    size_t n = size_t(d.width()) * size_t(d.height()), step = size_t(image.channels);
    image.pixels.resize(n * step);
    for (size_t i = 0; i < n; ++i) {
        for (size_t c = 0; c < layer.size(); ++c) image.pixels[i * step + c] = layer[c]->pixels[i];
        if (t) image.pixels[i * step + layer.size()] = t->pixels[i];
    }
    return image;
}

}  // namespace qbhost
