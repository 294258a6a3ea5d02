// Classification decides, by the even-odd parity of the area beside each edge, which way each
// tracing set may run it. Counting uses the exact rule for a point just beside the edge's
// midpoint: after resolution no other edge passes through that midpoint, so the half-open
// crossing test is exact, vertices on the ray included.
#include "geometry/resolve.h"

namespace {

// Marks the edges of the bundle being classified (not a lasting flag).
constexpr uint32_t kBundleMark = 0x20000000;

void DisableEdge(PathVertex* s) {
    s->flags &= ~(kPassAForward | kPassBForward);
    s->next->flags &= ~(kPassABackward | kPassBBackward);
}

void SetSide(PathVertex* s, bool insideRight) {
    if (insideRight) {  // set A forward, set B backward
        s->next->flags &= ~kPassABackward;
        s->flags &= ~kPassBForward;
    } else {
        s->flags &= ~kPassAForward;
        s->next->flags &= ~kPassBBackward;
    }
    s->flags |= kClassifiedEdge;
}

// Whether the inside lies on the right of s's edge run forward (on screen, y down). The count
// is taken for the area on the ray's side of the edge, leaving out the edge and those lying on
// it; the edge's bundle has an odd size here, so the far side has the other parity.
bool InsideOnRight(const PathVertex* s, SubpathContour* contours) {
    const PathVertex* t = s->next;
    int64_t mx = int64_t(s->x) + t->x, my = int64_t(s->y) + t->y;  // doubled midpoint
    bool horizontal = s->y == t->y;
    uint32_t count = 0;
    for (SubpathContour* c = contours; c; c = c->nextContour) {
        const PathVertex* first = c->firstVertex;
        if (!first) continue;
        const PathVertex* p = first;
        do {
            const PathVertex* q = p->next;
            if (!(p->flags & kBundleMark)) {
                int64_t px = 2 * int64_t(p->x), py = 2 * int64_t(p->y);
                int64_t qx = 2 * int64_t(q->x), qy = 2 * int64_t(q->y);
                if (!horizontal) {  // ray to the left of M
                    if ((py > my) != (qy > my)) {
                        int64_t dy = qy - py;
                        int64_t side = (px - mx) * dy + (my - py) * (qx - px);
                        if (dy > 0 ? side < 0 : side > 0) ++count;
                    }
                } else {  // ray upwards from M
                    if ((px > mx) != (qx > mx)) {
                        int64_t dx = qx - px;
                        int64_t side = (py - my) * dx + (mx - px) * (qy - py);
                        if (dx > 0 ? side < 0 : side > 0) ++count;
                    }
                }
            }
            p = q;
        } while (p != first);
    }
    bool turnsOver = horizontal ? t->x > s->x : t->y < s->y;
    return ((count + (turnsOver ? 1 : 0)) & 1) != 0;
}

// Visits every edge that joins the same two points as s's edge, s's own included. Such an
// edge starts or ends at a vertex at s's position: a member of s's group, or without a group
// s itself (the tip of a spike, or a two-vertex ring).
template <class F>
void ForEachInBundle(PathVertex* s, F&& f) {
    Point824 far = PositionOf(s->next);
    auto visit = [&](PathVertex* m) {
        if (PositionOf(m->next) == far) f(m);
        if (PositionOf(m->previous) == far) f(m->previous);
    };
    if (!s->crossingGroup) {
        visit(s);
        return;
    }
    for (GroupLink* l = s->crossingGroup->members; l; l = l->next) visit(l->vertex);
}

// The inner vertices of a chain have no group, so the whole chain lies on one side: the side
// found for its first (or last) edge is given to its last (or first) edge as well.
void ShareWithChainEnds(PathVertex* s, bool insideRight) {
    PathVertex* e = s;
    while (!e->next->crossingGroup && e->next != s) e = e->next;
    if (!(e->flags & kClassifiedEdge)) SetSide(e, insideRight);
    e = s;
    while (!e->crossingGroup && e->previous != s) e = e->previous;
    if (!(e->flags & kClassifiedEdge)) SetSide(e, insideRight);
}

void ClassifyEdge(PathVertex* s, SubpathContour* contours) {
    if (s->flags & kClassifiedEdge) return;
    if (PositionOf(s) == PositionOf(s->next)) {  // no length, no boundary
        DisableEdge(s);
        s->flags |= kClassifiedEdge;
        return;
    }
    uint32_t k = 0;
    ForEachInBundle(s, [&](PathVertex* e) {
        e->flags |= kBundleMark;
        ++k;
    });
    // An even number of edges on top of each other leaves the parity unchanged across them:
    // no boundary. An odd number is one boundary, run by s alone.
    bool odd = (k & 1) != 0;
    bool insideRight = odd && InsideOnRight(s, contours);
    ForEachInBundle(s, [&](PathVertex* e) {
        e->flags &= ~kBundleMark;
        if (k > 1) e->flags |= kCoincidentEdge;
        if (e == s && odd) {
            SetSide(e, insideRight);
        } else {
            DisableEdge(e);
            e->flags |= kClassifiedEdge;
        }
    });
    if (k == 1) ShareWithChainEnds(s, insideRight);
}

}  // namespace

void ClassifyGroups(CrossingGroupList* groups, SubpathContour* contours) {
    for (CrossingGroup* g = groups->first; g; g = g->next)
        for (GroupLink* l = g->members; l; l = l->next) {
            ClassifyEdge(l->vertex, contours);
            ClassifyEdge(l->vertex->previous, contours);
        }
}

void ClassifyUncrossedContours(SubpathContour* contours) {
    for (SubpathContour* c = contours; c; c = c->nextContour)
        if (!c->crossed && c->firstVertex) ClassifyEdge(c->firstVertex, contours);
}
