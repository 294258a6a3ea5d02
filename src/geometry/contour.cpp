/*
 * Keeps each subpath as a circular, doubly linked ring of pooled vertices hung from a separately
 * allocated contour record.
 */
#include "geometry/contour.h"

#include "core/memory.h"
#include "geometry/pools.h"

SubpathContour* CreateContour() {
    auto* c = static_cast<SubpathContour*>(AllocateBlock(sizeof(SubpathContour)));
    if (!c) return nullptr;
    c->firstVertex = nullptr;
    c->nextContour = nullptr;
    c->crossed = 0;
    return c;
}

bool AppendLine(SubpathContour* contour, Point824 p, bool smooth) {
    // Taken before the ring is touched, so a failure leaves the contour unchanged.
    auto* v = TakeRecord<PathVertex>(gPathVertexPool);
    if (!v) return false;
    v->flags = kTraversalBits | (smooth ? kSmoothVertex : 0);
    v->x = p.x;
    v->y = p.y;
    v->crossingGroup = nullptr;
    v->crossingList = nullptr;
    PathVertex* first = contour->firstVertex;
    if (!first) {
        // A lone vertex is its own neighbour, so first->previous is the last vertex at any length
        // and appending needs no walk.
        v->next = v->previous = v;
        contour->firstVertex = v;
    } else {  // behind the current last vertex
        v->previous = first->previous;
        v->next = first;
        first->previous->next = v;
        first->previous = v;
    }
    return true;
}

void ReleaseContourList(SubpathContour** contours) {
    SubpathContour* c = *contours;
    while (c) {
        // Read while c is still allocated.
        SubpathContour* next = c->nextContour;
        Dispose(c);
        c = next;
    }
    *contours = nullptr;
}

uint32_t CountVertices(const SubpathContour* contour) {
    const PathVertex* first = contour->firstVertex;
    if (!first) return 0;
    uint32_t n = 0;
    const PathVertex* v = first;
    // Tested after the step, since the walk starts on first: a lone vertex counts 1.
    do {
        ++n;
        v = v->next;
    } while (v != first);
    return n;
}
