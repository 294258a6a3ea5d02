// Finishing gives every outline vertex its corner class (decided exactly on the 8.24
// positions), its position in document pixels and the unit normal of its edge.
#include <cmath>

#include "core/memory.h"
#include "geometry/outline.h"

namespace {

void ClassifyCorners(OutlineContour* oc) {
    OutlineVertex* first = oc->firstVertex;
    OutlineVertex* u = first;
    do {
        OutlineVertex* v = u->next;
        OutlineVertex* w = v->next;
        int64_t ux = u->firstLink, uy = u->secondLink;
        if (ux == w->firstLink && uy == w->secondLink) {  // a spike: v is its tip
            u->flags |= kNextTurnsClockwise;
            v->flags = (v->flags | kTurnsClockwise) & ~kOutlineSmooth;
        } else {
            int64_t k = (v->firstLink - ux) * (w->secondLink - uy) -
                        (v->secondLink - uy) * (w->firstLink - ux);
            if (k == 0) {
                u->flags |= kNextStraightThrough | kNextTurnsClockwise;
                v->flags |= kStraightThrough | kTurnsClockwise;
            } else if (k > 0) {  // clockwise on screen, y growing downward
                u->flags |= kNextTurnsClockwise;
                v->flags |= kTurnsClockwise;
            }
        }
        u = v;
    } while (u != first);
}

}  // namespace

void FinishOutlines(OutlineContour* list, int32_t documentWidth, int32_t documentHeight) {
    const double unit = 1.0 / 16777216.0;
    for (OutlineContour* oc = list; oc; oc = oc->nextContour) {
        OutlineVertex* first = oc->firstVertex;
        if (!first) continue;
        ClassifyCorners(oc);
        OutlineVertex* v = first;
        do {
            v->x = documentWidth * (double(v->firstLink) * unit);
            v->y = documentHeight * (double(v->secondLink) * unit);
            v = v->next;
        } while (v != first);
        do {
            double dx = v->next->x - v->x, dy = v->next->y - v->y;
            double length = std::sqrt(dx * dx + dy * dy);
            // Neighbours never coincide in a resolved outline; a zero normal keeps a bad
            // input from spreading NaNs.
            v->normalX = length > 0 ? dy / length : 0.0;
            v->normalY = length > 0 ? -dx / length : 0.0;
            v = v->next;
        } while (v != first);
    }
}

void ReleaseOutlineList(OutlineContour** list) {
    OutlineContour* oc = *list;
    while (oc) {
        OutlineContour* next = oc->nextContour;
        Dispose(oc);
        oc = next;
    }
    *list = nullptr;
}
