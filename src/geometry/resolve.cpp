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

void ClearChangedEdges(SubpathContour* contours) {
    for (SubpathContour* c = contours; c; c = c->nextContour) {
        PathVertex* first = c->firstVertex;
        if (!first) continue;
        PathVertex* v = first;
        do {
            v->flags &= ~kChangedEdge;
            v = v->next;
        } while (v != first);
    }
}
}  // namespace

bool ResolveCrossings(SubpathContour** contours, CrossingGroupList* groups, int* passCount) {
    CrossingPassMemory memory;
    CrossingPassMemory* kept = gResolutionOrder == ResolutionOrder::kIndexed ? &memory : nullptr;
    bool rounded = FindCrossings(*contours, groups, 0, kept);
    int passes = 1, total = 1;
    int32_t snapUnits = 0;
    while (rounded && !Failed()) {
        // Rounding moves points by less than a unit; that can create new crossings near the
        // old ones, which only another pass finds. The merge keeps the points just placed at
        // crossings, so the next pass finds them again exactly instead of rounding them anew.
        if (passes >= kMaxCrossingPasses) {
            if (snapUnits) {
                SetResult(kPathInvalid);
                break;
            }
            // Still not settled. Where an edge turns back along a nearly parallel one, the
            // crossings near the tip round a few units beyond the vertices the last pass
            // placed, on every pass, and the tip creeps on for ever. From here on a point
            // rounded that close to an end of its edge goes onto that end, which stops the
            // creep once the distance covers its step.
            snapUnits = 1;
            passes = 0;
        } else if (snapUnits && snapUnits < kMaxSnapUnits) {
            snapUnits *= 2;
        }
        if (kept && kept->valid)
            MergeCloseCandidatesKeepingCrossings(contours, groups, kept->candidates, kept->candidateCount);
        else
            MergeCloseVerticesKeepingCrossings(contours, groups);
        if (kept)
            ResetGroupMembersAfterPass(*contours, groups);
        else
            ResetAfterPass(*contours);
        DisposeCrossingGroups(groups);
        rounded = FindCrossings(*contours, groups, snapUnits, kept);
        ++passes;
        ++total;
    }
    if (passCount) *passCount = total;
    if (Failed()) {
        Abandon(contours, groups);
        return false;
    }
    // The last pass marked the edges it split for a next one that doesn't come.
    if (kept) ClearChangedEdges(*contours);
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
