// Classification decides, by the even-odd parity of the area beside each edge, which way each
// tracing set may run it. Counting uses the exact rule for a point just beside the edge's
// midpoint: after resolution no other edge passes through that midpoint, so the half-open
// crossing test is exact, vertices on the ray included.
//
// Only edges whose span across the ray's line holds the ray's height (or, for an upward ray,
// its x) can count, so the indexed order files the edges by bands of that span once and
// counts each ray over one band. The test per edge is the same, so the counts are the same.
#include <algorithm>

#include "core/memory.h"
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

// The edges filed by bands of one coordinate (doubled, as M is): an edge whose span [lo, hi)
// holds v lies in the band of v, so a ray at v need look at that band's edges only.
struct BandIndex {
    int64_t base = 0;
    int shift = 0;
    uint32_t bands = 0;
    uint32_t* bandStart = nullptr;  // bands + 1
    const PathVertex** edges = nullptr;

    ~BandIndex() {
        Dispose(bandStart);
        Dispose(edges);
    }

    static bool Span(const PathVertex* p, bool alongX, int64_t* lo, int64_t* hi) {
        int64_t a = 2 * int64_t(alongX ? p->x : p->y), b = 2 * int64_t(alongX ? p->next->x : p->next->y);
        *lo = std::min(a, b);
        *hi = std::max(a, b);
        return a != b;
    }

    template <class F>
    static void ForEachEdge(SubpathContour* contours, F&& f) {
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

    uint64_t Entries(SubpathContour* contours, bool alongX, int s) const {
        uint64_t total = 0;
        ForEachEdge(contours, [&](const PathVertex* p) {
            int64_t lo, hi;
            if (Span(p, alongX, &lo, &hi)) total += uint64_t(((hi - 1 - base) >> s) - ((lo - base) >> s)) + 1;
        });
        return total;
    }

    bool Build(SubpathContour* contours, bool alongX) {
        int64_t low = INT64_MAX, high = INT64_MIN;
        uint64_t spans = 0;
        ForEachEdge(contours, [&](const PathVertex* p) {
            int64_t lo, hi;
            if (!Span(p, alongX, &lo, &hi)) return;
            low = std::min(low, lo);
            high = std::max(high, hi);
            ++spans;
        });
        if (!spans) return true;  // no edge can count
        base = low;
        // About one band per edge, widened while long edges would fill too many bands.
        int64_t range = high - 1 - low;
        shift = 0;
        while ((range >> shift) >= int64_t(spans)) ++shift;
        uint64_t total = Entries(contours, alongX, shift);
        while (total > 4 * spans + 64 && (range >> shift) > 0) total = Entries(contours, alongX, ++shift);
        if (total >= UINT32_MAX) {
            ReportOutOfMemory();
            return false;
        }
        bands = uint32_t((range >> shift) + 1);
        bandStart = AllocateArray<uint32_t>(size_t(bands) + 1);
        edges = AllocateArray<const PathVertex*>(size_t(total));
        if (!bandStart || !edges) return false;
        std::fill(bandStart, bandStart + bands + 1, 0u);
        ForEachEdge(contours, [&](const PathVertex* p) {
            int64_t lo, hi;
            if (!Span(p, alongX, &lo, &hi)) return;
            for (int64_t b = (lo - base) >> shift; b <= (hi - 1 - base) >> shift; ++b) ++bandStart[b];
        });
        uint32_t sum = 0;
        for (uint32_t b = 0; b <= bands; ++b) {
            uint32_t size = bandStart[b];
            bandStart[b] = sum;
            sum += size;
        }
        // Filling moves each band's start to its end, the next band's start; shifted back after.
        ForEachEdge(contours, [&](const PathVertex* p) {
            int64_t lo, hi;
            if (!Span(p, alongX, &lo, &hi)) return;
            for (int64_t b = (lo - base) >> shift; b <= (hi - 1 - base) >> shift; ++b) edges[bandStart[b]++] = p;
        });
        for (uint32_t b = bands; b > 0; --b) bandStart[b] = bandStart[b - 1];
        bandStart[0] = 0;
        return true;
    }

    template <class F>
    void ForEachAt(int64_t v, F&& f) const {
        if (!bands || v < base || ((v - base) >> shift) >= int64_t(bands)) return;
        uint32_t b = uint32_t((v - base) >> shift);
        for (uint32_t k = bandStart[b]; k < bandStart[b + 1]; ++k) f(edges[k]);
    }
};

// Where the parity counts look: every edge of the contours, or only the band of the ray.
struct ParitySource {
    SubpathContour* contours;
    const BandIndex* byY;  // none in the plain order
    const BandIndex* byX;
};

// Whether the inside lies on the right of s's edge run forward (on screen, y down). The count
// is taken for the area on the ray's side of the edge, leaving out the edge and those lying on
// it; the edge's bundle has an odd size here, so the far side has the other parity.
bool InsideOnRight(const PathVertex* s, const ParitySource& source) {
    const PathVertex* t = s->next;
    int64_t mx = int64_t(s->x) + t->x, my = int64_t(s->y) + t->y;  // doubled midpoint
    bool horizontal = s->y == t->y;
    uint32_t count = 0;
    auto test = [&](const PathVertex* p) {
        if (CrossesRay(p, mx, my, horizontal)) ++count;
    };
    if (!source.byY)
        BandIndex::ForEachEdge(source.contours, test);
    else if (horizontal)
        source.byX->ForEachAt(mx, test);
    else
        source.byY->ForEachAt(my, test);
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

void ClassifyEdge(PathVertex* s, const ParitySource& source) {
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
    bool insideRight = odd && InsideOnRight(s, source);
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

bool ClassifyEdges(CrossingGroupList* groups, SubpathContour* contours) {
    ParitySource source{contours, nullptr, nullptr};
    BandIndex byY, byX;
    if (gResolutionOrder == ResolutionOrder::kIndexed) {
        if (!byY.Build(contours, false) || !byX.Build(contours, true)) return false;
        source.byY = &byY;
        source.byX = &byX;
    }
    for (CrossingGroup* g = groups->first; g; g = g->next)
        for (GroupLink* l = g->members; l; l = l->next) {
            ClassifyEdge(l->vertex, source);
            ClassifyEdge(l->vertex->previous, source);
        }
    for (SubpathContour* c = contours; c; c = c->nextContour)
        if (!c->crossed && c->firstVertex) ClassifyEdge(c->firstVertex, source);
    return true;
}
