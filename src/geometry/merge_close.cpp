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

// Merges within one ring; returns whether anything changed. The contour may become empty.
// With keepCrossings, a vertex of a crossing group goes only into a vertex at its very point.
bool MergeRing(SubpathContour* c, CrossingGroupList* groups, bool keepCrossings) {
    bool merged = false;
    PathVertex* v = c->firstVertex;
    while (v) {
        PathVertex* w = v->next;
        bool keep = keepCrossings && v->crossingGroup && !(PositionOf(v) == PositionOf(w));
        if (keep || !Close(v, w)) {
            if (w == c->firstVertex) break;
            v = w;
            continue;
        }
        merged = true;
        if (v == w) {
            c->firstVertex = nullptr;
            break;
        }
        if (v->flags & kSmoothVertex) w->flags |= kSmoothVertex;
        if (v->crossingGroup) PassGroupMembership(groups, v, w);
        if (keepCrossings) v->previous->flags |= kChangedEdge;
        v->previous->next = w;
        w->previous = v->previous;
        v->next = nullptr;
        if (v == c->firstVertex) {
            c->firstVertex = w;
        } else if (w == c->firstVertex) {
            break;
        }
        v = w;
    }
    return merged;
}

bool MergeAll(SubpathContour** contours, CrossingGroupList* groups, bool keepCrossings) {
    bool merged = false;
    SubpathContour** link = contours;
    while (*link) {
        SubpathContour* c = *link;
        if (MergeRing(c, groups, keepCrossings)) merged = true;
        if (!c->firstVertex) {
            *link = c->nextContour;
            Dispose(c);
        } else {
            link = &c->nextContour;
        }
    }
    return merged;
}

}  // namespace

bool MergeCloseVertices(SubpathContour** contours, CrossingGroupList* groups) {
    return MergeAll(contours, groups, false);
}

bool MergeCloseVerticesKeepingCrossings(SubpathContour** contours, CrossingGroupList* groups) {
    return MergeAll(contours, groups, true);
}
