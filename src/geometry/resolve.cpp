// The order of resolution: repeat crossing passes until no point had to be rounded, then
// classify and trace.
#include "core/session.h"
#include "geometry/pools.h"
#include "geometry/resolve.h"

ResolutionOrder gResolutionOrder = ResolutionOrder::kIndexed;

namespace {
constexpr int16_t kPathInvalid = 2;

void Abandon(SubpathContour** contours, CrossingGroupList* groups) {
    ReleaseContourList(contours);
    EmptyPool(gPathVertexPool);
    DisposeCrossingGroups(groups);
}
}  // namespace

bool ResolveCrossings(SubpathContour** contours, CrossingGroupList* groups) {
    bool rounded = FindCrossings(*contours, groups);
    int passes = 1;
    while (rounded && !Failed()) {
        // Rounding moves points by less than a unit; that can create new crossings near the
        // old ones, which only another pass finds. The merge keeps the points just placed at
        // crossings, so the next pass finds them again exactly instead of rounding them anew;
        // the bound is only a last resort against a path that still would not settle.
        if (passes >= kMaxCrossingPasses) {
            SetResult(kPathInvalid);
            break;
        }
        MergeCloseVerticesKeepingCrossings(contours, groups);
        ResetAfterPass(*contours);
        DisposeCrossingGroups(groups);
        rounded = FindCrossings(*contours, groups);
        ++passes;
    }
    if (Failed()) {
        Abandon(contours, groups);
        return false;
    }
    return true;
}

bool ResolveOutlines(SubpathContour** contours, OutlineContour** setA, OutlineContour** setB,
                     int32_t documentWidth, int32_t documentHeight) {
    *setA = *setB = nullptr;
    CrossingGroupList groups{nullptr, nullptr};
    if (!ResolveCrossings(contours, &groups)) return false;
    if (!ClassifyEdges(&groups, *contours)) {
        Abandon(contours, &groups);
        return false;
    }
    gCurrentOutlineVertexPool = &gOutlineVertexPool;
    bool ok = TraceOutlines(*contours, setA, &groups, kSetA);
    if (ok && *setA) ok = TraceOutlines(*contours, setB, &groups, kSetB);
    Abandon(contours, &groups);
    if (!ok) {
        ReleaseOutlineList(setA);
        ReleaseOutlineList(setB);
        return false;
    }
    FinishOutlines(*setA, documentWidth, documentHeight);
    FinishOutlines(*setB, documentWidth, documentHeight);
    return true;
}
