// The coverage sweeps: which samples of a sample row lie in the main face, in a bevel's band
// and in which quad of it. One sweep serves both the raster builders (which only count) and
// the bevel renderers (which shade every counted sample), so both meet exactly the same
// samples.
//
// A sample (column c, row j) belongs to the path's area when an odd number of outline edges
// lie at or left of it (x >> 12 <= c), and to a quad when an odd number of that quad's edges
// do: every bevel edge bounds the quads it names as its owners. The band is the union of the
// quads. The outer sweep counts band samples outside the area; the inner sweep counts band
// samples inside the area for the inner bevel and the area's other samples for the main face,
// so the two never share a sample. Where quads overlap (at corners, where offset edges turn
// back, in shapes thinner than the bevel) a sample belongs to the quad with the highest bevel
// value there, the one nearest its outline; ties go to the quad entered first on the row.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "geometry/outline.h"
#include "geometry/scan_edges.h"

enum class BevelSide { kOuter, kInner };

// round(a × b / c), halves away from zero, with a 64-bit product.
inline int64_t MulDivRound64(int64_t a, int64_t b, int64_t c) {
    int64_t p = a * b;
    return (p >= 0 ? p + c / 2 : p - c / 2) / c;
}
inline int32_t MulDivRound(int64_t a, int64_t b, int64_t c) { return int32_t(MulDivRound64(a, b, c)); }

// A bevel edge on the sweep's current row: what every row reads and steps kept together, so
// that stepping, sorting and walking a row run through one array instead of chasing each
// edge. The edge's value and angle are found from its first row when a quad opens on it:
// wrapping 32-bit sums give the same integers whether stepped row by row or multiplied out.
struct ActiveEdge {
    int32_t x;  // on the current row
    int32_t xStep;
    int32_t lastRow;
    uint32_t flags;
    BevelEdge* edge;

    int32_t ValueAt(int32_t row) const {
        return int32_t(uint32_t(edge->value) + uint32_t(row - edge->firstRow) * uint32_t(edge->valueStep));
    }
    int32_t AngleAt(int32_t row) const {
        return int32_t(uint32_t(edge->angle) + uint32_t(row - edge->firstRow) * uint32_t(edge->angleStep));
    }
};

// The step of a curve quad's angle per 4096 x units on one row, from the edge that opens the
// quad (at x with angle) to the edge that closes it (none: 0), turning the short way.
int64_t QuadAngleStep(int32_t leftX, int32_t leftAngle, const ActiveEdge* right, int32_t row);

// What the renderers learn of a run of counted samples that one quad wins: the quad and what
// its bevel value and angle on this row follow from, taken when the quad opened on the row.
// A quad is the same for every sample of the row, so the per-row parts (the angle step's
// division above all) are done once per row and not once per sample.
struct QuadRun {
    OutlineVertex* quad;  // the winning quad's outline vertex
    int32_t value;        // of the edge that opened the quad on this row
    int32_t x;            // of that edge
    int32_t gradient;     // the quad's distance gradient
    int32_t angle;        // of that edge
    int64_t angleStep;    // curve quads only

    // The bevel value at sample column c, 16.16: the opening edge's value plus the quad's
    // gradient over the distance.
    int32_t Value(int32_t column) const {
        return value + MulDivRound(int64_t(column) * 4096 - x + 4095, gradient, 4096);
    }
    // The direction across a curve quad at column c, 16.16, interpolated from the opening edge.
    int32_t Angle(int32_t column) const {
        const int64_t along = (int64_t(column) & 0xFFFFFF) * 4096 - x + 4095;
        return int32_t(int64_t(angle) + (1 << 26) + MulDivRound(along, angleStep, 4096));
    }
};

// Calls f(c, end, value, angle) for the stretches [c, end) of columns [from, to) of a run over
// which adding the gradient (and the angle step) per column gives Value() (and Angle(), only
// when asked, else 0) exactly, with their values at c. Adding gives the very same integers as
// long as the product rounded in Value() keeps its sign, which holds on either side of the
// column where the distance from the opening edge turns positive: the columns next to that
// turn start stretches of their own. Wrapping 32-bit sums match the conversions of the full
// computation.
template <class F>
inline void ForEachQuadStretch(const QuadRun& r, int32_t from, int32_t to, bool angles, F f) {
    const int64_t turn = ((int64_t(r.x) - 4095) >> 12) + 1;  // the first column ahead of the edge
    const int64_t cuts[3] = {turn - 1, turn, int64_t(to)};
    int32_t c = from;
    for (int64_t cut : cuts) {
        const int32_t end = cut < c ? c : cut > to ? to : int32_t(cut);
        if (c >= end) continue;
        f(c, end, uint32_t(r.Value(c)), angles ? uint32_t(r.Angle(c)) : 0u);
        c = end;
    }
}

// Calls f(column, value, angle) for columns [from, to) of a run, stepping along each stretch.
template <class F>
inline void ForEachQuadSample(const QuadRun& r, int32_t from, int32_t to, bool angles, F f) {
    const uint32_t valueStep = uint32_t(r.gradient), angleStep = uint32_t(r.angleStep);
    ForEachQuadStretch(r, from, to, angles, [&](int32_t c, int32_t end, uint32_t value, uint32_t angle) {
        for (;;) {
            f(c, int32_t(value), int32_t(angle));
            if (++c == end) break;
            value += valueStep;
            if (angles) angle += angleStep;
        }
    });
}

// The quads open on the sweep's current row, one slot each, kept packed (a closing quad's
// slot takes the last one's quad). A quad's slot is in its firstLink while it is open (and
// its open state in its secondLink), or, for a band that sweeps edges shared with other
// bands, in the band's own slots[] by segment number: k + 1 while open in slot k, else 0.
//
// From column `linear` on, a quad's value is a straight line: every column adds the gradient
// exactly, so the value at c is base + c × gradient in 64 bits. Where that line stays within
// 32 bits over the whole box it is the very integer Value() gives; such a quad is tame, and
// the winner among tame quads over a stretch of columns follows from comparing lines instead
// of every sample. The few quads whose line leaves 32 bits are wild and are taken sample by
// sample, as Value() wraps.
struct OpenQuads {
    QuadRun* run = nullptr;
    int64_t* base = nullptr;    // the line's value at column 0
    int64_t* slope = nullptr;   // the quad's gradient
    int32_t* linear = nullptr;  // the first column where the line holds, kWild, or kNoLine
    uint32_t* order = nullptr;  // the order quads opened in on the row: the earlier wins ties
    size_t count = 0;
    size_t wild = 0;
    uint32_t opened = 0;       // quads opened on the row so far
    int32_t lastLinear = 0;    // the latest first column of a line of a quad opened on the row
    uint32_t* slots = nullptr;  // by segment number, or none: the quads' links
    uint32_t slotBase = 0;      // the lowest segment number the band meets: slots[0]'s

    uint32_t& Mark(const OutlineVertex* q) const { return slots[q->segmentNumber - slotBase]; }
    size_t SlotOf(const OutlineVertex* q) const {
        return slots ? size_t(Mark(q)) - 1 : size_t(q->firstLink);
    }
    void SetSlot(OutlineVertex* q, size_t k) {
        if (slots) Mark(q) = uint32_t(k + 1);
        else q->firstLink = intptr_t(k);
    }

    void StartRow() {
        count = wild = 0;
        opened = 0;
        lastLinear = 0;
    }
    // Opens q with its run r in a box of `limit` sample columns.
    void Open(OutlineVertex* q, const QuadRun& r, int32_t limit);
    void Close(OutlineVertex* q);

    static constexpr int32_t kWild = INT32_MAX;
    static constexpr int32_t kNoLine = INT32_MAX - 1;  // alone when it opened
    // Sets slot k's line (or counts it wild).
    void SetLine(size_t k, int32_t limit);

    bool Tame(size_t k) const { return linear[k] != kWild; }
    int64_t LineAt(size_t k, int32_t c) const { return base[k] + int64_t(c) * slope[k]; }
    int32_t ValueAt(size_t k, int32_t c) const {
        return Tame(k) && c >= linear[k] ? int32_t(LineAt(k, c)) : run[k].Value(c);
    }
    bool Beats(size_t k, int64_t v, size_t w, int64_t best) const {
        return v > best || (v == best && order[k] < order[w]);
    }
    // The winning slot at column c, every quad valued as Value() values it.
    size_t WinnerAt(int32_t c) const;
    // The winning slot at column c where every open quad is tame and on its line.
    size_t LineWinnerAt(int32_t c) const;
    // The first column after c, at most `to`, where a quad beats w, the winner at c, when every
    // open quad is tame and on its line from c on.
    int32_t NextChange(size_t w, int32_t c, int32_t to) const;
};

// Calls run(from, to, slot) for the runs of columns [from, to) that one open quad wins, with
// the highest value, the first opened on a tie; at least two quads are open.
template <class F>
inline void ForEachWinnerRun(const OpenQuads& open, int32_t from, int32_t to, F run) {
    size_t winner = SIZE_MAX;
    int32_t start = from;
    auto put = [&](int32_t c, size_t w) {
        if (w == winner) return;
        if (winner != SIZE_MAX) run(start, c, winner);
        winner = w;
        start = c;
    };
    int32_t c = from;
    // Columns where a quad opened on this row is not yet on its line (at most the column of
    // its opening edge), and every column while a wild quad is open, go sample by sample.
    const int32_t lined = open.wild ? to : open.lastLinear < to ? open.lastLinear : to;
    for (; c < lined; ++c) put(c, open.WinnerAt(c));
    if (c < to) {
        // A quad that wins both ends of a stretch of lines wins every column between.
        size_t w = open.LineWinnerAt(c);
        put(c, w);
        if (to - c > 1 && open.LineWinnerAt(to - 1) != w)
            for (;;) {
                c = open.NextChange(w, c, to);
                if (c >= to) break;
                w = open.LineWinnerAt(c);
                put(c, w);
            }
    }
    run(start, to, winner);
}

// Working arrays of one sweep, from the buffer suite.
struct SweepArrays {
    ActiveEdge* active = nullptr;
    ActiveEdge* scratch = nullptr;  // room for the merge sort of a row with many crossings
    OpenQuads open;
    uint32_t* next = nullptr;  // per active edge and owner (top, bottom): the owner's next edge
    void* openBlock = nullptr;
    size_t capacity = 0;
    // For a sweep over sample rows 0 .. rows - 1. False: -108.
    bool Allocate(BevelEdge* edges, int32_t rows, bool withOpenList);
    // For `capacity` edges on a row at most; with `segments` > 0 (the highest segment number
    // of the owners plus one), the open quads' slots by segment number, cleared. False: -108.
    bool AllocateFor(size_t capacity, bool withOpenList, size_t segments);
    void Release();
};
// For every active edge i of a row and each of its owners, the position of the first edge
// after i that bounds the same quad, n for none, in next[2 i] (top owner) and next[2 i + 1]
// (bottom owner). The owners' firstLinks (or slots[] by segment number) are used on the way.
void FindNextEdges(const ActiveEdge* active, size_t n, uint32_t* next, uint32_t* slots = nullptr,
                   uint32_t slotBase = 0);
// The first edge after position i of a row that bounds q, the owner of edge i on `side` (0 top,
// 1 bottom), or none: looked for near i, else found for the whole row at once.
struct NextEdges {
    uint32_t* next;
    bool found;  // next[] holds the row's next edges
    const ActiveEdge* Of(const ActiveEdge* active, size_t n, size_t i, size_t side, const OutlineVertex* q,
                         OpenQuads& open);
};
// Sorts a row's active edges by x, then x step, then the order bits of their flags, keeping
// the order of equals, as inserting them one by one would. The edges before `stepped` were
// sorted on the row above and have been stepped since; those from `stepped` to n have just
// entered and are sorted apart and merged in, so that they don't each walk past half the row.
// Rows where few edges cross are sorted by insertion, rows where many do by a merge sort;
// *crowded says on entry that the row above was one of many crossings and on return whether
// this one was, so that a run of such rows goes straight to the merge sort.
void SortActive(ActiveEdge* active, size_t stepped, size_t n, ActiveEdge* scratch, bool* crowded);

// The sweep over sample rows 0 .. 4 × rows - 1 of a box of `columns` pixels. The edges must
// be sorted by first row and shifted into the box. The edges are left as they were; the links
// of their owners are used for the sweep.
//
// The visitor provides:
//   static constexpr bool kSamples;  // Run() for every run of counted samples, else Band()
//   static constexpr bool kAngles;   // with kSamples: prepare the angles of curve quads
//   void Band(int32_t row, int32_t from, int32_t to);       // counted columns [from, to)
//   void Run(int32_t row, int32_t from, int32_t to, const QuadRun& q);  // q wins [from, to)
//   void Face(int32_t row, int32_t from, int32_t to);       // inner: area outside every quad
//   void Gap(int32_t row, int32_t from, int32_t to);        // optional, outer: outside the
//                                                           // area and every quad, to the
//                                                           // row's ends
//   void Covered(int32_t row, int32_t from, int32_t to, const OpenQuads& open);
//                          // optional, with kSamples: counted columns with the quads open
//                          // there, in place of Run()
//   bool EndRow(int32_t row);                               // false stops the sweep
// Returns false when the working arrays can't be allocated (-108) or the visitor stopped it.
//
// SweepBevelWith() takes arrays allocated for the same edges (and the visitor's kSamples) by
// the caller and leaves them allocated: a band's sweep then needs nothing from the host.
//
// SweepBevelRows() sweeps only sample rows [first, end) of such a box: `carried` holds, in
// list order, the edges that start above `first` and reach it, and `pending` is the first edge
// of the list that starts at or below it. A visitor without kSamples may keep the quads'
// per-row state itself (so that bands of one bevel sweep side by side without sharing the
// quads' links):
//   bool Toggle(const OutlineVertex* q);  // flips q's state on this row: true when now open
//   void Clear(const OutlineVertex* q);   // q closed, at the end of a row
// Rows [first, end) are then swept exactly as the whole sweep sweeps them: the carried edges
// reach `first` by the same wrapping product the whole sweep steps by, and edges of the same
// x and step keep list order.
template <class Visitor>
bool SweepBevelRows(BevelEdge* const* carried, size_t carriedCount, BevelEdge* pending, int32_t first,
                    int32_t end, int32_t columns, BevelSide side, Visitor& visitor, SweepArrays& arrays) {
    ActiveEdge* act = arrays.active;
    OpenQuads& open = arrays.open;

    const int32_t limit = 8 * columns;
    const bool inner = side == BevelSide::kInner;
    constexpr bool kGaps = requires { visitor.Gap(int32_t(), int32_t(), int32_t()); };
    constexpr bool kCovers = requires { visitor.Covered(int32_t(), int32_t(), int32_t(), open); };
    constexpr bool kOwnStates = !Visitor::kSamples && requires(const OutlineVertex* q) {
        visitor.Toggle(q);
        visitor.Clear(q);
    };
    // A sampled sweep with slots by segment number keeps the quads' links untouched.
    const bool bySegment = Visitor::kSamples && open.slots != nullptr;
    size_t n = 0;
    bool crowded = false;
    bool ok = true;
    for (int32_t j = first; ok && j < end; ++j) {
        for (size_t i = 0; i < n; ++i) act[i].x += act[i].xStep;
        const size_t stepped = n;
        if (j == first)
            for (size_t k = 0; k < carriedCount; ++k) {
                BevelEdge* e = carried[k];
                if (e->lastRow < j) continue;
                const int32_t x = e->firstRow < j ? int32_t(e->x + int64_t(j - e->firstRow) * e->xStep) : e->x;
                act[n++] = ActiveEdge{x, e->xStep, e->lastRow, e->flags, e};
            }
        while (pending && pending->firstRow <= j) {
            BevelEdge* e = pending;
            pending = pending->next;
            if (e->lastRow < j) continue;
            // One that starts above the box is brought to the first row.
            const int32_t x = e->firstRow < j ? int32_t(e->x + int64_t(j - e->firstRow) * e->xStep) : e->x;
            act[n++] = ActiveEdge{x, e->xStep, e->lastRow, e->flags, e};
        }
        SortActive(act, stepped, n, arrays.scratch, &crowded);

        bool inside = false;
        int32_t cover = 0;
        int32_t from = 0;
        NextEdges nexts{arrays.next, false};
        if constexpr (Visitor::kSamples) {
            open.StartRow();
        }
        auto emit = [&](int32_t a, int32_t b) {
            if (a < 0) a = 0;
            if (b > limit) b = limit;
            if (a >= b) return;
            if (inner ? !inside : (inside || cover == 0)) {
                if constexpr (kGaps)
                    if (!inner && !inside) visitor.Gap(j, a, b);
                return;
            }
            if (cover == 0) {
                visitor.Face(j, a, b);
                return;
            }
            if constexpr (Visitor::kSamples) {
                if constexpr (kCovers) {
                    visitor.Covered(j, a, b, open);
                    return;
                }
                if (open.count == 1) {
                    visitor.Run(j, a, b, open.run[0]);
                    return;
                }
                // Overlapping quads: the highest value wins each sample, the first opened on
                // a tie; runs of one winner go out together.
                ForEachWinnerRun(open, a, b, [&](int32_t s, int32_t t, size_t w) { visitor.Run(j, s, t, open.run[w]); });
            } else {
                visitor.Band(j, a, b);
            }
        };
        auto toggle = [&](OutlineVertex* q, const ActiveEdge& e, size_t i, size_t side) {
            if (!q) return;
            if constexpr (kOwnStates) {
                cover += visitor.Toggle(q) ? 1 : -1;
                return;
            }
            if (bySegment ? open.Mark(q) != 0 : q->secondLink != 0) {
                if (!bySegment) q->secondLink = 0;
                --cover;
                if constexpr (Visitor::kSamples) open.Close(q);
            } else {
                if (!bySegment) q->secondLink = reinterpret_cast<intptr_t>(e.edge);
                ++cover;
                if constexpr (Visitor::kSamples) {
                    QuadRun r{q, e.ValueAt(j), e.x, q->distanceGradient, e.AngleAt(j), 0};
                    if constexpr (Visitor::kAngles)
                        if (q->flags & kOutlineCurve)
                            r.angleStep = QuadAngleStep(e.x, r.angle, nexts.Of(act, n, i, side, q, open), j);
                    open.Open(q, r, limit);
                }
            }
        };
        for (size_t i = 0; i < n; ++i) {
            // The edges and their owners lie all over memory, and a crowded row outgrows the
            // caches: ask for them a few edges ahead (the edge first, then its owners).
            if (i + 16 < n) __builtin_prefetch(act[i + 16].edge);
            if (i + 8 < n) {
                const BevelEdge* ahead = act[i + 8].edge;
                __builtin_prefetch(ahead->topOwner);
                __builtin_prefetch(ahead->bottomOwner);
            }
            const ActiveEdge& a = act[i];
            int32_t column = SampleColumn(a.x);
            // A row starts outside the area and every quad: only gaps lie before its first edge.
            if ((i > 0 || kGaps) && column > from) emit(from, column);
            from = column;
            if (a.flags & kOutlineEdge) inside = !inside;
            const BevelEdge* e = a.edge;
            if (e->topOwner != e->bottomOwner) {
                toggle(e->topOwner, a, i, 0);
                toggle(e->bottomOwner, a, i, 1);
            }
        }
        if constexpr (kGaps) emit(from, limit);
        if (cover != 0)  // a quad that didn't close on this row must not leak into the next
            for (size_t i = 0; i < n; ++i) {
                const BevelEdge* e = act[i].edge;
                if constexpr (kOwnStates) {
                    if (e->topOwner) visitor.Clear(e->topOwner);
                    if (e->bottomOwner) visitor.Clear(e->bottomOwner);
                } else if (bySegment) {
                    if (e->topOwner) open.Mark(e->topOwner) = 0;
                    if (e->bottomOwner) open.Mark(e->bottomOwner) = 0;
                } else {
                    if (e->topOwner) e->topOwner->secondLink = 0;
                    if (e->bottomOwner) e->bottomOwner->secondLink = 0;
                }
            }

        size_t kept = 0;
        for (size_t i = 0; i < n; ++i)
            if (act[i].lastRow != j) act[kept++] = act[i];
        n = kept;
        ok = visitor.EndRow(j);
    }
    return ok;
}

template <class Visitor>
bool SweepBevelWith(BevelEdge* edges, int32_t rows, int32_t columns, BevelSide side,
                    Visitor& visitor, SweepArrays& arrays) {
    return SweepBevelRows(nullptr, 0, edges, 0, 4 * rows, columns, side, visitor, arrays);
}

template <class Visitor>
bool SweepBevel(BevelEdge* edges, int32_t rows, int32_t columns, BevelSide side,
                Visitor& visitor) {
    SweepArrays arrays;
    if (!arrays.Allocate(edges, 4 * rows, Visitor::kSamples)) return false;
    const bool ok = SweepBevelWith(edges, rows, columns, side, visitor, arrays);
    arrays.Release();
    return ok;
}

// Where the bands of a sweep's rows take their edges from. One pass over a list sorted by
// first row counts, for every sample row, the edges on it and those that join on it; a band
// from sample row f on then takes the edges that start above f and reach it (it carries them
// in, in list order) and the list from the first edge that starts at or below f.
template <class Edge>
struct EdgeRows {
    int32_t rows = 0;
    int32_t* active = nullptr;    // per sample row, the edges on it
    int32_t* entering = nullptr;  // per sample row, the edges that join on it
    // False on memory failure (-108); *taken is cleared, with nothing kept, when an edge fails
    // take(e) or the list is out of first-row order.
    template <class Take>
    bool Count(const Edge* edges, int32_t sampleRows, Take take, bool* taken) {
        rows = sampleRows;
        active = AllocateArray<int32_t>(2 * (size_t(rows) + 1));
        if (!active) return false;
        entering = active + rows + 1;
        memset(active, 0, sizeof(int32_t) * 2 * (size_t(rows) + 1));
        for (const Edge* e = edges; e; e = e->next) {
            if ((e->next && e->next->firstRow < e->firstRow) || !take(e)) {
                *taken = false;
                Release();
                return true;
            }
            Add(e, rows, active, entering);
        }
        Sum();
        return true;
    }
    // Counts e's rows into changes of the counts per row (active) and its joining (entering),
    // arrays of rows + 1; Sum() makes the changes counts.
    static void Add(const Edge* e, int32_t rows, int32_t* active, int32_t* entering) {
        const int32_t first = e->firstRow > 0 ? e->firstRow : 0;
        const int32_t last = e->lastRow < rows ? e->lastRow : rows - 1;
        if (last < first) return;
        ++active[first];
        --active[last + 1];
        ++entering[first];
    }
    void Sum() {
        for (int32_t r = 1; r < rows; ++r) active[r] += active[r - 1];
    }
    void Release() {
        Dispose(active);
        entering = nullptr;
    }
    // The edges a band from sample row f carries in.
    size_t Carried(int32_t f) const { return f > 0 && f < rows ? size_t(active[f] - entering[f]) : 0; }
    // The most edges on one of sample rows [f, end).
    size_t Most(int32_t f, int32_t end) const {
        size_t most = 0;
        for (int32_t r = f; r < end && r < rows; ++r)
            if (size_t(active[r]) > most) most = size_t(active[r]);
        return most;
    }
};

template <class Edge>
struct BandEdges {
    int32_t first;   // sample row
    Edge** carried;  // room for EdgeRows::Carried(first)
    size_t carriedCount;
    Edge* pending;
};
// Fills bands[0 .. count) in, their first rows rising from bands[0].first = 0 and their
// carried arrays with room for what they carry; the list as counted. meet(e, k) is called for
// every band k that sweeps e, the one it starts in and those it is carried into.
template <class Edge, class Meet>
void FindBandEdges(Edge* edges, const EdgeRows<Edge>& rows, BandEdges<Edge>* bands, int count, Meet meet) {
    for (int k = 0; k < count; ++k) {
        bands[k].carriedCount = 0;
        bands[k].pending = k ? nullptr : edges;
    }
    int waiting = 1;  // the first band whose first own edge is not yet known
    for (Edge* e = edges; e; e = e->next) {
        while (waiting < count && e->firstRow >= bands[waiting].first) bands[waiting++].pending = e;
        meet(static_cast<const Edge*>(e), waiting - 1);
        // The bands after it start below e's first row: e reaches those that start by its last.
        for (int k = waiting; k < count && bands[k].first <= e->lastRow; ++k)
            if (bands[k].carriedCount < rows.Carried(bands[k].first)) {
                bands[k].carried[bands[k].carriedCount++] = e;
                meet(static_cast<const Edge*>(e), k);
            }
    }
}
// The same for bands whose first rows alone are set: their carried arrays are cut from one
// block, *block (the caller disposes of it). False when the block can't be had (-108).
template <class Edge, class Meet>
bool TakeBandEdges(Edge* edges, const EdgeRows<Edge>& rows, BandEdges<Edge>* bands, int count, Edge*** block,
                   Meet meet) {
    size_t total = 0;
    for (int k = 0; k < count; ++k) total += rows.Carried(bands[k].first);
    *block = AllocateArray<Edge*>(total ? total : 1);
    if (!*block) return false;
    for (int k = 0, at = 0; k < count; ++k) {
        bands[k].carried = *block + at;
        at += int(rows.Carried(bands[k].first));
    }
    FindBandEdges(edges, rows, bands, count, meet);
    return true;
}
template <class Edge>
bool TakeBandEdges(Edge* edges, const EdgeRows<Edge>& rows, BandEdges<Edge>* bands, int count, Edge*** block) {
    return TakeBandEdges(edges, rows, bands, count, block, [](const Edge*, int) {});
}

// Sorts the face sweep's active edges by x, then x step.
struct ActiveFaceEdge {
    int32_t x;
    int32_t xStep;
    int32_t lastRow;
};
void SortFaceEdges(ActiveFaceEdge* active, size_t n);
// Merges the sorted edges more[0 .. m) into the sorted active[0 .. n), which has room for them.
void MergeFaceEdges(ActiveFaceEdge* active, size_t n, const ActiveFaceEdge* more, size_t m);

// Even-odd coverage of face edges over sample rows 0 .. 4 × rows - 1 of a box of `columns`
// pixels: the columns between the first and second active edge, the third and fourth, and so
// on. The edges must be sorted by first row and shifted into the box; they are read, not
// changed. The visitor provides
//   void Face(int32_t row, int32_t from, int32_t to);  // covered columns [from, to)
//   bool EndRow(int32_t row);                          // after every row; false stops
// Returns false when the working arrays can't be allocated (-108) or the visitor stopped it.
//
// The active edges are kept by value, side by side, so a row's stepping, sorting and pairing
// stay within a few cache lines. From one row to the next the edges already active change
// their order only where they cross; the edges that join are sorted on their own and merged
// in, rather than each walked through all the others.
// SweepFaceRange() sweeps sample rows [first, end) only, with working arrays of the caller
// that hold the most edges active on one of those rows: `carried` holds the edges that start
// above `first` and reach it, `pending` is the first edge of the list that starts at or below
// it. The rows come out as those of the whole sweep (an edge from above reaches `first` by the
// product that stepping adds up; the pairs read only x).
template <class Visitor>
bool SweepFaceRange(const FaceEdge* const* carried, size_t carriedCount, const FaceEdge* pending,
                    int32_t first, int32_t end, int32_t columns, Visitor& visitor, ActiveFaceEdge* act,
                    ActiveFaceEdge* joining) {
    const int32_t limit = 8 * columns;
    size_t n = 0;
    bool ok = true;
    for (int32_t j = first; ok && j < end; ++j) {
        // Edges that ended on the row before go; the others step onto this row.
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            ActiveFaceEdge e = act[i];
            if (e.lastRow < j) continue;
            e.x += e.xStep;
            act[kept++] = e;
        }
        n = kept;
        SortFaceEdges(act, n);
        size_t joined = 0;
        auto join = [&](const FaceEdge* e) {
            if (e->lastRow < j) return;
            int32_t x = e->x;
            if (e->firstRow < j) x = int32_t(x + int64_t(j - e->firstRow) * e->xStep);
            joining[joined++] = ActiveFaceEdge{x, e->xStep, e->lastRow};
        };
        if (j == first)
            for (size_t k = 0; k < carriedCount; ++k) join(carried[k]);
        while (pending && pending->firstRow <= j) {
            join(pending);
            pending = pending->next;
        }
        if (joined) {
            SortFaceEdges(joining, joined);
            MergeFaceEdges(act, n, joining, joined);
            n += joined;
        }
        for (size_t i = 0; i + 1 < n; i += 2) {
            int32_t a = SampleColumn(act[i].x), b = SampleColumn(act[i + 1].x);
            if (a < 0) a = 0;
            if (b > limit) b = limit;
            if (a < b) visitor.Face(j, a, b);
        }
        ok = visitor.EndRow(j);
    }
    return ok;
}

template <class Visitor>
bool SweepFaceRows(const FaceEdge* edges, int32_t rows, int32_t columns, Visitor& visitor) {
    size_t capacity = 0;
    for (const FaceEdge* e = edges; e; e = e->next) ++capacity;
    if (capacity == 0) capacity = 1;
    ActiveFaceEdge* act = AllocateArray<ActiveFaceEdge>(capacity);
    if (!act) return false;
    ActiveFaceEdge* joining = AllocateArray<ActiveFaceEdge>(capacity);
    if (!joining) {
        Dispose(act);
        return false;
    }
    const bool ok = SweepFaceRange(nullptr, 0, edges, 0, 4 * rows, columns, visitor, act, joining);
    Dispose(act);
    Dispose(joining);
    return ok;
}
