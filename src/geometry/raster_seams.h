// What rebuilding a bevel in the dialog needs from the layers above geometry: moving the maps
// placed in the rasters, the render buffer, reloading the maps and rendering. Those layers
// fill the entries in when the module starts; an entry left empty is skipped.
#pragma once

#include <cstdint>

struct RebuildSeams {
    // Moves the maps placed in the main and inner rasters by (dx, dy) pixels.
    void (*moveMaps)(int32_t dx, int32_t dy);
    void (*releaseRenderBuffers)();
    bool (*allocateRenderBuffer)(int32_t width, int32_t height);
    // Component flags and material attribute bits, as for RebuildMapLayers.
    bool (*rebuildMapLayers)(uint32_t flags);
    // Component flags, as for RenderComponents.
    bool (*renderComponents)(uint32_t flags);
};
extern RebuildSeams gRebuildSeams;
