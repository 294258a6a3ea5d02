// The bevel scan of the render dispatcher: the same bevel edges the raster builder made, those
// it kept after its build, or made again from the outlines' kept offsets.
#include "core/memory.h"
#include "core/session.h"
#include "geometry/outline.h"
#include "geometry/scan_edges.h"
#include "render/bevel_renderers.h"

bool MakeBevelScan(Bevel bevel, BevelScan& scan) {
    scan = BevelScan{nullptr, 0, 0, 1, 0};
    EmptyPool(gScanEdgePool);  // also when there is nothing to make
    const StyleParameters* style = Style();
    if (!style) {
        SetResult(hostapi::filterBadParameters);
        return false;
    }
    const bool inner = bevel == kBevelInner;
    OutlineContour* set = inner ? gSession->setB : gSession->setA;
    if (!set || !set->firstVertex) return true;

    BevelEdge* edges = nullptr;
    PixelRect box;
    const double d = style->bevels[bevel].size;
    uint32_t numbered = 0;
    if (!TakeKeptBevelEdges(inner, set, d, &edges, &box, &numbered) &&
        (!MakeBevelBox(set, inner, d, &edges, &box, &numbered) || Failed()))
        return false;

    uint32_t counter = numbered + 1;
    if (!numbered) NumberSegments(set, &counter);
    scan.edges = edges;
    scan.columns = box.width;
    scan.rows = box.height;
    // The contour tables only mark zones with it; a count past 16 bits must not wrap to 0.
    scan.zoneOffset = uint16_t(counter > 0xFFFF ? 0xFFFF : counter);
    scan.segments = counter;  // every vertex numbered once, so every quad its own
    return true;
}

void ReleaseBevelScan() { EmptyPool(gScanEdgePool); }
