/*
 * Connects the raster rebuilds to the map steps and the render buffer, and refreshes the preview
 * in order: render, read the proxy, composite.
 */
#include "host/preview.h"

#include "core/session.h"
#include "geometry/raster_seams.h"
#include "host/pixels.h"
#include "host/proxy.h"
#include "maps/map_bevel_steps.h"
#include "render/render_components.h"

void InstallRebuildSeams() {
    gRebuildSeams.mapsAfterInnerRebuild = MapsAfterInnerRebuild;
    gRebuildSeams.mapsBeforeOuterRebuild = MapsBeforeOuterRebuild;
    gRebuildSeams.mapsAfterOuterRebuild = MapsAfterOuterRebuild;
    gRebuildSeams.releaseRenderBuffers = ReleaseRenderBuffers;
    gRebuildSeams.allocateRenderBuffer = AllocateRenderBuffer;
}

void UpdateProxy() {
    // When ReadProxy runs out of memory the planes are already released, so there is nothing to
    // composite into.
    if (!gSession || !ReadProxy()) return;
    if (!Failed()) CompositeRenderIntoProxy();
}

void RenderIntoProxy(uint32_t flags) {
    if (!gSession) return;
    if (!Failed() && gSession->renderBuffer) RenderComponents(flags, ReadSelection);
    UpdateProxy();
}
