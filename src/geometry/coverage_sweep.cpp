#include "geometry/coverage_sweep.h"

#include <algorithm>
#include <cstring>

namespace {

template <class Edge>
bool Before(const Edge* a, const Edge* b) {
    return a->x < b->x || (a->x == b->x && a->xStep < b->xStep);
}

// A stable merge sort through scratch, for rows where many edges cross.
template <class Edge>
void MergeSortByX(Edge** active, size_t n, Edge** scratch) {
    Edge** from = active;
    Edge** to = scratch;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            size_t mid = lo + width < n ? lo + width : n, hi = lo + 2 * width < n ? lo + 2 * width : n;
            size_t a = lo, b = mid, k = lo;
            while (a < mid && b < hi) to[k++] = Before(from[b], from[a]) ? from[b++] : from[a++];
            while (a < mid) to[k++] = from[a++];
            while (b < hi) to[k++] = from[b++];
        }
        Edge** t = from;
        from = to;
        to = t;
    }
    if (from != active)
        for (size_t i = 0; i < n; ++i) active[i] = from[i];
}

// By x, then x step, keeping the order of equals. Rows usually change the order of only a
// few edges, so insertion stays near linear; where many edges cross (dense, overlapping
// bevels), the rest of the sort is handed to a merge sort. Both are stable with the same
// order, and insertion never reorders equals, so the result is the same either way.
template <class Edge>
void SortByX(Edge** active, size_t n, Edge** scratch = nullptr) {
    const size_t budget = 8 * n + 64;
    size_t moves = 0;
    for (size_t i = 1; i < n; ++i) {
        if (scratch && moves > budget) {
            MergeSortByX(active, n, scratch);
            return;
        }
        Edge* e = active[i];
        size_t k = i;
        while (k > 0 && (active[k - 1]->x > e->x ||
                         (active[k - 1]->x == e->x && active[k - 1]->xStep > e->xStep))) {
            active[k] = active[k - 1];
            --k;
            ++moves;
        }
        active[k] = e;
    }
}

}  // namespace

int64_t QuadAngleStep(const BevelEdge* left, const BevelEdge* right) {
    if (!right || right->x == left->x) return 0;
    int64_t a = right->angle & 0x3FFFFFF, b = left->angle & 0x3FFFFFF;
    int64_t diff = a - b;
    if (a > b) {
        if (diff > (1 << 25)) diff -= 1 << 26;
    } else if (diff < -(1 << 25)) {
        diff += 1 << 26;
    }
    return diff * 4096 / (int64_t(right->x) - left->x);
}

namespace {

// The most edges active on one row: an edge joins on its first row (or row 0) and leaves after
// its last. The arrays are sized by this, not by all edges: a bevel's edges are mostly short.
// The edges come by first row, so the last rows of those active make a heap; edges out of
// that order (which the sweep doesn't take) get room for all. False when the heap can't be
// allocated (-108).
bool MostActive(const BevelEdge* edges, size_t count, size_t* most) {
    *most = 0;
    if (count == 0) return true;
    int32_t* lasts = AllocateArray<int32_t>(count);
    if (!lasts) return false;
    const auto later = [](int32_t a, int32_t b) { return a > b; };  // the earliest on top
    size_t active = 0;
    for (const BevelEdge* e = edges; e; e = e->next) {
        if (e->next && e->next->firstRow < e->firstRow) {
            *most = count;
            break;
        }
        const int32_t first = e->firstRow > 0 ? e->firstRow : 0;
        if (e->lastRow < first) continue;  // never joins
        while (active && lasts[0] < first) std::pop_heap(lasts, lasts + active--, later);
        lasts[active++] = e->lastRow;
        std::push_heap(lasts, lasts + active, later);
        if (active > *most) *most = active;
    }
    Dispose(lasts);
    return true;
}

}  // namespace

bool SweepArrays::Allocate(BevelEdge* edges, bool withOpenList) {
    size_t count = 0;
    for (BevelEdge* e = edges; e; e = e->next) {
        ++count;
        // The links of every quad hold its edges on the current row, none between rows.
        if (e->topOwner) e->topOwner->firstLink = e->topOwner->secondLink = 0;
        if (e->bottomOwner) e->bottomOwner->firstLink = e->bottomOwner->secondLink = 0;
    }
    if (!MostActive(edges, count, &capacity)) return false;
    active = AllocateArray<BevelEdge*>(capacity ? capacity : 1);
    if (!active) return false;
    scratch = AllocateArray<BevelEdge*>(capacity ? capacity : 1);
    if (!scratch) {
        Dispose(active);
        return false;
    }
    if (withOpenList) {
        open = AllocateArray<QuadRun>(capacity ? capacity : 1);
        if (!open) {
            Dispose(active);
            Dispose(scratch);
            return false;
        }
    }
    return true;
}

void SweepArrays::Release() {
    Dispose(active);
    Dispose(scratch);
    Dispose(open);
}

void SortActive(BevelEdge** active, size_t n, BevelEdge** scratch) { SortByX(active, n, scratch); }

namespace {

// Insertion that finds each edge's place by galloping back from where it was and moves the
// edges it passes in one block: a row's crossings cost a few comparisons each rather than one
// comparison and one move per edge passed. Where edges move too far in all, the rest goes to
// the merge sort; the order is the same either way.
void GallopSortByX(BevelEdge** active, size_t n, BevelEdge** scratch) {
    const size_t budget = 32 * n + 256;
    size_t moves = 0;
    for (size_t i = 1; i < n; ++i) {
        BevelEdge* e = active[i];
        if (!Before(e, active[i - 1])) continue;
        // e goes before active[i - 1]: find the first k with e before active[k].
        size_t hi = i - 1, step = 1;  // e is before active[hi]
        size_t lo = 0;                // every index below lo keeps e after it
        while (step <= hi) {
            const size_t probe = hi - step;
            if (Before(e, active[probe])) {
                hi = probe;
                step *= 2;
            } else {
                lo = probe + 1;
                break;
            }
        }
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (Before(e, active[mid])) hi = mid;
            else lo = mid + 1;
        }
        std::memmove(active + hi + 1, active + hi, (i - hi) * sizeof(BevelEdge*));
        active[hi] = e;
        moves += i - hi;
        if (scratch && moves > budget) {
            MergeSortByX(active, n, scratch);
            return;
        }
    }
}

}  // namespace

void SortActive(BevelEdge** active, size_t stepped, size_t n, BevelEdge** scratch) {
    GallopSortByX(active, stepped, scratch);
    const size_t added = n - stepped;
    if (added == 0) return;
    BevelEdge** fresh = active + stepped;
    SortByX(fresh, added, scratch);
    // Merged from the back with the entered edges set aside in scratch; an old edge goes
    // after an entered one only when it sorts strictly after it, so equals keep old first.
    for (size_t k = 0; k < added; ++k) scratch[k] = fresh[k];
    size_t i = stepped, k = added, out = n;
    while (k > 0) {
        if (i > 0 && Before(scratch[k - 1], active[i - 1])) active[--out] = active[--i];
        else active[--out] = scratch[--k];
    }
}

BevelEdge* NextEdgeOf(BevelEdge** active, size_t n, size_t i, const OutlineVertex* q) {
    for (size_t k = i + 1; k < n; ++k)
        if (active[k]->topOwner == q || active[k]->bottomOwner == q) return active[k];
    return nullptr;
}

namespace {

bool FaceBefore(const ActiveFaceEdge& a, const ActiveFaceEdge& b) {
    return a.x < b.x || (a.x == b.x && a.xStep < b.xStep);
}

}  // namespace

void SortFaceEdges(ActiveFaceEdge* active, size_t n) {
    // Rows usually swap only a few neighbours. Where many edges cross, insertion would turn
    // quadratic: the rest goes to std::sort. The order of edges with the same x doesn't
    // matter to the pairs, which read only x.
    const size_t budget = 8 * n + 64;
    size_t moves = 0;
    const auto before = FaceBefore;
    for (size_t i = 1; i < n; ++i) {
        if (moves > budget) {
            std::sort(active, active + n, before);
            return;
        }
        const ActiveFaceEdge e = active[i];
        size_t k = i;
        while (k > 0 && before(e, active[k - 1])) {
            active[k] = active[k - 1];
            --k;
            ++moves;
        }
        active[k] = e;
    }
}

void MergeFaceEdges(ActiveFaceEdge* active, size_t n, const ActiveFaceEdge* more, size_t m) {
    // From the back, so that no active edge is overwritten before it has moved.
    size_t i = n, k = m, w = n + m;
    while (k > 0) {
        if (i > 0 && FaceBefore(more[k - 1], active[i - 1]))
            active[--w] = active[--i];
        else
            active[--w] = more[--k];
    }
}
