// What rebuilding a bevel in the dialog needs from the layers above geometry: the maps' own
// steps around a rebuild and the render buffer. Those layers fill the entries in before the
// dialog runs; an entry left empty is skipped. A rebuild renders nothing itself: the caller
// renders once, after it.
#pragma once

#include <cstdint>

struct RebuildSeams {
    // After the inner bevel and the main face were rebuilt, in render-rectangle coordinates.
    void (*mapsAfterInnerRebuild)();
    // Before the outer bevel is rebuilt, while the session holds the old render rectangle.
    void (*mapsBeforeOuterRebuild)();
    // After it, with the rasters in the new render rectangle's coordinates.
    void (*mapsAfterOuterRebuild)();
    void (*releaseRenderBuffers)();
    bool (*allocateRenderBuffer)(int32_t width, int32_t height);
};
extern RebuildSeams gRebuildSeams;
