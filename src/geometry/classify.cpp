// Classification decides, by the even-odd parity of the area beside each edge, which way each
// tracing set may run it. Counting uses the exact rule for a point just beside the edge's
// midpoint: after resolution no other edge passes through that midpoint, so the half-open
// crossing test is exact, vertices on the ray included.
//
// Only edges whose span across the ray's line holds the ray's height (or, for an upward ray,
// its x) and that start before the ray's origin can count, so the indexed order copies the
// edges into compact records and files them by bands of that span, sorted along the ray when
// many rays come; a ray then counts most of its band's edges by a search. A path with few crossings casts few
// rays, which walk only the contours whose boxes they reach. The test per edge is the same,
// so the counts are the same.
#include <algorithm>

#include "core/memory.h"
#include "core/session.h"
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

// Whether the edge p (to its next vertex) crosses the ray from the doubled midpoint M: leftward
// for a non-horizontal edge being classified, upward for a horizontal one.
bool CrossesRay(const PathVertex* p, int64_t mx, int64_t my, bool horizontal) {
    if (p->flags & kBundleMark) return false;
    const PathVertex* q = p->next;
    int64_t px = 2 * int64_t(p->x), py = 2 * int64_t(p->y);
    int64_t qx = 2 * int64_t(q->x), qy = 2 * int64_t(q->y);
    if (!horizontal) {  // ray to the left of M
        if ((py > my) == (qy > my)) return false;
        int64_t dy = qy - py;
        int64_t side = (px - mx) * dy + (my - py) * (qx - px);
        return dy > 0 ? side < 0 : side > 0;
    }
    // ray upwards from M
    if ((px > mx) == (qx > mx)) return false;
    int64_t dx = qx - px;
    int64_t side = (py - my) * dx + (mx - px) * (qy - py);
    return dx > 0 ? side < 0 : side > 0;
}

// An edge as a ray test sees it: v along the band axis (y for a leftward ray, x for an upward
// one), u along the ray, the end with the smaller u first. Which end comes first changes
// neither test below.
struct RayEdge {
    int32_t u0, v0, u1, v1;
};

// Whether the edge crosses the ray from (mu, mv) towards smaller u: its span across the ray's
// line holds mv (half-open, so a vertex on the line counts once) and it meets that line at a u
// below mu. The same exact test as CrossesRay; an edge of the bundle being classified passes
// through M and is never counted, so it needs no mark here.
// Doubled, as M is.
inline bool Crosses(const RayEdge& e, int64_t mu, int64_t mv) {
    int64_t v0 = 2 * int64_t(e.v0), v1 = 2 * int64_t(e.v1);
    if ((v0 > mv) == (v1 > mv)) return false;
    int64_t dv = v1 - v0;
    int64_t side = (2 * int64_t(e.u0) - mu) * dv + (mv - v0) * (2 * (int64_t(e.u1) - e.u0));
    return dv > 0 ? side < 0 : side > 0;
}

template <class F>
void ForEachEdge(SubpathContour* contours, F&& f) {
    for (SubpathContour* c = contours; c; c = c->nextContour) {
        const PathVertex* first = c->firstVertex;
        if (!first) continue;
        const PathVertex* p = first;
        do {
            f(p);
            p = p->next;
        } while (p != first);
    }
}

// The edges of the contours with a span across one axis, as ray edges for that axis (alongX:
// v is x, for upward rays). Null with no edges at all or on memory failure.
RayEdge* GatherRayEdges(SubpathContour* contours, bool alongX, uint32_t* count) {
    size_t n = 0;  // edges, of which those that span the axis are kept
    for (SubpathContour* c = contours; c; c = c->nextContour) n += CountVertices(c);
    *count = 0;
    if (!n) return nullptr;
    if (n >= UINT32_MAX) {
        ReportOutOfMemory();
        return nullptr;
    }
    auto* edges = AllocateArray<RayEdge>(n);
    if (!edges) return nullptr;
    uint32_t k = 0;
    ForEachEdge(contours, [&](const PathVertex* p) {
        const PathVertex* q = p->next;
        int32_t pu = alongX ? p->y : p->x, pv = alongX ? p->x : p->y;
        int32_t qu = alongX ? q->y : q->x, qv = alongX ? q->x : q->y;
        if (pv == qv) return;
        edges[k++] = pu <= qu ? RayEdge{pu, pv, qu, qv} : RayEdge{qu, qv, pu, pv};
    });
    *count = k;
    return edges;
}

// Whether the edge's span across the ray's line holds mv (half-open, as in Crosses).
inline bool Spans(const RayEdge& e, int64_t mv) {
    return (2 * int64_t(e.v0) > mv) != (2 * int64_t(e.v1) > mv);
}

// The ray edges of one axis filed by bands of doubled v: an edge whose span [lo, hi) holds v
// lies in the band of v, so a ray at v need look at that band's edges only.
//
// Sorted for many rays, each band holds three parts: the edges that span the whole band, those
// that end inside it (both sorted by u1, their larger u), and the few much longer along u
// than the band's others. An edge of the first part that ends before the ray's origin (2 u1 <
// mu) crosses the ray, so a search counts them all at once; one of the second part then
// crosses if it spans the ray's line. Beyond those, only edges that start before the origin
// can cross: with u1 - u0 at most the part's reach, they end within that reach of it.
struct BandIndex {
    struct Parts {
        uint32_t partialStart, longStart;
        int64_t fullReach, partialReach;  // the largest doubled u1 - u0 of each part
    };
    int64_t base = 0;
    int shift = 0;
    uint32_t bands = 0;
    bool sorted = false;
    uint32_t* bandStart = nullptr;  // bands + 1
    Parts* parts = nullptr;         // per band, when sorted
    RayEdge* edges = nullptr;

    ~BandIndex() {
        Dispose(bandStart);
        Dispose(parts);
        Dispose(edges);
    }

    static int64_t Lo(const RayEdge& e) { return 2 * int64_t(std::min(e.v0, e.v1)); }
    static int64_t Hi(const RayEdge& e) { return 2 * int64_t(std::max(e.v0, e.v1)); }
    uint32_t First(const RayEdge& e) const { return uint32_t((Lo(e) - base) >> shift); }
    uint32_t Last(const RayEdge& e) const { return uint32_t((Hi(e) - 1 - base) >> shift); }

    // Files the edges, in parts sorted along the ray if asked (a sort pays only for many rays).
    bool Build(RayEdge* list, uint32_t n, bool sort) {
        if (!n) return true;
        sorted = sort;
        int64_t low = INT64_MAX, high = INT64_MIN;
        uint64_t extent = 0;
        for (uint32_t i = 0; i < n; ++i) {
            low = std::min(low, Lo(list[i]));
            high = std::max(high, Hi(list[i]));
            extent += uint64_t(Hi(list[i]) - Lo(list[i]));
        }
        base = low;
        // About one band per edge, widened while long edges would fill too many bands: an
        // edge of span h lies in at most h / 2^shift + 2 bands. Many rays pay for narrow
        // bands; a few rays don't pay for filing each edge many times.
        int64_t width = high - 1 - low;
        shift = 0;
        while ((width >> shift) >= int64_t(n)) ++shift;
        uint64_t filings = sort ? 4 * uint64_t(n) + 64 : uint64_t(n) / 2 + 64;
        while ((extent >> shift) > filings && (width >> shift) > 0) ++shift;
        bands = uint32_t((width >> shift) + 1);
        bandStart = AllocateArray<uint32_t>(size_t(bands) + 1);
        if (!bandStart) return false;
        std::fill(bandStart, bandStart + bands + 1, 0u);
        // Each edge's first and last band, found once for counting and filing.
        auto* range = AllocateArray<uint32_t>(2 * size_t(n));
        if (!range) return false;
        uint64_t total = 0;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t first = First(list[i]), last = Last(list[i]);
            range[2 * i] = first;
            range[2 * i + 1] = last;
            for (uint32_t b = first; b <= last; ++b) ++bandStart[b];
            total += last - first + 1;
        }
        if (total >= UINT32_MAX) ReportOutOfMemory();
        if (!Failed()) edges = AllocateArray<RayEdge>(size_t(total));
        if (!edges) {
            Dispose(range);
            return false;
        }
        uint32_t sum = 0;
        for (uint32_t b = 0; b <= bands; ++b) {
            uint32_t size = bandStart[b];
            bandStart[b] = sum;
            sum += size;
        }
        // Filling in list order keeps each band in that order, and moves each band's start to its end,
        // the next band's start; shifted back after.
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t b = range[2 * i], last = range[2 * i + 1]; b <= last; ++b) edges[bandStart[b]++] = list[i];
        Dispose(range);
        for (uint32_t b = bands; b > 0; --b) bandStart[b] = bandStart[b - 1];
        bandStart[0] = 0;
        return !sorted || SortParts();
    }

    // Splits every band into its three parts and sorts the first two by u1.
    bool SortParts() {
        parts = AllocateArray<Parts>(bands);
        uint32_t largest = 0;
        for (uint32_t b = 0; b < bands; ++b) largest = std::max(largest, bandStart[b + 1] - bandStart[b]);
        auto* scratch = AllocateArray<RayEdge>(largest);
        if (!parts || (!scratch && largest)) {
            Dispose(scratch);
            return false;
        }
        auto byU1 = [](const RayEdge& a, const RayEdge& b) { return a.u1 < b.u1; };
        for (uint32_t b = 0; b < bands; ++b) {
            RayEdge* from = edges + bandStart[b];
            RayEdge* to = edges + bandStart[b + 1];
            const int64_t top = base + (int64_t(b) << shift), bottom = top + (int64_t(1) << shift);
            int64_t sum = 0;
            for (RayEdge* e = from; e != to; ++e) sum += 2 * (int64_t(e->u1) - e->u0);
            const int64_t longer = to > from ? 8 * (sum / (to - from)) + 2 : 0;
            // Whole-band edges stay in front, the others go to the scratch: ends inside first,
            // long ones behind.
            RayEdge* full = from;
            uint32_t along = 0;
            for (RayEdge* e = from; e != to; ++e)
                if (2 * (int64_t(e->u1) - e->u0) > longer) ++along;
            const uint32_t alongFrom = uint32_t(to - from) - along;
            uint32_t inside = 0, alongAt = alongFrom;
            for (RayEdge* e = from; e != to; ++e) {
                if (2 * (int64_t(e->u1) - e->u0) > longer)
                    scratch[alongAt++] = *e;
                else if (Lo(*e) <= top && Hi(*e) >= bottom)
                    *full++ = *e;
                else
                    scratch[inside++] = *e;
            }
            std::copy(scratch, scratch + inside, full);
            std::copy(scratch + alongFrom, scratch + alongAt, full + inside);
            Parts& p = parts[b];
            p.partialStart = uint32_t(full - edges);
            p.longStart = p.partialStart + inside;
            std::sort(from, full, byU1);
            std::sort(full, full + inside, byU1);
            p.fullReach = p.partialReach = 0;
            for (RayEdge* e = from; e != full; ++e) p.fullReach = std::max(p.fullReach, 2 * (int64_t(e->u1) - e->u0));
            for (RayEdge* e = full; e != full + inside; ++e)
                p.partialReach = std::max(p.partialReach, 2 * (int64_t(e->u1) - e->u0));
        }
        Dispose(scratch);
        return true;
    }

    // The first of [from, to) whose doubled u1 is at least u.
    static const RayEdge* FirstEndingFrom(const RayEdge* from, const RayEdge* to, int64_t u) {
        return std::lower_bound(from, to, u, [](const RayEdge& e, int64_t x) { return 2 * int64_t(e.u1) < x; });
    }

    // The number of ray edges crossing the ray from (mu, mv).
    uint32_t Count(int64_t mu, int64_t mv) const {
        if (!bands || mv < base || ((mv - base) >> shift) >= int64_t(bands)) return 0;
        uint32_t b = uint32_t((mv - base) >> shift);
        uint32_t count = 0;
        const RayEdge* e = edges + bandStart[b];
        const RayEdge* end = edges + bandStart[b + 1];
        if (!sorted) {
            for (; e != end; ++e) count += Crosses(*e, mu, mv) ? 1 : 0;
            return count;
        }
        const Parts& p = parts[b];
        const RayEdge* partial = edges + p.partialStart;
        const RayEdge* along = edges + p.longStart;
        const RayEdge* at = FirstEndingFrom(e, partial, mu);
        count += uint32_t(at - e);
        for (; at != partial && 2 * int64_t(at->u1) < mu + p.fullReach; ++at) count += Crosses(*at, mu, mv) ? 1 : 0;
        const RayEdge* endsBefore = FirstEndingFrom(partial, along, mu);
        for (at = partial; at != endsBefore; ++at) count += Spans(*at, mv) ? 1 : 0;
        for (; at != along && 2 * int64_t(at->u1) < mu + p.partialReach; ++at) count += Crosses(*at, mu, mv) ? 1 : 0;
        for (at = along; at != end; ++at) count += Crosses(*at, mu, mv) ? 1 : 0;
        return count;
    }
};

// The ray edges of one axis, gathered and filed when the first ray along that axis is cast.
struct RayAxis {
    RayAxis(SubpathContour* c, bool x, bool sort) : contours(c), alongX(x), sorted(sort) {}
    SubpathContour* contours;
    bool alongX;
    bool sorted;  // whether to sort the edges along the ray before filing them
    bool built = false;
    BandIndex index;

    // False on memory failure (result -108).
    bool Count(int64_t mu, int64_t mv, uint32_t* out) {
        if (!built) {
            built = true;
            uint32_t n = 0;
            RayEdge* all = GatherRayEdges(contours, alongX, &n);
            bool ok = !Failed() && index.Build(all, n, sorted);
            Dispose(all);
            if (!ok) return false;
        }
        *out = index.Count(mu, mv);
        return true;
    }
};

// Sorting the bands' edges along the ray leaves each ray a search and a few tests; it pays
// from about this many rays.
constexpr size_t kRaysWorthSorting = 256;
// Up to this many rays, walking the contours whose boxes a ray reaches costs less than filing
// the edges into bands (even a ray that walks every edge costs about a tenth of the filing).
constexpr size_t kRaysForContourBoxes = 48;

// Where the parity counts look: every edge of the contours, or only the edges the ray can
// reach, per axis.
// The box of every contour, for paths that cast few rays: a ray need only walk the contours
// whose box spans its line and starts before its origin, which is exact, since every edge
// the ray crosses lies in its contour's box.
struct ContourBoxes {
    struct Box {
        const SubpathContour* contour;
        int64_t left, top, right, bottom;  // doubled
    };
    Box* boxes = nullptr;
    uint32_t count = 0;
    bool built = false;

    ~ContourBoxes() { Dispose(boxes); }

    bool Build(SubpathContour* contours) {
        built = true;
        size_t n = 0;
        for (SubpathContour* c = contours; c; c = c->nextContour) n += c->firstVertex ? 1 : 0;
        if (!n) return true;
        boxes = AllocateArray<Box>(n);
        if (!boxes) return false;
        for (SubpathContour* c = contours; c; c = c->nextContour) {
            const PathVertex* first = c->firstVertex;
            if (!first) continue;
            int32_t left = first->x, right = first->x, top = first->y, bottom = first->y;
            for (const PathVertex* p = first->next; p != first; p = p->next) {
                left = std::min(left, p->x);
                right = std::max(right, p->x);
                top = std::min(top, p->y);
                bottom = std::max(bottom, p->y);
            }
            boxes[count++] = Box{c, 2 * int64_t(left), 2 * int64_t(top), 2 * int64_t(right), 2 * int64_t(bottom)};
        }
        return true;
    }

    // The edges crossing the ray from the doubled (mx, my): leftward, or upward for a
    // horizontal edge.
    uint32_t Count(int64_t mx, int64_t my, bool horizontal) const {
        uint32_t n = 0;
        for (const Box* b = boxes; b != boxes + count; ++b) {
            bool reached = horizontal ? b->left <= mx && mx < b->right && b->top < my
                                      : b->top <= my && my < b->bottom && b->left < mx;
            if (!reached) continue;
            const PathVertex* first = b->contour->firstVertex;
            const PathVertex* p = first;
            do {
                const PathVertex* q = p->next;
                RayEdge e = horizontal ? RayEdge{p->y, p->x, q->y, q->x} : RayEdge{p->x, p->y, q->x, q->y};
                n += Crosses(e, horizontal ? my : mx, horizontal ? mx : my) ? 1 : 0;
                p = q;
            } while (p != first);
        }
        return n;
    }
};

struct ParitySource {
    SubpathContour* contours;
    RayAxis* byY;  // none in the plain order, nor with few rays
    RayAxis* byX;
    ContourBoxes* boxes;  // with few rays in the indexed order
};

// Whether the inside lies on the right of s's edge run forward (on screen, y down). The count
// is taken for the area on the ray's side of the edge, leaving out the edge and those lying on
// it; the edge's bundle has an odd size here, so the far side has the other parity. False in
// *ok on memory failure.
bool InsideOnRight(const PathVertex* s, const ParitySource& source, bool* ok) {
    const PathVertex* t = s->next;
    int64_t mx = int64_t(s->x) + t->x, my = int64_t(s->y) + t->y;  // doubled midpoint
    bool horizontal = s->y == t->y;
    uint32_t count = 0;
    if (source.boxes) {
        if (!source.boxes->built && !source.boxes->Build(source.contours)) *ok = false;
        count = source.boxes->Count(mx, my, horizontal);
    } else if (!source.byY) {
        ForEachEdge(source.contours, [&](const PathVertex* p) {
            if (CrossesRay(p, mx, my, horizontal)) ++count;
        });
    } else if (horizontal) {
        *ok = source.byX->Count(my, mx, &count);
    } else {
        *ok = source.byY->Count(mx, my, &count);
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

// False on memory failure (result -108).
bool ClassifyEdge(PathVertex* s, const ParitySource& source) {
    if (s->flags & kClassifiedEdge) return true;
    if (PositionOf(s) == PositionOf(s->next)) {  // no length, no boundary
        DisableEdge(s);
        s->flags |= kClassifiedEdge;
        return true;
    }
    uint32_t k = 0;
    ForEachInBundle(s, [&](PathVertex* e) {
        e->flags |= kBundleMark;
        ++k;
    });
    // An even number of edges on top of each other leaves the parity unchanged across them:
    // no boundary. An odd number is one boundary, run by s alone.
    bool odd = (k & 1) != 0;
    bool ok = true;
    bool insideRight = odd && InsideOnRight(s, source, &ok);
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
    return ok;
}

// A ring of two vertices, an open subpath of two knots, is one boundary of no area, not a
// doubled edge: its first edge takes the side that the area around it gives (its partner, on
// the same line, is left out of the count), and the partner the same side seen from its own
// direction. Tracing copies the whole ring, so both sides of the line are bevelled.
bool ClassifyTwoVertexRing(PathVertex* s, const ParitySource& source) {
    PathVertex* t = s->next;
    s->flags |= kBundleMark | kCoincidentEdge;
    t->flags |= kBundleMark | kCoincidentEdge;
    bool ok = true;
    bool insideRight = InsideOnRight(s, source, &ok);
    s->flags &= ~kBundleMark;
    t->flags &= ~kBundleMark;
    SetSide(s, insideRight);
    SetSide(t, !insideRight);
    return ok;
}

bool IsTwoVertexRing(const SubpathContour* c) {
    const PathVertex* v = c->firstVertex;
    return v->next != v && v->next->next == v && PositionOf(v) != PositionOf(v->next);
}

}  // namespace

bool ClassifyEdges(CrossingGroupList* groups, SubpathContour* contours) {
    ParitySource source{contours, nullptr, nullptr, nullptr};
    // Every member casts at most two rays, every uncrossed contour one.
    size_t rays = 0;
    for (CrossingGroup* g = groups->first; g; g = g->next)
        for (GroupLink* l = g->members; l; l = l->next) rays += 2;
    for (SubpathContour* c = contours; c; c = c->nextContour) rays += c->crossed ? 0 : 1;
    bool many = rays > kRaysWorthSorting;
    RayAxis byY(contours, false, many), byX(contours, true, many);
    ContourBoxes boxes;
    if (gResolutionOrder == ResolutionOrder::kIndexed && rays <= kRaysForContourBoxes) {
        source.boxes = &boxes;
    } else if (gResolutionOrder == ResolutionOrder::kIndexed) {
        source.byY = &byY;
        source.byX = &byX;
    }
    for (CrossingGroup* g = groups->first; g; g = g->next)
        for (GroupLink* l = g->members; l; l = l->next)
            if (!ClassifyEdge(l->vertex, source) || !ClassifyEdge(l->vertex->previous, source)) return false;
    for (SubpathContour* c = contours; c; c = c->nextContour)
        if (!c->crossed && c->firstVertex &&
            !(IsTwoVertexRing(c) ? ClassifyTwoVertexRing(c->firstVertex, source)
                                 : ClassifyEdge(c->firstVertex, source)))
            return false;
    return true;
}
