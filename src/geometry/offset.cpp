#include "geometry/offset.h"

#include <cmath>

#include "core/memory.h"
#include "geometry/pools.h"

namespace {

// Marks that pass 3 may add to an inserted vertex on top of its flag word.
constexpr uint32_t kOffsetMarks = kCheckOwnEdge | kNextFromPlain | kInvertedEdge | kEndsAtPlain;
// The squared length above which a round join's chord is halved.
constexpr double kMaxChordSquared = 10.0;

struct Vec {
    double x, y;
};
Vec Position(const OutlineVertex* v) { return {v->x, v->y}; }
Vec Offset(const OutlineVertex* v) { return {v->offsetX, v->offsetY}; }
Vec Normal(const OutlineVertex* v) { return {v->normalX, v->normalY}; }
Vec Along(Vec p, double d, Vec n) { return {p.x + d * n.x, p.y + d * n.y}; }
double Distance2(Vec a, Vec b) { return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y); }
bool Same(Vec a, Vec b) { return a.x == b.x && a.y == b.y; }
// The unit perpendicular (dy, -dx) of the direction from a to b: the side normals point to.
Vec Perpendicular(Vec a, Vec b) {
    double dx = b.x - a.x, dy = b.y - a.y, length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0)) return {0, 0};
    return {dy / length, -dx / length};
}
void SetOffset(OutlineVertex* v, Vec p) {
    v->offsetX = p.x;
    v->offsetY = p.y;
}
void SetNormal(OutlineVertex* v, Vec n) {
    v->normalX = n.x;
    v->normalY = n.y;
}

// The point on both lines n1 · p = n1 · o1 and n2 · p = n2 · o2. Parallel lines have none;
// the caller then keeps what it has rather than spreading infinities.
bool Intersect(Vec n1, Vec o1, Vec n2, Vec o2, Vec* out) {
    double det = n1.x * n2.y - n1.y * n2.x;
    if (det == 0) return false;
    double c1 = n1.x * o1.x + n1.y * o1.y, c2 = n2.x * o2.x + n2.y * o2.y;
    Vec p{(c1 * n2.y - c2 * n1.y) / det, (n1.x * c2 - n2.x * c1) / det};
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    *out = p;
    return true;
}
bool IntersectOffsetLines(const OutlineVertex* a, const OutlineVertex* b, Vec* out) {
    return Intersect(Normal(a), Offset(a), Normal(b), Offset(b), out);
}

// A vertex of the current pool linked in before `before`; its base point is the corner g.
OutlineVertex* InsertBefore(OutlineVertex* before, const OutlineVertex* g, Vec offset, Vec normal,
                            uint32_t flags) {
    OutlineVertex* v = TakeRecord<OutlineVertex>(*gCurrentOutlineVertexPool);
    if (!v) return nullptr;
    // Every field written once, without clearing the record first.
    OutlineVertex* previous = before->previous;
    v->next = before;
    v->previous = previous;
    v->x = g->x;
    v->y = g->y;
    SetOffset(v, offset);
    SetNormal(v, normal);
    v->flags = flags;
    v->distanceGradient = 0;
    v->segmentNumber = 0;
    v->firstLink = 0;
    v->secondLink = 0;
    previous->next = v;
    before->previous = v;
    return v;
}

bool RoundJoin(OutlineVertex* e, OutlineVertex* g, double d) {
    Vec corner = Position(g);
    if (!InsertBefore(g, g, Along(corner, d, Normal(e)), Normal(e), kRoundJoinVertex))
        return false;
    g->flags |= kOutlineSmooth;
    // Halve every chord that is too long, depth first from the start of the arc.
    OutlineVertex* p = e->next;
    while (p != g) {
        OutlineVertex* q = p->next;
        if (Distance2(Offset(p), Offset(q)) > kMaxChordSquared) {
            Vec n = Perpendicular(Offset(p), Offset(q));
            if (!InsertBefore(q, g, Along(corner, d, n), n, kRoundJoinVertex)) return false;
        } else {
            p = q;
        }
    }
    for (OutlineVertex* v = e->next; v != g; v = v->next)
        SetNormal(v, Perpendicular(Offset(v), Offset(v->next)));
    return true;
}

bool BevelJoin(OutlineVertex* e, OutlineVertex* g, double d) {
    Vec start = Along(Position(g), d, Normal(e));
    return InsertBefore(g, g, start, Perpendicular(start, Offset(g)), kBevelJoinVertex) != nullptr;
}

// The vertex that carries the corner point: a new one before G when G lies on a curve (so
// that G keeps the offset of its own edge), otherwise G itself.
OutlineVertex* PlaceCornerPoint(OutlineVertex* g, Vec point) {
    if (!(g->flags & kOutlineCurve)) {
        SetOffset(g, point);
        return g;
    }
    OutlineVertex* v = InsertBefore(g, g, point, Normal(g), kCurveMiterVertex);
    if (v) g->flags |= kOutlineSmooth;
    return v;
}

// After a curve vertex E its own offset edge stays parallel to its edge; the wedge up to the
// corner point gets a vertex of its own.
bool CloseAfterCurve(OutlineVertex* e, OutlineVertex* g, double d) {
    if (!(e->flags & kOutlineCurve)) return true;
    return InsertBefore(e->next, g, Along(Position(g), d, Normal(e)), Normal(e),
                        kAfterCurveVertex) != nullptr;
}

bool MiterJoin(OutlineVertex* e, OutlineVertex* g, double d, double m) {
    Vec corner = Position(g);
    Vec u, cut;
    if (!Same(Position(g->next), Position(e))) {
        Vec miter;
        if (!IntersectOffsetLines(e, g, &miter)) return true;  // parallel: nothing to join
        if (Distance2(corner, miter) <= m * m) {
            if (!PlaceCornerPoint(g, miter)) return false;
            return CloseAfterCurve(e, g, d);
        }
        double length = std::sqrt(Distance2(corner, miter));
        u = {(miter.x - corner.x) / length, (miter.y - corner.y) / length};
        cut = Along(corner, m, u);
    } else {  // a spike: its tip is cut square at the bevel size
        double length = std::sqrt(Distance2(Position(e), corner));
        if (!(length > 0)) return true;
        u = {(corner.x - e->x) / length, (corner.y - e->y) / length};
        cut = Along(corner, d, u);
    }
    Vec onG, onE;
    if (!Intersect(Normal(g), Offset(g), u, cut, &onG) ||
        !Intersect(Normal(e), Offset(e), u, cut, &onE))
        return true;
    OutlineVertex* v = PlaceCornerPoint(g, onG);
    if (!v || !InsertBefore(v, g, onE, u, kBevelJoinVertex)) return false;
    return CloseAfterCurve(e, g, d);
}

bool Corner(OutlineVertex* e, OutlineVertex* g, JoinCode join, double d, double m) {
    bool gSmooth = g->flags & kOutlineSmooth;
    if ((e->flags & kNextTurnsClockwise) && !gSmooth) {
        if (join == kJoinMiter || Same(Position(e), Position(g))) return MiterJoin(e, g, d, m);
        if (join == kJoinBevel) return BevelJoin(e, g, d);
        return RoundJoin(e, g, d);
    }
    if (!(e->flags & kNextTurnsClockwise) && !gSmooth &&
        ((e->flags | g->flags) & kOutlineCurve)) {
        // A concave corner at a curve: passes 3 and 4 decide from the plain offsets.
        g->flags |= kCheckOwnEdge;
        e->flags |= kEndsAtPlain | kNextFromPlain;
        return true;
    }
    Vec p;
    if (IntersectOffsetLines(e, g, &p)) SetOffset(g, p);
    return true;
}

// The end of q's offset edge: the next offset point, or the plain offset of the next vertex
// along q's own normal.
Vec OffsetEdgeEnd(const OutlineVertex* q, double d) {
    const OutlineVertex* s = q->next;
    return (q->flags & kEndsAtPlain) ? Along(Position(s), d, Normal(q)) : Offset(s);
}

void MarkInverted(OutlineVertex* first, double d) {
    OutlineVertex* q = first;
    do {
        OutlineVertex* s = q->next;
        uint32_t corner = q->flags & (kTurnsClockwise | kNextTurnsClockwise);
        if (corner != (kTurnsClockwise | kNextTurnsClockwise)) {
            Vec o = Offset(q), end = OffsetEdgeEnd(q, d);
            // The base edge lies to the right of a sound offset edge (y down); an edge that
            // has it on its left runs backwards.
            double cross = (end.x - o.x) * (q->y - o.y) - (end.y - o.y) * (q->x - o.x);
            if (Same(end, o) || cross < 0) {
                if (corner & kNextTurnsClockwise) {
                    q->flags |= kCheckOwnEdge;
                    q->previous->flags |= kNextFromPlain;
                } else if (corner & kTurnsClockwise) {
                    q->flags |= kNextFromPlain;
                    s->flags |= kCheckOwnEdge;
                } else {
                    q->flags |= kInvertedEdge;
                }
            }
        }
        q = s;
    } while (q != first);
}

void Repair(OutlineVertex* first, double d) {
    OutlineVertex* v = first;
    do {
        bool check = (v->previous->flags & kInvertedEdge) || (v->flags & kCheckOwnEdge);
        double ahead = -(v->offsetX - v->x) * v->normalY + (v->offsetY - v->y) * v->normalX;
        if ((v->flags & kInvertedEdge) || (check && ahead > 0))
            SetOffset(v, Along(Position(v), d, Normal(v)));
        v = v->next;
    } while (v != first);
}

}  // namespace

JoinCode JoinFromContourWord(uint16_t contourWord) {
    switch (contourWord & 0x300) {
        case 0x100: return kJoinBevel;
        case 0x200: return kJoinMiter;
        default: return kJoinRound;  // 0x300 is never written by the dialog; it joins round
    }
}

bool OffsetOutlines(OutlineContour* list, JoinCode join, double d, double m) {
    for (OutlineContour* oc = list; oc; oc = oc->nextContour) {
        OutlineVertex* first = oc->firstVertex;
        if (!first) continue;
        OutlineVertex* v = first;
        do {
            SetOffset(v, Along(Position(v), d, Normal(v)));
            v = v->next;
        } while (v != first);
        // Joins are inserted between E and its next vertex G; the walk goes on at G.
        OutlineVertex* e = first;
        do {
            OutlineVertex* g = e->next;
            if (!IsInserted(e) && !(e->flags & kNextStraightThrough) && !Corner(e, g, join, d, m))
                return false;
            e = g;
        } while (e != first);
        MarkInverted(first, d);
        Repair(first, d);
    }
    return true;
}

void ResetOffsets(OutlineContour* list) {
    for (OutlineContour* oc = list; oc; oc = oc->nextContour) {
        OutlineVertex* first = oc->firstVertex;
        if (!first) continue;
        // One pass: the word of each vertex's original predecessor is kept as the walk goes,
        // since unlinking changes the predecessors it would otherwise read.
        uint32_t previousWord = first->previous->flags & ~kOffsetMarks;
        OutlineVertex* v = first;
        do {
            OutlineVertex* next = v->next;
            const uint32_t word = v->flags & ~kOffsetMarks;
            if (IsInserted(v)) {
                v->previous->next = next;
                next->previous = v->previous;
            } else {
                // a corner that a join made smooth is a corner again
                if (previousWord == kRoundJoinVertex || previousWord == kCurveMiterVertex)
                    v->flags &= ~kOutlineSmooth;
                v->segmentNumber = 0;
                v->flags &= kOutlineClassBits;
            }
            previousWord = word;
            v = next;
        } while (v != first);
    }
}
