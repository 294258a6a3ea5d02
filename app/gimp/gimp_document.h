// The document the module sees, taken from a GIMP image: the target layer placed on the canvas
// (its alpha as the transparency, locked when GIMP locks it), the selection, the layer mask,
// the image's channels as alpha channels, the projection as the merged image and the image's
// vectors as paths. And the way back: what the run changed, written as one undo step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/document.h"
#include "host/image_io.h"

namespace qbgimp {

struct Snapshot {
    int32_t image = -1, layer = -1, mask = -1;
    bool maskTargeted = false;  // the user is editing the layer mask
    int32_t width = 0, height = 0;                    // the canvas
    int32_t layerX = 0, layerY = 0, layerW = 0, layerH = 0;  // the layer on it
    bool gray = false, alpha = false, lockAlpha = false;
    bool highPrecision = false;  // not 8-bit gamma: converted when the result is written
    qbhost::PlanarImage layerPixels;  // canvas-sized
    bool hasSelection = false;
    qbhost::Image selection, layerMask;
    std::vector<int32_t> channels;
    std::vector<std::string> channelNames;
    std::vector<qbhost::Image> channelPixels;
    bool ownMerged = false;  // the projection differs from the layer
    std::vector<std::vector<uint8_t>> merged;
    std::vector<uint8_t> mergedAlpha;
    std::vector<std::vector<uint8_t>> paths;
    int32_t targetPath = -1;
};

// False with a message for the user when the drawable is not something the module paints on.
bool TakeSnapshot(int32_t image, int32_t drawable, Snapshot* out, std::string* error);

// A fresh document from the snapshot (each run changes its document).
std::unique_ptr<qbhost::Document> MakeDocument(const Snapshot& s, std::string* error);

// The layer's pixels after a run, in the drawable's own layout (interleaved, the layer's size).
std::vector<uint8_t> LayerBytes(const Snapshot& s, const qbhost::Document& d);

// Writes what the run changed in the layer, its mask and the channels, as one undo step;
// false (nothing written) when nothing changed.
bool WriteBack(const Snapshot& s, const qbhost::Document& d);

}  // namespace qbgimp
