// Tracing walks the classified edges of one set into closed outlines. At a crossing it takes
// the edge that turns most sharply towards the inside, so that an outline keeps to one region
// and outlines of different regions only touch at shared vertices.
#include "core/memory.h"
#include "core/session.h"
#include "geometry/pools.h"
#include "geometry/resolve.h"

namespace {

constexpr int16_t kPathInvalid = 2;

struct Choice {
    PathVertex* vertex;  // where the edge starts in the walking direction
    int direction;       // +1 along the ring, -1 against it
};

PathVertex* Step(PathVertex* v, int direction) { return direction > 0 ? v->next : v->previous; }

// Angular order of candidate directions around a vertex, measured from the direction back to
// the previous point, turning one way for set B and the other for set A; exact, since two
// directions at one vertex may differ by less than a double's precision. Going straight back
// comes last.
struct TurnOrder {
    int64_t rx, ry;  // back to the previous point
    int64_t sense;   // +1 or -1

    int Half(int64_t dx, int64_t dy) const {
        int64_t cross = sense * (rx * dy - ry * dx);
        if (cross > 0) return 0;
        if (cross < 0) return 1;
        return (rx * dx + ry * dy) > 0 ? 2 : 1;  // straight back last, straight on between
    }
    // Whether direction a turns less than direction b.
    bool Less(int64_t ax, int64_t ay, int64_t bx, int64_t by) const {
        int ha = Half(ax, ay), hb = Half(bx, by);
        if (ha != hb) return ha < hb;
        if (ha == 2) return false;
        return sense * (ax * by - ay * bx) > 0;
    }
};

struct Tracer {
    CrossingGroupList* groups;
    uint32_t forwardBit, backwardBit;
    int64_t sense;
    size_t budget;
    OutlineContour* list = nullptr;
    CrossingGroup* cursor[2] = {nullptr, nullptr};

    bool Allowed(const PathVertex* v, int direction) const {
        return (v->flags & (direction > 0 ? forwardBit : backwardBit)) != 0;
    }
    void Use(PathVertex* v, int direction) {
        v->flags &= ~(direction > 0 ? forwardBit : backwardBit);
    }
    static uint32_t CurveOf(const PathVertex* v, int direction) {
        return (direction > 0 ? v : v->previous)->flags & kCurveVertex;
    }

    static OutlineVertex* Append(OutlineContour* oc, const PathVertex* p, uint32_t flags) {
        auto* v = TakeRecord<OutlineVertex>(*gCurrentOutlineVertexPool);
        if (!v) return nullptr;
        *v = OutlineVertex{};
        v->flags = flags;
        v->firstLink = p->x;
        v->secondLink = p->y;
        OutlineVertex* first = oc->firstVertex;
        if (!first) {
            v->next = v->previous = v;
            oc->firstVertex = v;
        } else {
            v->previous = first->previous;
            v->next = first;
            first->previous->next = v;
            first->previous = v;
        }
        return v;
    }

    // The next member edge that may start an outline; edges on top of others only when no
    // other start is left.
    bool FindStart(Choice* start) {
        for (int pass = 0; pass < 2; ++pass) {
            if (!cursor[pass]) cursor[pass] = groups->first;
            for (; cursor[pass]; cursor[pass] = cursor[pass]->next)
                for (GroupLink* l = cursor[pass]->members; l; l = l->next) {
                    PathVertex* u = l->vertex;
                    if (Allowed(u, 1) && (pass || !(u->flags & kCoincidentEdge))) {
                        *start = Choice{u, 1};
                        return true;
                    }
                    if (Allowed(u, -1) && (pass || !(u->previous->flags & kCoincidentEdge))) {
                        *start = Choice{u, -1};
                        return true;
                    }
                }
        }
        return false;
    }

    // Walks one outline from a crossing; false on failure (result set).
    bool Walk(Choice start, OutlineContour* oc) {
        PathVertex* m = start.vertex;
        Use(m, start.direction);
        OutlineVertex* first =
            Append(oc, m, (m->flags & kSmoothVertex) | CurveOf(m, start.direction));
        if (!first) return false;
        Point824 previous = PositionOf(m);
        PathVertex* cur = Step(m, start.direction);
        int direction = start.direction;
        for (;;) {
            if (budget-- == 0) return false;
            if (!cur->crossingGroup) {
                if (!Allowed(cur, direction)) return false;
                if (!Append(oc, cur, (cur->flags & kSmoothVertex) | CurveOf(cur, direction)))
                    return false;
                previous = PositionOf(cur);
                cur = Step(cur, direction);
                continue;
            }
            TurnOrder order{int64_t(previous.x) - cur->x, int64_t(previous.y) - cur->y, sense};
            Choice best{nullptr, 0};
            int64_t bx = 0, by = 0;
            auto consider = [&](PathVertex* u, int d) {
                PathVertex* far = Step(u, d);
                int64_t dx = int64_t(far->x) - cur->x, dy = int64_t(far->y) - cur->y;
                if (!best.vertex || order.Less(dx, dy, bx, by)) {
                    best = Choice{u, d};
                    bx = dx;
                    by = dy;
                }
            };
            if (cur->crossingGroup == m->crossingGroup) consider(m, start.direction);
            for (GroupLink* l = cur->crossingGroup->members; l; l = l->next) {
                if (Allowed(l->vertex, 1)) consider(l->vertex, 1);
                if (Allowed(l->vertex, -1)) consider(l->vertex, -1);
            }
            if (!best.vertex) return false;
            bool continuation = best.vertex == cur && best.direction == direction;
            if (best.vertex == m && best.direction == start.direction) {
                if (!continuation) first->flags &= ~kSmoothVertex;
                return true;
            }
            Use(best.vertex, best.direction);
            // Leaving the ring for another edge makes a corner.
            uint32_t flags = (continuation ? cur->flags & kSmoothVertex : 0) |
                             CurveOf(best.vertex, best.direction);
            if (!Append(oc, cur, flags)) return false;
            previous = PositionOf(cur);
            cur = Step(best.vertex, best.direction);
            direction = best.direction;
        }
    }

    bool Copy(SubpathContour* c, OutlineContour* oc, int direction) {
        PathVertex* p = c->firstVertex;
        do {
            if (!Append(oc, p, (p->flags & kSmoothVertex) | CurveOf(p, direction))) return false;
            p = Step(p, direction);
        } while (p != c->firstVertex);
        return true;
    }

    OutlineContour* NewContour() {
        auto* oc = static_cast<OutlineContour*>(AllocateBlock(sizeof(OutlineContour)));
        if (oc) *oc = OutlineContour{nullptr, nullptr};
        return oc;
    }
    void Keep(OutlineContour* oc) {
        oc->nextContour = list;
        list = oc;
    }
};

}  // namespace

bool TraceOutlines(SubpathContour* contours, OutlineContour** out, CrossingGroupList* groups,
                   int set) {
    *out = nullptr;
    int shift = set == kSetA ? 0 : 6;
    size_t vertices = 0;
    for (SubpathContour* c = contours; c; c = c->nextContour) vertices += CountVertices(c);
    // A walk passes every edge at most once; the bound only guards against a broken ring.
    Tracer tracer{groups, 0x1u << shift, 0x4u << shift, set == kSetA ? -1 : 1,
                  2 * vertices + 16};
    bool ok = true;
    Choice start;
    while (ok && tracer.FindStart(&start)) {
        OutlineContour* oc = tracer.NewContour();
        ok = oc && tracer.Walk(start, oc);
        if (oc) tracer.Keep(oc);
    }
    for (SubpathContour* c = contours; c && ok; c = c->nextContour) {
        if (c->crossed || !c->firstVertex) continue;
        int direction = tracer.Allowed(c->firstVertex, 1)           ? 1
                        : tracer.Allowed(c->firstVertex->next, -1) ? -1
                                                                    : 0;
        if (!direction) continue;
        OutlineContour* oc = tracer.NewContour();
        ok = oc && tracer.Copy(c, oc, direction);
        if (oc) tracer.Keep(oc);
    }
    if (!ok) {
        ReleaseOutlineList(&tracer.list);
        if (!Failed()) SetResult(kPathInvalid);
        return false;
    }
    *out = tracer.list;
    return true;
}
