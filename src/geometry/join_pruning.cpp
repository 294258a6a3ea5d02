#include "geometry/join_pruning.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/memory.h"
#include "geometry/coverage_sweep.h"
#include "geometry/offset.h"

JoinPruning gJoinPruning = JoinPruning::kWhereItPays;

namespace {

// Cells of 8 sample rows by 16 sample columns, two pixels square: fine enough that the values
// inside one change little, coarse enough that a triangle meets only a few.
constexpr int kCellRowBits = 3;
constexpr int kCellColumnBits = 4;
constexpr int32_t kNoOutside = INT32_MAX;  // no sample of the cell lies outside the area
constexpr int32_t kBare = INT32_MIN;       // one that does lies in no quad

// A round-join triangle: the quad of a vertex inserted by a round join, from its corner (value
// 255) to two neighbouring arc points (value 0), closed by its own side and offset edges and
// the next arc point's side edge. Its vertex is the one that carries its number (below). It
// is left out of block of rows firstBlock + k where bit k of out is set: a triangle spans at
// most a bevel size of rows, and one of a bevel over 64 blocks (128 pixels) is kept on the
// blocks beyond.
struct Join {
    uint32_t edges[3];  // positions in the edge array
    int32_t firstBlock;
    uint32_t out[2];    // the 64 bits, low word first
    uint8_t count;
    uint8_t sides;  // bit 2k: the quad is edge k's top owner, bit 2k + 1: its bottom owner
    bool ok;

    bool Out(int32_t block) const {
        const int64_t k = int64_t(block) - firstBlock;
        return k >= 0 && k < 64 && (out[k >> 5] >> (k & 31) & 1);
    }
};

// Whether v's quad is a round-join triangle of the shape above: the edges made for it are
// then exactly those three (each row that crosses it crosses two), and its values lie on the
// plane of its corners.
bool IsJoinTriangle(const OutlineVertex* v, double d) {
    if ((v->flags & 0xF0000000u) != (kRoundJoinVertex & 0xF0000000u)) return false;
    const OutlineVertex* n = v->next;
    if (v->flags & (kInvertedEdge | kEndsAtPlain | kNextFromPlain)) return false;
    // n's side edge closes the triangle with v as its other owner.
    if (n->flags & (kInvertedEdge | kCheckOwnEdge)) return false;
    if (n->x != v->x || n->y != v->y) return false;
    const double reach = 2 * d + 2;
    for (double c : {v->offsetX - v->x, v->offsetY - v->y, n->offsetX - v->x, n->offsetY - v->y})
        if (!(std::fabs(c) <= reach)) return false;
    return std::fabs(v->x) < 30000 && std::fabs(v->y) < 30000;
}

// Linear probing over the edges' lines: x on row r is x0 + r × step in wrapping 32-bit sums,
// so two edges meet on a row with equal x and step exactly when they share (step, x0). Slots
// keep 32 bits of a line's hash, not the line: two lines that agree in them count as one,
// which can only keep a triangle whole that could have gone.
class LineTable {
public:
    ~LineTable() {
        Dispose(keys_);
        Dispose(counts_);
    }
    static uint64_t Key(const BevelEdge* e) {
        const uint32_t origin = uint32_t(e->x) - uint32_t(e->firstRow) * uint32_t(e->xStep);
        return uint64_t(uint32_t(e->xStep)) << 32 | origin;
    }
    bool Build(BevelEdge* const* edges, size_t n) {
        size_t size = 1024;
        while (size < n + n / 2) size *= 2;
        mask_ = size - 1;
        keys_ = AllocateArray<uint32_t>(size);
        counts_ = keys_ ? AllocateArray<uint8_t>(size) : nullptr;
        if (!counts_) return false;
        std::fill(counts_, counts_ + size, uint8_t(0));
        for (size_t i = 0; i < n; ++i) {
            const uint64_t hash = Key(edges[i]) * 0x9E3779B97F4A7C15ull;
            size_t at = Slot(hash);
            if (counts_[at] == 0) keys_[at] = uint32_t(hash >> 32);
            if (counts_[at] < 2) ++counts_[at];
        }
        return true;
    }
    bool Unique(const BevelEdge* e) const { return counts_[Slot(Key(e) * 0x9E3779B97F4A7C15ull)] == 1; }

private:
    size_t Slot(uint64_t hash) const {
        size_t at = size_t(hash >> 8) & mask_;
        while (counts_[at] != 0 && keys_[at] != uint32_t(hash >> 32)) at = (at + 1) & mask_;
        return at;
    }
    uint32_t* keys_ = nullptr;
    uint8_t* counts_ = nullptr;
    size_t mask_ = 0;
};

int32_t ColumnAt(const BevelEdge* e, int32_t row) {
    return SampleColumn(int32_t(e->x + int64_t(row - e->firstRow) * e->xStep));
}

// The cells with a sample outside the area and every other quad, from a sweep of the quads
// that are no join triangles: enough where only coverage counts.
struct BareCells {
    static constexpr bool kSamples = false;
    static constexpr bool kAngles = false;
    int32_t* cells;
    int32_t across;

    void Band(int32_t, int32_t, int32_t) {}
    void Face(int32_t, int32_t, int32_t) {}
    bool EndRow(int32_t) { return true; }
    void Gap(int32_t row, int32_t from, int32_t to) {
        int32_t* line = cells + size_t(row >> kCellRowBits) * size_t(across);
        for (int32_t k = from >> kCellColumnBits; k <= (to - 1) >> kCellColumnBits; ++k) line[k] = kBare;
    }
};

// A bound below the value of the winning quad at every sample outside the area, per cell,
// from a sweep of the quads that are no join triangles: over a stretch of columns the winner
// is at least as high as the lowest value of any one open quad.
struct LowestWinner : BareCells {
    static constexpr bool kSamples = true;
    void Run(int32_t, int32_t, int32_t, const QuadRun&) {}
    void Covered(int32_t row, int32_t from, int32_t to, const OpenQuads& open) {
        int32_t* line = cells + size_t(row >> kCellRowBits) * size_t(across);
        for (int32_t k = from >> kCellColumnBits; k <= (to - 1) >> kCellColumnBits; ++k) {
            const int32_t a = std::max(from, k << kCellColumnBits);
            const int32_t b = std::min(to, (k + 1) << kCellColumnBits);
            int32_t low = INT32_MIN;
            for (size_t q = 0; q < open.count; ++q) low = std::max(low, Lowest(open.run[q], a, b));
            if (low < line[k]) line[k] = low;
        }
    }
    // Value() is monotonic in the column while its 32-bit sum doesn't wrap: the lower end
    // then holds the lowest value; else every column is looked at.
    static int32_t Lowest(const QuadRun& q, int32_t a, int32_t b) {
        auto wide = [&](int32_t c) {
            return int64_t(q.value) + MulDivRound64(int64_t(c) * 4096 - q.x + 4095, q.gradient, 4096);
        };
        const int64_t va = wide(a), vb = wide(b - 1);
        if (va >= INT32_MIN && va <= INT32_MAX && vb >= INT32_MIN && vb <= INT32_MAX)
            return int32_t(std::min(va, vb));
        int32_t low = INT32_MAX;
        for (int32_t c = a; c < b; ++c) low = std::min(low, q.Value(c));
        return low;
    }
};

// The triangle's value as a plane over sample columns c and rows j, 16.16, and how far the
// sweep's value may lie from it.
struct Plane {
    double a, b, k, margin;
    double At(double c, double j) const { return a * c + b * j + k; }
};

bool JoinPlane(const OutlineVertex* v, const PixelRect& box, Plane* p) {
    const OutlineVertex* n = v->next;
    // Sample c of the box lies at x = left + (c + 0.5) / 8, row j at y = top + (j + 0.5) / 4.
    auto column = [&](double x) { return 8 * (x - box.left) - 0.5; };
    auto row = [&](double y) { return 4 * (y - box.top) - 0.5; };
    const double gc = column(v->x), gj = row(v->y);
    const double uc = column(v->offsetX) - gc, uj = row(v->offsetY) - gj;
    const double wc = column(n->offsetX) - gc, wj = row(n->offsetY) - gj;
    const double det = uc * wj - uj * wc;
    if (!(std::fabs(det) > 1.0)) return false;
    const double top = double(kOutlineValue);
    p->a = top * (uj - wj) / det;
    p->b = top * (wc - uc) / det;
    p->k = top - p->a * gc - p->b * gj;
    // The sweep steps the value across a row by the quad's gradient, made from the same plane.
    if (!(std::fabs(p->a - v->distanceGradient) <= 4)) return false;
    // Height of the triangle over its arc chord, in pixels: the plane's steepness is 255 over it.
    const double ox = v->offsetX - v->x, oy = v->offsetY - v->y;
    const double sx = n->offsetX - v->x, sy = n->offsetY - v->y;
    const double chord = std::hypot(sx - ox, sy - oy);
    const double height = std::fabs(ox * sy - oy * sx) / chord;
    if (!(height >= 0.25)) return false;
    // Rounding, 16.16 units, every term at least twice its bound: an edge's value and x are
    // stepped over at most `rows` rows, each step truncated (a unit of value, and a 32768th of
    // a pixel of x, which is 255 × 2 / height units of value, per row); its ends lie within a
    // 4096th of a pixel of the points; the gradient is within 4 of the plane's over at most
    // `columns` columns; the products are rounded once.
    const double rows = 4 * (std::max({0.0, oy, sy}) - std::min({0.0, oy, sy})) + 4;
    const double columns = 8 * (std::max({0.0, ox, sx}) - std::min({0.0, ox, sx})) + 16;
    p->margin = 4 * (rows + 2) + 1100 * (rows + 2) / height + 20000 / height + 8 * columns + 1024;
    return true;
}

// Marks the blocks of rows where the join's triangle can't decide a sample.
void FindPrunedRows(const OutlineVertex* quad, Join& join, BevelEdge* const* all, const int32_t* cells,
                    int32_t across, const PixelRect& box, bool values) {
    Plane plane{};
    if (values && !JoinPlane(quad, box, &plane)) return;
    const int32_t rows = 4 * box.height, limit = 8 * box.width;
    int32_t first = INT32_MAX, last = INT32_MIN;
    for (int k = 0; k < join.count; ++k) {
        first = std::min(first, all[join.edges[k]]->firstRow);
        last = std::max(last, all[join.edges[k]]->lastRow);
    }
    first = std::max(first, 0);
    last = std::min(last, rows - 1);
    join.firstBlock = first >> kCellRowBits;
    const int32_t lastBlock = std::min(last >> kCellRowBits, join.firstBlock + 63);
    for (int32_t block = join.firstBlock; first <= last && block <= lastBlock; ++block) {
        const int32_t r0 = std::max(first, block << kCellRowBits);
        const int32_t r1 = std::min(last, (block << kCellRowBits) + (1 << kCellRowBits) - 1);
        // A row's samples of the triangle lie from its left edge's column to before its right
        // edge's; the edges are straight, so their ends within the block bound them.
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        bool any = false;
        for (int k = 0; k < join.count; ++k) {
            const BevelEdge* e = all[join.edges[k]];
            const int32_t a = std::max(r0, e->firstRow), z = std::min(r1, e->lastRow);
            if (a > z) continue;
            any = true;
            for (int32_t r : {a, z}) {
                const int32_t c = ColumnAt(e, r);
                lo = std::min(lo, c);
                hi = std::max(hi, c);
            }
        }
        // No edge on these rows, or none apart: no sample.
        if (any) {
            lo = std::max(lo, 0);
            hi = std::min(hi, limit) - 1;
        }
        bool decides = false;
        for (int32_t k = lo >> kCellColumnBits; any && lo <= hi && k <= hi >> kCellColumnBits && !decides; ++k) {
            const int32_t cell = cells[size_t(block) * size_t(across) + size_t(k)];
            if (!values) {
                decides = cell == kBare;
                continue;
            }
            const int32_t c0 = std::max(lo, k << kCellColumnBits);
            const int32_t c1 = std::min(hi, (k << kCellColumnBits) + (1 << kCellColumnBits) - 1);
            const double highest = std::max({plane.At(c0, r0), plane.At(c1, r0), plane.At(c0, r1), plane.At(c1, r1)});
            decides = !(highest + plane.margin < double(cell));
        }
        if (decides) continue;
        const int32_t k = block - join.firstBlock;
        join.out[k >> 5] |= 1u << (k & 31);
    }
}

// The piece of e over rows [first, last] with the given owners, in e itself or a new record.
BevelEdge* Piece(const BevelEdge& whole, BevelEdge* record, int32_t first, int32_t last, OutlineVertex* top,
                 OutlineVertex* bottom) {
    const BevelEdge* e = &whole;
    BevelEdge* p = record ? record : TakeRecord<BevelEdge>(gScanEdgePool);
    if (!p) return nullptr;
    const uint32_t rows = uint32_t(first - e->firstRow);
    p->x = int32_t(e->x + int64_t(first - e->firstRow) * e->xStep);
    p->value = int32_t(uint32_t(e->value) + rows * uint32_t(e->valueStep));
    p->angle = int32_t(uint32_t(e->angle) + rows * uint32_t(e->angleStep));
    p->xStep = e->xStep;
    p->valueStep = e->valueStep;
    p->angleStep = e->angleStep;
    p->firstRow = first;
    p->lastRow = last;
    p->flags = (e->flags & ~(kNoTopOwner | kNoBottomOwner)) | (top ? 0 : kNoTopOwner) | (bottom ? 0 : kNoBottomOwner);
    p->topOwner = top;
    p->bottomOwner = bottom;
    p->next = nullptr;
    return p;
}

class Pruner {
public:
    Pruner(OutlineContour* set, const PixelRect& box, double d, BevelUse use)
        : set_(set), box_(box), d_(d), values_(use == BevelUse::kSamples) {}
    ~Pruner() {
        Dispose(all_);
        Dispose(joins_);
        Dispose(cells_);
    }

    bool Run(BevelEdge** edges) {
        for (BevelEdge* e = *edges; e; e = e->next) ++n_;
        if (n_ == 0 || box_.width <= 0 || box_.height <= 0) return true;
        all_ = AllocateArray<BevelEdge*>(n_);
        if (!all_) return false;
        size_t i = 0;
        for (BevelEdge* e = *edges; e; e = e->next) all_[i++] = e;
        Label();
        if (!Worthwhile()) {
            Unlabel();
            return true;
        }
        if (!FindJoins()) return false;
        bool ok = SweepOthers() && Mark();
        ok = ok && Rebuild(edges);
        Unlabel();
        return ok;
    }

private:
    // The join triangles among the edges' owners, numbered in their firstLink (k + 1; -1 for
    // the other owners), each with its edges.
    // Numbers the join triangles in their firstLink (k + 1), every other vertex -1. Every owner
    // of an edge is a vertex of the set's rings.
    void Label() {
        joinCount_ = 0;
        for (OutlineContour* oc = set_; oc; oc = oc->nextContour) {
            OutlineVertex* v = oc->firstVertex;
            if (v)
                do {
                    v->firstLink = IsJoinTriangle(v, d_) ? intptr_t(++joinCount_) : -1;
                    v = v->next;
                } while (v != oc->firstVertex);
        }
    }
    void Unlabel() {
        for (OutlineContour* oc = set_; oc; oc = oc->nextContour) {
            OutlineVertex* v = oc->firstVertex;
            if (v)
                do {
                    v->firstLink = 0;
                    v = v->next;
                } while (v != oc->firstVertex);
        }
    }

    // Leaving rows out takes a sweep of the other quads and a look at every join's rows: it
    // pays where join triangles hold most of the rows the sweep would walk, as at the many
    // crossings of a long self-crossing path, and not at a few corners.
    bool Worthwhile() const {
        if (joinCount_ == 0 || gJoinPruning == JoinPruning::kNever) return false;
        if (gJoinPruning == JoinPruning::kAlways) return true;
        uint64_t joinRows = 0, otherRows = 0;
        for (size_t i = 0; i < n_; ++i) {
            const BevelEdge* e = all_[i];
            const uint64_t rows = uint64_t(int64_t(e->lastRow) - e->firstRow + 1);
            const bool join = !(e->flags & kOutlineEdge) && (!e->topOwner || e->topOwner->firstLink > 0) &&
                              (!e->bottomOwner || e->bottomOwner->firstLink > 0);
            (join ? joinRows : otherRows) += rows;
        }
        return joinRows > 2 * otherRows;
    }

    // Each join with its edges; one with an edge on another edge's line, or with more edges
    // than its three, is kept whole.
    bool FindJoins() {
        // Which edges of joins share their line, found before the joins take their memory.
        const size_t words = (n_ + 31) / 32;
        uint32_t* shared = AllocateArray<uint32_t>(words);
        if (!shared) return false;
        std::fill(shared, shared + words, 0u);
        {
            LineTable lines;
            if (!lines.Build(all_, n_)) {
                Dispose(shared);
                return false;
            }
            for (size_t i = 0; i < n_; ++i) {
                const BevelEdge* e = all_[i];
                const bool ofJoin = (e->topOwner && e->topOwner->firstLink > 0) ||
                                    (e->bottomOwner && e->bottomOwner->firstLink > 0);
                if (ofJoin && !lines.Unique(e)) shared[i / 32] |= 1u << (i % 32);
            }
        }
        joins_ = AllocateArray<Join>(joinCount_);
        if (!joins_) {
            Dispose(shared);
            return false;
        }
        for (size_t k = 0; k < joinCount_; ++k) joins_[k] = Join{{0, 0, 0}, 0, {0, 0}, 0, 0, true};
        for (size_t i = 0; i < n_; ++i) {
            BevelEdge* e = all_[i];
            for (int side = 0; side < 2; ++side) {
                OutlineVertex* q = side ? e->bottomOwner : e->topOwner;
                if (!q || q->firstLink <= 0) continue;
                Join& join = joins_[q->firstLink - 1];
                if (e->topOwner == e->bottomOwner || join.count == 3 || (shared[i / 32] >> (i % 32) & 1)) {
                    join.ok = false;
                    continue;
                }
                join.sides |= uint8_t(1u << (2 * join.count + side));
                join.edges[join.count++] = uint32_t(i);
            }
        }
        Dispose(shared);
        return true;
    }

    // Calls f(vertex, its join) for every join triangle.
    template <class F>
    void ForEachJoin(F f) {
        for (OutlineContour* oc = set_; oc; oc = oc->nextContour) {
            OutlineVertex* v = oc->firstVertex;
            if (v)
                do {
                    if (v->firstLink > 0) f(v, joins_[v->firstLink - 1]);
                    v = v->next;
                } while (v != oc->firstVertex);
        }
    }

    bool IsJoin(const OutlineVertex* q) const { return q && q->firstLink > 0 && joins_[q->firstLink - 1].ok; }

    // Sweeps the edges of every other quad, the join triangles taken off the edges they share.
    bool SweepOthers() {
        across_ = (8 * box_.width + (1 << kCellColumnBits) - 1) >> kCellColumnBits;
        const size_t down = size_t((4 * box_.height + (1 << kCellRowBits) - 1) >> kCellRowBits);
        cells_ = AllocateArray<int32_t>(down * size_t(across_));
        if (!cells_) return false;
        std::fill(cells_, cells_ + down * size_t(across_), kNoOutside);
        BevelEdge* others = nullptr;
        BevelEdge** tail = &others;
        for (size_t i = 0; i < n_; ++i) {
            BevelEdge* e = all_[i];
            const bool top = IsJoin(e->topOwner), bottom = IsJoin(e->bottomOwner);
            const bool kept = (e->flags & kOutlineEdge) || (e->topOwner && !top) || (e->bottomOwner && !bottom);
            if (!kept) continue;
            if (top) e->topOwner = nullptr;
            if (bottom) e->bottomOwner = nullptr;
            *tail = e;
            tail = &e->next;
        }
        *tail = nullptr;
        bool ok;
        if (values_) {
            LowestWinner lowest{{cells_, across_}};
            ok = SweepBevel(others, box_.height, box_.width, BevelSide::kOuter, lowest);
        } else {
            BareCells bare{cells_, across_};
            ok = SweepBevel(others, box_.height, box_.width, BevelSide::kOuter, bare);
        }
        // The owners go back (the sweep kept its own marks in their links: the numbers go
        // back first), and the list its old way.
        Label();
        ForEachJoin([&](OutlineVertex* v, const Join& join) {
            for (int m = 0; m < join.count; ++m) {
                BevelEdge* e = all_[join.edges[m]];
                if (join.sides & (1u << (2 * m))) e->topOwner = v;
                if (join.sides & (1u << (2 * m + 1))) e->bottomOwner = v;
            }
        });
        for (size_t i = 0; i + 1 < n_; ++i) all_[i]->next = all_[i + 1];
        all_[n_ - 1]->next = nullptr;
        return ok;
    }

    bool Mark() {
        ForEachJoin([&](OutlineVertex* v, Join& join) {
            if (join.ok && join.count) {
                FindPrunedRows(v, join, all_, cells_, across_, box_, values_);
                if (join.out[0] | join.out[1]) any_ = true;
            }
        });
        return true;
    }

    // Whether q is left out of row r, and the first row after r where that changes (rows
    // change only at blocks).
    bool Out(const OutlineVertex* q, int32_t r, int32_t* change) const {
        if (!IsJoin(q)) return false;
        const Join& join = joins_[q->firstLink - 1];
        const int32_t block = r >> kCellRowBits;
        const bool out = r >= 0 && join.Out(block);
        int32_t next = block + 1;
        while (next - join.firstBlock < 64 && join.Out(next) == out) ++next;
        if (out || next - join.firstBlock < 64) *change = std::min(*change, next << kCellRowBits);
        return out;
    }

    // The list again: every edge of a join cut into the pieces over the rows it is kept on;
    // pieces that start later than their edge are merged in by first row.
    bool Rebuild(BevelEdge** edges) {
        if (!any_) return true;
        BevelEdge* head = nullptr;
        BevelEdge** tail = &head;
        // Pieces that start later than their edge, a list for each row they start on. They
        // start within the box: a join lies in it.
        const size_t rows = size_t(4 * box_.height);
        BevelEdge** later = AllocateArray<BevelEdge*>(2 * rows);
        if (!later) return Fail(edges);
        BevelEdge** laterTail = later + rows;
        std::fill(later, later + 2 * rows, nullptr);
        BevelEdge* spare = nullptr;  // records of edges left out on all their rows, for pieces
        for (size_t i = 0; i < n_; ++i) {
            BevelEdge* e = all_[i];
            if (!IsJoin(e->topOwner) && !IsJoin(e->bottomOwner)) {
                *tail = e;
                tail = &e->next;
                continue;
            }
            const BevelEdge whole = *e;
            BevelEdge* record = e;  // the first piece reuses the edge
            for (int32_t r = whole.firstRow; r <= whole.lastRow;) {
                int32_t change = whole.lastRow + 1;
                const bool topOut = Out(whole.topOwner, r, &change);
                const bool bottomOut = Out(whole.bottomOwner, r, &change);
                OutlineVertex* top = topOut ? nullptr : whole.topOwner;
                OutlineVertex* bottom = bottomOut ? nullptr : whole.bottomOwner;
                const int32_t end = change - 1;
                if (top || bottom || (whole.flags & kOutlineEdge)) {
                    if (!record && spare) {
                        record = spare;
                        spare = spare->next;
                    }
                    BevelEdge* p = Piece(whole, record, r, end, top, bottom);
                    if (!p) {
                        Dispose(later);
                        return Fail(edges);
                    }
                    record = nullptr;
                    if (r == whole.firstRow) {
                        *tail = p;
                        tail = &p->next;
                    } else {
                        BevelEdge*& last = laterTail[r];
                        (last ? last->next : later[r]) = p;
                        last = p;
                    }
                }
                r = change;
            }
            if (record == e) {
                e->next = spare;
                spare = e;
            }
        }
        *tail = nullptr;
        // Pieces share no line with an edge on their rows, so their place among the edges of
        // their first row is free: they go after them.
        BevelEdge* merged = nullptr;
        BevelEdge** out = &merged;
        BevelEdge* a = head;
        for (size_t r = 0; r <= rows; ++r) {
            while (a && (r == rows || a->firstRow <= int32_t(r))) {
                *out = a;
                out = &a->next;
                a = a->next;
            }
            if (r < rows && later[r]) {
                *out = later[r];
                out = &laterTail[r]->next;
            }
        }
        Dispose(later);
        *out = nullptr;
        *edges = merged;
        return true;
    }

    bool Fail(BevelEdge** edges) {
        *edges = nullptr;
        return false;
    }

    OutlineContour* const set_;
    const PixelRect box_;
    const double d_;
    const bool values_;
    size_t n_ = 0, joinCount_ = 0;
    BevelEdge** all_ = nullptr;
    Join* joins_ = nullptr;
    int32_t* cells_ = nullptr;
    int32_t across_ = 0;
    bool any_ = false;  // some join is left out of some rows
};

}  // namespace

bool PruneOuterJoins(OutlineContour* set, BevelEdge** edges, const PixelRect& box, double d, BevelUse use) {
    Pruner pruner(set, box, d, use);
    if (pruner.Run(edges)) return true;
    *edges = nullptr;
    return false;
}
