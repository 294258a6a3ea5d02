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
bool MergeRing(SubpathContour* c, CrossingGroupList* groups) {
    bool merged = false;
    PathVertex* v = c->firstVertex;
    while (v) {
        PathVertex* w = v->next;
        if (!Close(v, w)) {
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

}  // namespace

bool MergeCloseVertices(SubpathContour** contours, CrossingGroupList* groups) {
    bool merged = false;
    SubpathContour** link = contours;
    while (*link) {
        SubpathContour* c = *link;
        if (MergeRing(c, groups)) merged = true;
        if (!c->firstVertex) {
            *link = c->nextContour;
            Dispose(c);
        } else {
            link = &c->nextContour;
        }
    }
    return merged;
}
