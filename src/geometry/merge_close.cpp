// Vertices that coincide within one 8.24 unit are merged, so that no edge is too short for
// the exact crossing tests to mean something.
#include "core/memory.h"
#include "geometry/contour.h"
#include "geometry/crossing.h"

namespace {

bool Close(const PathVertex* a, const PathVertex* b) {
    int64_t dx = int64_t(b->x) - a->x, dy = int64_t(b->y) - a->y;
    return dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
}

// One step of the walk over a ring, at v: merges v into its next vertex if they are close
// (and, with keepCrossings, v may go: a vertex of a crossing group goes only into a vertex at
// its very point). Sets *merged if v went. Returns whether the walk goes on, at v's old next.
// The contour may become empty.
bool StepAt(SubpathContour* c, CrossingGroupList* groups, bool keepCrossings, PathVertex* v, bool* merged) {
    PathVertex* w = v->next;
    bool keep = keepCrossings && v->crossingGroup && !(PositionOf(v) == PositionOf(w));
    if (keep || !Close(v, w)) return w != c->firstVertex;
    *merged = true;
    if (v == w) {
        c->firstVertex = nullptr;
        return false;
    }
    if (v->flags & kSmoothVertex) w->flags |= kSmoothVertex;
    if (v->crossingGroup) PassGroupMembership(groups, v, w);
    if (keepCrossings) v->previous->flags |= kChangedEdge;
    v->previous->next = w;
    w->previous = v->previous;
    v->next = nullptr;
    if (v == c->firstVertex) {
        c->firstVertex = w;
        return true;
    }
    return w != c->firstVertex;
}

// Merges within one ring; returns whether anything changed.
bool MergeRing(SubpathContour* c, CrossingGroupList* groups, bool keepCrossings) {
    bool merged = false;
    for (PathVertex* v = c->firstVertex; v;) {
        PathVertex* w = v->next;
        if (!StepAt(c, groups, keepCrossings, v, &merged)) break;
        v = w;
    }
    return merged;
}

void RemoveEmptyContours(SubpathContour** contours) {
    SubpathContour** link = contours;
    while (*link) {
        SubpathContour* c = *link;
        if (!c->firstVertex) {
            *link = c->nextContour;
            Dispose(c);
        } else {
            link = &c->nextContour;
        }
    }
}

bool MergeAll(SubpathContour** contours, CrossingGroupList* groups, bool keepCrossings) {
    bool merged = false;
    for (SubpathContour* c = *contours; c; c = c->nextContour)
        if (MergeRing(c, groups, keepCrossings)) merged = true;
    RemoveEmptyContours(contours);
    return merged;
}

}  // namespace

bool MergeCloseVertices(SubpathContour** contours, CrossingGroupList* groups) {
    return MergeAll(contours, groups, false);
}

bool MergeCloseVerticesKeepingCrossings(SubpathContour** contours, CrossingGroupList* groups) {
    return MergeAll(contours, groups, true);
}

bool MergeCloseCandidatesKeepingCrossings(SubpathContour** contours, CrossingGroupList* groups,
                                          const MergeCandidate* candidates, size_t count) {
    bool merged = false;
    for (size_t i = 0; i < count;) {
        // The walk over one ring steps only at its candidates: at every other vertex it would
        // find the next one too far. Once its first vertex went, the walk ends at the last
        // vertex with a new next, so it steps there too.
        SubpathContour* c = candidates[i].contour;
        bool on = true, firstWent = false;
        const PathVertex* last = nullptr;
        for (; i < count && candidates[i].contour == c; ++i) {
            PathVertex* v = candidates[i].vertex;
            if (!on) continue;
            bool went = false, wasFirst = v == c->firstVertex;
            on = StepAt(c, groups, true, v, &went);
            last = v;
            merged |= went;
            firstWent |= went && wasFirst;
        }
        if (on && firstWent && c->firstVertex && c->firstVertex->previous != last)
            StepAt(c, groups, true, c->firstVertex->previous, &merged);
    }
    RemoveEmptyContours(contours);
    return merged;
}
