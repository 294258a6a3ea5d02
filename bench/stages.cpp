/*
 * Drives the module's own functions on one workload, in process, so that a stage can be timed
 * alone. The constructor puts the document's size and path records where the module looks for
 * them; Import turns these into outlines, Build needs those outlines, and Render needs the buffer
 * and maps Build leaves. Results stay in the session, style and path globals rather than in the
 * object, so two live objects would share them.
 */
#include "stages.h"

#include "core/session.h"
#include "geometry/build_rasters.h"
#include "geometry/contour.h"
#include "geometry/direction_table.h"
#include "geometry/pools.h"
#include "geometry/raster.h"
#include "geometry/resolve.h"
#include "host/channel_ports.h"
#include "host/path_import.h"
#include "host/pixels.h"
#include "host/start.h"
#include "maps/map_layers.h"
#include "maps/map_placement.h"
#include "maps/map_prepare.h"
#include "render/render_components.h"
#include "style/style.h"

namespace stages {

void RasterMemory::Add(const ComponentRaster* r) {
    if (!r) return;
    bytes += sizeof(ComponentRaster) + sizeof(Span*) * r->height;
    for (int y = 0; y < r->height; ++y)
        for (Span* s = r->rows[y]; s; s = NextSpan(s)) {
            // A span of 10 pixels adds its header and 120 bytes.
            bytes += sizeof(Span) + 12.0 * SpanLength(s);
            pixels += SpanLength(s);
        }
}

Stages::Stages(const workloads::Workload& w, uint16_t join)
    : document_(w.width, w.height, hostapi::plugInModeRGBColor, 200), records_(workloads::Records(w)) {
    Session& s = host_.session();
    s.channelPorts = qbhost::ChannelPortsSuite();
    host_.filterRecord().documentInfo = document_.Describe();
    s.documentWidth = uint16_t(w.width);
    s.documentHeight = uint16_t(w.height);
    TestHost::Paths().count = 1;
    TestHost::Paths().target = 0;
    TestHost::Paths().contents = records_;
    EnsureStyleRecord();
    // Only the two join bits change: 0x234 with join 0x100 becomes 0x134.
    for (BevelRecord& b : Style()->bevels) b.contourWord = uint16_t((b.contourWord & ~0x300) | join);
    BuildDirectionTable();
}

Stages::~Stages() { ReleaseAll(); }

bool Stages::Import() {
    host_.setResult(0);
    SubpathContour* contours = ReadPath(0);
    if (!contours) return false;
    CrossingGroupList noGroups{};
    MergeCloseVertices(&contours, &noGroups);
    // Offsetting points this at another pool, so a repeated import has to set it back before
    // resolving.
    gCurrentOutlineVertexPool = &gOutlineVertexPool;
    return contours && ResolveOutlines(&contours, &gSession->setA, &gSession->setB, gSession->documentWidth,
                                       gSession->documentHeight) &&
           gSession->setA;
}

void Stages::ReleaseOutlines() { ReleaseGeometry(); }

bool Stages::Build() {
    if (!BuildOuter() || !BuildInner()) return false;
    SetRenderRectFromRasters();
    gSession->targetColorPlaneCount = CountTargetedChannels(false);
    const int32_t* rr = gSession->renderRect;
    // The buffer takes its size from the rectangle, which is known only once both rasters exist.
    if (!AllocateRenderBuffer(rr[3], rr[2])) return false;
    MoveRastersToRenderRect();
    if (!PrepareMaps(Style()->maps)) return false;
    PassOnAllPlacements();
    RebuildMapLayers(kFlagAllComponents | kAttrAllMaterial);
    return !Failed();
}

bool Stages::Render() { return RenderComponents(kFlagAllComponents, ReadSelection); }

RasterMemory Stages::Memory() const {
    RasterMemory m;
    m.Add(gSession->mainRaster);
    m.Add(gSession->innerRaster);
    m.Add(gSession->outerRaster);
    return m;
}

// Converted before multiplying, since 50000 x 50000 would overflow 32 bits.
double Stages::RenderPixels() const { return double(gSession->renderRect[2]) * gSession->renderRect[3]; }

}  // namespace stages
