// Documents made from image files: the image becomes the target layer, its alpha (when it has
// one) the layer's transparency, and further images become the selection, the layer mask and
// alpha channels. The merged image is the layer, as in a document of one layer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/document.h"
#include "host/image_io.h"

namespace qbhost {

struct LayerInputs {
    // The layer has no transparency; an alpha in the image is composited over white first,
    // as flattening a layer onto a white background does.
    bool flat = false;
    // The transparency can be read but not changed (fully opaque when the image has no alpha).
    bool lockTransparency = false;
    // Masks of the image's size: grey values as they are, colour by luminance, alpha ignored.
    const Image* selection = nullptr;
    const Image* layerMask = nullptr;
    std::vector<std::pair<std::string, const Image*>> alphaChannels;  // name, mask
    std::vector<std::string> emptyAlphaChannels;                      // names of blank ones
};

// False with a one-line *error when the inputs don't fit together (a mask of another size,
// flat and locked at once).
bool DocumentFromImage(const Image& image, const LayerInputs& inputs, std::unique_ptr<Document>* out,
                       std::string* error);
// The same from an image in planes, which the document's channels take over.
bool DocumentFromImage(PlanarImage&& image, const LayerInputs& inputs, std::unique_ptr<Document>* out,
                       std::string* error);

// The selection, layer mask and alpha channels of the inputs, added to a document of their
// size (false with *error when one has another size).
bool AddInputChannels(Document& document, const LayerInputs& inputs, std::string* error);

// The layer as an image: its colour channels, and its transparency as alpha when it has one.
Image ImageFromDocument(const Document& document);
// The same image written to a file straight from the document's channels.
bool WriteDocumentImage(const std::string& path, const Document& document, std::string* error);

// One value per pixel of a mask image.
std::vector<uint8_t> MaskValues(const Image& mask);

// The channel name an alpha channel file gets: its file name without folder and extension.
std::string ChannelNameOf(const std::string& path);

}  // namespace qbhost
