#include "geometry/coverage_sweep.h"

#include <algorithm>
#include <cstring>

int64_t QuadAngleStep(int32_t leftX, int32_t leftAngle, const ActiveEdge* right, int32_t row) {
    if (!right || right->x == leftX) return 0;
    int64_t a = right->AngleAt(row) & 0x3FFFFFF, b = leftAngle & 0x3FFFFFF;
    int64_t diff = a - b;
    if (a > b) {
        if (diff > (1 << 25)) diff -= 1 << 26;
    } else if (diff < -(1 << 25)) {
        diff += 1 << 26;
    }
    return diff * 4096 / (int64_t(right->x) - leftX);
}

bool SweepArrays::Allocate(BevelEdge* edges, int32_t rows, bool withOpenList) {
    // The most edges active on one of the sweep's rows sizes the arrays, not all edges: a
    // bevel's edges are mostly short. An edge joins on its first row (or row 0) and leaves
    // after its last; the count of every row follows from those changes, summed once over the
    // rows. Edges out of first-row order (which the sweep doesn't take) get room for all. One
    // pass over the edges also clears their quads' links, which hold a quad's edges on the
    // current row and nothing between rows: the edges are far apart in memory, and walking
    // them is most of the cost here.
    const size_t span = edges && rows > 0 ? size_t(rows) : 0;
    int32_t* changes = span ? AllocateArray<int32_t>(span + 1) : nullptr;
    if (span && !changes) return false;
    if (span) std::fill(changes, changes + span + 1, 0);
    size_t count = 0;
    bool sorted = true;
    for (BevelEdge* e = edges; e; e = e->next) {
        ++count;
        if (e->topOwner) e->topOwner->firstLink = e->topOwner->secondLink = 0;
        if (e->bottomOwner) e->bottomOwner->firstLink = e->bottomOwner->secondLink = 0;
        if (e->next && e->next->firstRow < e->firstRow) sorted = false;
        const int32_t first = e->firstRow > 0 ? e->firstRow : 0;
        const int32_t last = e->lastRow < rows ? e->lastRow : rows - 1;
        if (last < first || !span) continue;  // never joins within the rows
        ++changes[first];
        --changes[size_t(last) + 1];
    }
    capacity = 0;
    if (!sorted) {
        capacity = count;
    } else {
        int64_t onRow = 0;
        for (size_t r = 0; r < span; ++r) {
            onRow += changes[r];
            if (size_t(onRow) > capacity) capacity = size_t(onRow);
        }
    }
    if (changes) Dispose(changes);
    return AllocateFor(capacity, withOpenList, 0);
}

bool SweepArrays::AllocateFor(size_t edgeCapacity, bool withOpenList, size_t segments) {
    capacity = edgeCapacity;
    active = AllocateArray<ActiveEdge>(capacity ? capacity : 1);
    if (!active) return false;
    scratch = AllocateArray<ActiveEdge>(capacity ? capacity : 1);
    if (!scratch) {
        Dispose(active);
        return false;
    }
    if (withOpenList) {
        // One block: the lines, the runs, the columns and orders, and two next edges per edge.
        const size_t slots = capacity ? capacity : 1;
        const size_t each = 2 * sizeof(int64_t) + sizeof(QuadRun) + 2 * sizeof(int32_t) + 2 * sizeof(uint32_t);
        if (slots > SIZE_MAX / each || segments > (SIZE_MAX - slots * each) / sizeof(uint32_t)) {
            ReportOutOfMemory();
            openBlock = nullptr;
        } else {
            openBlock = AllocateBlock(slots * each + segments * sizeof(uint32_t));
        }
        if (!openBlock) {
            Dispose(active);
            Dispose(scratch);
            return false;
        }
        char* at = static_cast<char*>(openBlock);
        open.base = reinterpret_cast<int64_t*>(at);
        open.slope = open.base + slots;
        open.run = reinterpret_cast<QuadRun*>(open.slope + slots);
        open.linear = reinterpret_cast<int32_t*>(open.run + slots);
        open.order = reinterpret_cast<uint32_t*>(open.linear + slots);
        next = open.order + slots;
        open.slots = nullptr;
        if (segments) {
            open.slots = next + 2 * slots;
            memset(open.slots, 0, segments * sizeof(uint32_t));
        }
    }
    return true;
}

void SweepArrays::Release() {
    Dispose(active);
    Dispose(scratch);
    DisposeBlock(&openBlock);
}

void OpenQuads::Open(OutlineVertex* q, const QuadRun& r, int32_t limit) {
    const size_t k = count++;
    run[k] = r;
    order[k] = opened++;
    SetSlot(q, k);
    const int64_t turn = ((int64_t(r.x) - 4095) >> 12) + 1;  // the first column ahead of the edge
    const int32_t first = turn > 0 ? (turn < limit ? int32_t(turn) : limit) : 0;
    if (first > lastLinear) lastLinear = first;
    // A quad alone needs no line: lines are set while two or more are open.
    linear[k] = kNoLine;
    if (count == 2 && linear[0] == kNoLine) SetLine(0, limit);
    if (count >= 2) SetLine(k, limit);
}

void OpenQuads::SetLine(size_t k, int32_t limit) {
    const QuadRun& r = run[k];
    const int64_t turn = ((int64_t(r.x) - 4095) >> 12) + 1;
    const int64_t first = turn > 0 ? turn : 0;
    if (first >= limit) {
        // On no column of the box.
        linear[k] = limit;
        base[k] = slope[k] = 0;
        return;
    }
    const int64_t g = r.gradient;
    const int64_t v0 = int64_t(r.value) + MulDivRound64(first * 4096 - r.x + 4095, g, 4096);
    const int64_t v1 = v0 + (int64_t(limit) - 1 - first) * g;
    if (v0 < INT32_MIN || v0 > INT32_MAX || v1 < INT32_MIN || v1 > INT32_MAX) {
        linear[k] = kWild;
        ++wild;
    } else {
        linear[k] = int32_t(first);
        base[k] = v0 - first * g;
        slope[k] = g;
    }
}

void OpenQuads::Close(OutlineVertex* q) {
    const size_t k = SlotOf(q);
    if (slots) Mark(q) = 0;
    if (linear[k] == kWild) --wild;
    const size_t last = --count;
    if (k == last) return;
    run[k] = run[last];
    base[k] = base[last];
    slope[k] = slope[last];
    linear[k] = linear[last];
    order[k] = order[last];
    SetSlot(run[k].quad, k);
}

namespace {

// The slot with the highest value(k), the first opened on a tie.
template <class V>
size_t Highest(const OpenQuads& open, V value) {
    size_t w = 0;
    int64_t best = value(0);
    for (size_t k = 1; k < open.count; ++k) {
        const int64_t v = value(k);
        if (open.Beats(k, v, w, best)) {
            w = k;
            best = v;
        }
    }
    return w;
}

}  // namespace

size_t OpenQuads::WinnerAt(int32_t c) const {
    return Highest(*this, [&](size_t k) { return int64_t(ValueAt(k, c)); });
}

size_t OpenQuads::LineWinnerAt(int32_t c) const {
    return Highest(*this, [&](size_t k) { return LineAt(k, c); });
}

int32_t OpenQuads::NextChange(size_t w, int32_t c, int32_t to) const {
    // Only a steeper line can overtake w: the first column where it does, exactly.
    int64_t change = to;
    const int64_t vw = LineAt(w, c), gw = slope[w];
    for (size_t k = 0; k < count; ++k) {
        if (slope[k] <= gw) continue;
        const int64_t behind = vw - LineAt(k, c), gain = slope[k] - gw;  // behind >= 0
        int64_t t = order[k] < order[w] ? (behind + gain - 1) / gain : behind / gain + 1;
        if (t < 1) t = 1;
        if (c + t < change) change = c + t;
    }
    return int32_t(change);
}

namespace {

// The pass of FindNextEdges() with the owners' marks in link(q).
template <class Link>
void FindNextEdgesIn(const ActiveEdge* active, size_t n, uint32_t* next, Link link) {
    for (size_t i = 0; i < n; ++i) {
        const BevelEdge* e = active[i].edge;
        if (e->topOwner) link(e->topOwner) = n;
        if (e->bottomOwner) link(e->bottomOwner) = n;
    }
    for (size_t i = n; i-- > 0;) {
        const BevelEdge* e = active[i].edge;
        OutlineVertex* top = e->topOwner;
        OutlineVertex* bottom = e->bottomOwner;
        next[2 * i] = top ? uint32_t(link(top)) : uint32_t(n);
        next[2 * i + 1] = bottom ? uint32_t(link(bottom)) : uint32_t(n);
        if (top) link(top) = i;
        if (bottom) link(bottom) = i;
    }
}

}  // namespace

void FindNextEdges(const ActiveEdge* active, size_t n, uint32_t* next, uint32_t* slots, uint32_t slotBase) {
    if (!slots) {
        FindNextEdgesIn(active, n, next, [](OutlineVertex* q) -> intptr_t& { return q->firstLink; });
        return;
    }
    struct Slot {
        uint32_t& s;
        Slot& operator=(size_t v) {
            s = uint32_t(v);
            return *this;
        }
        operator size_t() const { return s; }
    };
    FindNextEdgesIn(active, n, next, [slots, slotBase](OutlineVertex* q) { return Slot{slots[q->segmentNumber - slotBase]}; });
    // The marks go: every owner on the row is closed until the open ones get their slots back.
    for (size_t i = 0; i < n; ++i) {
        const BevelEdge* e = active[i].edge;
        if (e->topOwner) slots[e->topOwner->segmentNumber - slotBase] = 0;
        if (e->bottomOwner) slots[e->bottomOwner->segmentNumber - slotBase] = 0;
    }
}

const ActiveEdge* NextEdges::Of(const ActiveEdge* active, size_t n, size_t i, size_t side, const OutlineVertex* q,
                                OpenQuads& open) {
    // Most quads close a few edges on; a row where one doesn't finds them all at once.
    if (!found) {
        constexpr size_t kNear = 16;
        const size_t stop = n - i - 1 > kNear ? i + 1 + kNear : n;
        for (size_t k = i + 1; k < stop; ++k)
            if (active[k].edge->topOwner == q || active[k].edge->bottomOwner == q) return &active[k];
        if (stop == n) return nullptr;
        // The pass runs through the owners' firstLinks: the open quads get their slots back.
        FindNextEdges(active, n, next, open.slots, open.slotBase);
        for (size_t k = 0; k < open.count; ++k) open.SetSlot(open.run[k].quad, k);
        found = true;
    }
    const uint32_t k = next[2 * i + side];
    return k < n ? &active[k] : nullptr;
}

namespace {

bool Before(const ActiveEdge& a, const ActiveEdge& b) {
    return a.x < b.x ||
           (a.x == b.x && (a.xStep < b.xStep || (a.xStep == b.xStep && a.flags >> kEdgeOrderShift < b.flags >> kEdgeOrderShift)));
}

// The first index j in [lo, hi] with e before a[j], e being before a[hi] and the edges sorted:
// galloping back from hi, then halving what is left.
size_t FirstAfter(const ActiveEdge& e, const ActiveEdge* a, size_t lo, size_t hi) {
    size_t bottom = lo;  // every index below bottom keeps e after it
    for (size_t step = 1; hi > lo;) {
        const size_t probe = hi - lo <= step ? lo : hi - step;
        if (Before(e, a[probe])) {
            hi = probe;
            step *= 2;
        } else {
            bottom = probe + 1;
            break;
        }
    }
    while (bottom < hi) {
        const size_t mid = bottom + (hi - bottom) / 2;
        if (Before(e, a[mid])) hi = mid;
        else bottom = mid + 1;
    }
    return hi;
}

// The moves insertion would make before a row counts as one of many crossings.
size_t CrossingBudget(size_t n) { return 32 * n + 256; }

// Insertion over the row's array. Most crossings are with near neighbours, so an edge first
// steps back one place at a time; one that must go further finds its place by galloping back
// and moves the edges it passes in one block. Stops (false) once the edges passed exceed the
// budget, leaving the edges before *i sorted and the rest as they were.
bool InsertionSort(ActiveEdge* active, size_t n, size_t budget, size_t* i) {
    constexpr size_t kNear = 3;
    size_t moves = 0;
    for (*i = 1; *i < n; ++*i) {
        const size_t at = *i;
        const ActiveEdge e = active[at];
        if (!Before(e, active[at - 1])) continue;
        const size_t stop = at > kNear ? at - kNear : 0;
        size_t k = at;
        do {
            active[k] = active[k - 1];
            --k;
        } while (k > stop && Before(e, active[k - 1]));
        if (k == stop && k > 0 && Before(e, active[k - 1])) {
            const size_t hi = FirstAfter(e, active, 0, k - 1);
            std::memmove(active + hi + 1, active + hi, (k - hi) * sizeof(ActiveEdge));
            k = hi;
        }
        active[k] = e;
        moves += at - k;
        if (moves > budget) {
            ++*i;
            return false;
        }
    }
    return true;
}

// Merges the sorted runs [lo, mid) and [mid, hi) in place, the left one first on equals, and
// returns the moves insertion would have made (the pairs that change order). Only the parts
// that overlap move: the left run's head that sorts at or before the right run's first edge
// stays, and so does the right run's tail that sorts at or after the left run's last edge.
uint64_t MergeRuns(ActiveEdge* a, size_t lo, size_t mid, size_t hi, ActiveEdge* scratch) {
    if (!Before(a[mid], a[mid - 1])) return 0;
    // The first left edge that a[mid] goes before.
    const size_t first = FirstAfter(a[mid], a, lo, mid - 1);
    // One past the last right edge that goes before a[mid - 1], galloping on from mid.
    size_t end = mid + 1, top = hi;
    for (size_t step = 1; end < hi;) {
        const size_t probe = hi - end <= step ? hi - 1 : end + step - 1;
        if (Before(a[probe], a[mid - 1])) {
            end = probe + 1;
            step *= 2;
        } else {
            top = probe;
            break;
        }
    }
    while (end < top) {
        const size_t m = end + (top - end) / 2;
        if (Before(a[m], a[mid - 1])) end = m + 1;
        else top = m;
    }
    // The shorter overlapping part goes aside and the two are merged towards the other end,
    // so that the writes never overtake the reads.
    const size_t left = mid - first, right = end - mid;
    uint64_t moves = 0;
    if (right < left) {
        std::memcpy(scratch, a + mid, right * sizeof(ActiveEdge));
        size_t l = mid, r = right, out = end;
        while (r > 0 && l > first) {
            if (Before(scratch[r - 1], a[l - 1])) {
                a[--out] = a[--l];
                moves += r;
            } else {
                a[--out] = scratch[--r];
            }
        }
        while (r > 0) a[--out] = scratch[--r];
        return moves;
    }
    std::memcpy(scratch, a + first, left * sizeof(ActiveEdge));
    size_t l = 0, r = mid, out = first;
    while (l < left && r < end) {
        if (Before(a[r], scratch[l])) {
            a[out++] = a[r++];
            moves += left - l;
        } else {
            a[out++] = scratch[l++];
        }
    }
    while (l < left) a[out++] = scratch[l++];
    return moves;
}

// A stable merge sort for rows where many edges cross: runs of 8 by insertion, then merged in
// passes; runs already in order cost one comparison to merge. Returns insertion's moves.
uint64_t MergeSort(ActiveEdge* a, size_t n, ActiveEdge* scratch) {
    constexpr size_t kRun = 8;
    uint64_t moves = 0;
    for (size_t lo = 0; lo < n; lo += kRun) {
        const size_t hi = lo + kRun < n ? lo + kRun : n;
        for (size_t i = lo + 1; i < hi; ++i) {
            const ActiveEdge e = a[i];
            size_t k = i;
            while (k > lo && Before(e, a[k - 1])) {
                a[k] = a[k - 1];
                --k;
            }
            a[k] = e;
            moves += i - k;
        }
    }
    for (size_t width = kRun; width < n; width *= 2)
        for (size_t lo = 0; lo + width < n; lo += 2 * width)
            moves += MergeRuns(a, lo, lo + width, lo + 2 * width < n ? lo + 2 * width : n, scratch);
    return moves;
}

// Sorts edges that were sorted on the row above: by insertion while few cross, else (or when
// the row above was crowded) by the merge sort. The order is the same either way.
void SortRow(ActiveEdge* active, size_t n, ActiveEdge* scratch, bool* crowded) {
    const size_t budget = CrossingBudget(n);
    if (*crowded) {
        // Back to insertion once a row makes well under the budget's moves.
        *crowded = MergeSort(active, n, scratch) > budget / 4;
        return;
    }
    size_t done;
    if (InsertionSort(active, n, budget, &done)) return;
    *crowded = true;
    // The sorted head and the rest, sorted on its own, merged.
    MergeSort(active + done, n - done, scratch);
    if (done < n) MergeRuns(active, 0, done, n, scratch);
}

}  // namespace

void SortActive(ActiveEdge* active, size_t stepped, size_t n, ActiveEdge* scratch, bool* crowded) {
    SortRow(active, stepped, scratch, crowded);
    const size_t added = n - stepped;
    if (added == 0) return;
    ActiveEdge* fresh = active + stepped;
    MergeSort(fresh, added, scratch);
    if (stepped > 0) MergeRuns(active, 0, stepped, n, scratch);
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
