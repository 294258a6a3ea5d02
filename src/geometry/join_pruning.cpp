#include "geometry/join_pruning.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

#include "core/bands.h"
#include "core/memory.h"
#include "geometry/build_rasters.h"
#include "geometry/coverage_sweep.h"
#include "geometry/offset.h"
#include "geometry/row_places.h"

QuadPruning gQuadPruning = QuadPruning::kWhereItPays;

namespace {

// Cells of 8 sample rows by 16 sample columns, two pixels square: fine enough that the values
// inside one change little, coarse enough that a quad meets only a few. A block is a cell row.
constexpr int kCellRowBits = 3;
constexpr int kCellColumnBits = 4;
constexpr int32_t kNoOutside = INT32_MAX;  // no sample of the cell lies outside the area
constexpr int32_t kBare = INT32_MIN;       // one that does lies in no near quad
constexpr double kTop = double(kOutlineValue);

// A plain quad: its edges (numbers in the order made, kNoEdge after the last; at most the four
// of a side quad) and its blocks of rows, firstBlock on, with a bit each from `bit` on in the
// near and left-out bit arrays. A box has at most 65535 pixel rows, 32768 blocks.
constexpr uint32_t kNoEdge = UINT32_MAX;
constexpr int32_t kMostBoxRows = 65535;
struct Quad {
    OutlineVertex* vertex;
    uint32_t edges[4];
    uint32_t bit;
    uint32_t firstBlock : 15;
    uint32_t blocks : 16;
    uint32_t ok : 1;
    int Count() const {
        int k = 0;
        while (k < 4 && edges[k] != kNoEdge) ++k;
        return k;
    }
};
static_assert(sizeof(Quad) <= 32);

// The quad's value as a plane over sample columns c and rows j, 16.16, and how far the sweep's
// value may lie from it.
struct Plane {
    double a, b, k, margin;
    double At(double c, double j) const { return a * c + b * j + k; }
};

// Whether v's quad is plain, with its plane in the sample grid of box. A plain quad runs from
// its outline edge (value 255, none for a round join's corner) to its offset edge (value 0),
// closed by its own side edge and the next vertex's, whose other owner it is: its corners'
// values are those of the plane through three of them, and its edges' values, interpolated
// between the corners, lie on it.
bool IsRoundJoin(const OutlineVertex* v) { return (v->flags & 0xF0000000u) == (kRoundJoinVertex & 0xF0000000u); }

bool QuadPlane(const OutlineVertex* v, double d, const PixelRect& box, Plane* p) {
    if (v->flags & (kInvertedEdge | kEndsAtPlain | kNextFromPlain)) return false;
    const OutlineVertex* n = v->next;
    if (n->flags & (kInvertedEdge | kCheckOwnEdge)) return false;
    const double reach = 2 * d + 2;
    for (double c : {v->offsetX - v->x, v->offsetY - v->y, n->offsetX - n->x, n->offsetY - n->y})
        if (!(std::fabs(c) <= reach)) return false;
    for (double c : {v->x, v->y, n->x, n->y})
        if (!(std::fabs(c) < 30000)) return false;
    // Sample c of the box lies at x = left + (c + 0.5) / 8, row j at y = top + (j + 0.5) / 4.
    auto column = [&](double x) { return 8 * (x - box.left) - 0.5; };
    auto row = [&](double y) { return 4 * (y - box.top) - 0.5; };
    const double gc = column(v->x), gj = row(v->y);
    const double uc = column(v->offsetX) - gc, uj = row(v->offsetY) - gj;
    const double wc = column(n->offsetX) - gc, wj = row(n->offsetY) - gj;
    const double det = uc * wj - uj * wc;
    if (!(std::fabs(det) > 1.0)) return false;
    p->a = kTop * (uj - wj) / det;
    p->b = kTop * (wc - uc) / det;
    p->k = kTop - p->a * gc - p->b * gj;
    // The fourth corner, the next outline point, lies on the plane (a side quad's corners make
    // a rectangle; a round join's triangle has it on the first); the edges meeting there are
    // off it by at most as much.
    const double off = std::fabs(p->At(column(n->x), row(n->y)) - kTop);
    if (!(off <= 16384)) return false;
    // The sweep steps the value across a row by the quad's gradient, made from the same plane.
    if (!(std::fabs(p->a - v->distanceGradient) <= 4)) return false;
    // How far apart, in pixels, the plane's 255 and 0 lie: its steepness is 255 over it.
    const double steep = std::sqrt(64 * p->a * p->a + 16 * p->b * p->b);
    const double height = kTop / steep;
    if (!(height >= 0.25)) return false;
    // Rounding, 16.16 units, every term at least twice its bound: an edge's value and x are
    // stepped over at most `rows` rows, each step truncated (a unit of value, and a 32768th of
    // a pixel of x, which is 255 × 2 / height units of value, per row); its ends lie within a
    // 4096th of a pixel of the points; the gradient is within 4 of the plane's over at most
    // `columns` columns; the products are rounded once.
    const double xs[4] = {v->x, n->x, v->offsetX, n->offsetX}, ys[4] = {v->y, n->y, v->offsetY, n->offsetY};
    const double rows = 4 * (*std::max_element(ys, ys + 4) - *std::min_element(ys, ys + 4)) + 4;
    const double columns = 8 * (*std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4)) + 16;
    p->margin = 4 * (rows + 2) + 1100 * (rows + 2) / height + 20000 / height + 8 * columns + 1024 + 2 * off;
    return true;
}

int32_t ColumnAt(const BevelEdge* e, int32_t row) {
    return SampleColumn(int32_t(e->x + int64_t(row - e->firstRow) * e->xStep));
}

// A bound below the value of the winning quad at every sample outside the area, per cell,
// from the first sweep: over a stretch of columns the winner is at least as high as the lowest
// value of any one open quad; a sample outside the area and every quad of the sweep leaves
// its cell no bound.
struct LowestWinner {
    static constexpr bool kSamples = true;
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

class Pruner {
public:
    Pruner(OutlineContour* set, const SetVertices* listed, const PixelRect& box, double d)
        : set_(set), listed_(listed), box_(box), d_(d) {
        // Within an eighth of the bevel of the outline, at least 2.5 pixels: near enough that
        // most of each quad's rows lie beyond, far enough that among shapes closer together than
        // the bevel few samples outside the area lie further from every outline.
        const double near = std::max(2.5, d / 8);
        nearValue_ = kTop * (1 - near / std::max(d, 1e-9));
    }
    ~Pruner() {
        Dispose(blocks_);
        Dispose(quads_);
        Dispose(quadBlocks_);
        Dispose(owners_);
        DisposeCutDown();
        Dispose(cells_);
        Dispose(near_);
        Dispose(out_);
    }

    bool Run(BevelEdge** edges, size_t count) {
        if (count == 0 || count >= (size_t(1) << (32 - kEdgeOrderShift)) || box_.width <= 0 || box_.height <= 0 ||
            box_.height > kMostBoxRows || nearValue_ <= 0 || gQuadPruning == QuadPruning::kNever)
            return SortBevelEdges(edges, count);
        bool pays = false;
        if (!Worthwhile(&pays)) return Fail(edges);
        if (!pays) return SortBevelEdges(edges, count);
        bool pooled = false;
        if (!Collect(count, &pooled)) return Fail(edges);
        if (!pooled) return SortBevelEdges(edges, count);
        Label();
        // Pieces are listed by their rows in the box: a box that doesn't hold every edge's
        // rows (its bounds leave none outside) is left unpruned.
        if (quadCount_ == 0 || !EdgesInside()) {
            Unlabel();
            return SortBevelEdges(edges, count);
        }
        bool ok = Order(*edges) && FindQuads() && MarkNear() && SweepNear() && MarkOut() && Rebuild(edges);
        Unlabel();
        return ok || Fail(edges);
    }

private:
    // The `count` edges in the order they were made, which is mostly their order in memory:
    // every pass over them then reads memory in order. They are the scan edge pool's records,
    // in the order taken: a table of its blocks finds each. (Edges from anywhere else, or a
    // pool of another shape, are only sorted.)
    bool Collect(size_t count, bool* pooled) {
        *pooled = gScanEdgePool.recordSize == sizeof(BevelEdge) &&
                  gScanEdgePool.recordsPerBlock == uint32_t(1) << kBevelEdgeBlockBits &&
                  PoolRecordCount(gScanEdgePool) == count;
        if (!*pooled) return true;
        blocks_ = NewPoolBlockStarts(gScanEdgePool);
        if (!blocks_) return false;
        n_ = count;
        return true;
    }
    // The edge made i-th.
    BevelEdge* Edge(size_t i) const { return BevelEdgeAt(blocks_, i); }

    bool EdgesInside() const {
        const int32_t rows = 4 * box_.height;
        std::atomic<bool> outside{false};
        InPieces(n_, [&](size_t from, size_t to) {
            bool out = false;
            for (size_t i = from; i < to; ++i) out |= Edge(i)->firstRow < 0 || Edge(i)->lastRow >= rows;
            if (out) outside.store(true, std::memory_order_relaxed);
        });
        return !outside.load();
    }

    // Each edge's place in the list sorted by first row, the newer first on a tie, into its
    // order bits: counted by rows, or where the rows are many and the edges few, found by
    // sorting the list and walking it.
    bool Order(BevelEdge* made) {
        int32_t low = INT32_MAX, high = INT32_MIN;
        for (size_t i = 0; i < n_; ++i) {
            low = std::min(low, Edge(i)->firstRow);
            high = std::max(high, Edge(i)->firstRow);
        }
        auto setPlace = [](BevelEdge* e, uint32_t place) { e->flags = (e->flags & kEdgeFlagBits) | place << kEdgeOrderShift; };
        const size_t rows = size_t(int64_t(high) - low) + 1;
        if (rows > 4 * n_ + 4096) {
            if (!SortBevelEdges(&made, n_)) return false;
            uint32_t place = 0;
            for (BevelEdge* e = made; e; e = e->next) setPlace(e, place++);
            return true;
        }
        RowPlaces places(n_, rows);
        auto row = [&](size_t i, auto put) { put(Edge(i)->firstRow - low, i); };
        uint64_t total = 0;
        if (!places.Count(row, &total)) return false;
        places.Place(row, [&](size_t at, size_t i) { setPlace(Edge(i), uint32_t(at)); });
        return true;
    }

    // Numbers the plain quads in their firstLink (k + 1), every other vertex -1. Every owner
    // of an edge is a vertex of the set's rings.
    void Label() {
        quadCount_ = 0;
        if (!listed_) {
            ForEachVertex([&](OutlineVertex* v) {
                Plane plane;
                v->firstLink = QuadPlane(v, d_, box_, &plane) ? intptr_t(++quadCount_) : -1;
            });
            return;
        }
        // In runs: each run marks its plain quads and counts them, then numbers them from
        // where the runs before it end, as one walk numbers them.
        const size_t n = listed_->count;
        const int runs = int(std::min<size_t>((n + 8191) / 8192, size_t(4 * kMostThreads)));
        size_t plain[4 * kMostThreads + 1] = {};
        auto runStart = [&](int r) { return n * size_t(r) / size_t(runs); };
        auto mark = [&](int r) {
            size_t k = 0;
            for (size_t i = runStart(r); i < runStart(r + 1); ++i) {
                Plane plane;
                OutlineVertex* v = listed_->at[i];
                v->firstLink = QuadPlane(v, d_, box_, &plane) ? (++k, 1) : -1;
            }
            plain[r + 1] = k;
        };
        ForEachBand(runs, mark);
        for (int r = 0; r < runs; ++r) plain[r + 1] += plain[r];
        auto number = [&](int r) {
            intptr_t k = intptr_t(plain[r]);
            for (size_t i = runStart(r); i < runStart(r + 1); ++i)
                if (listed_->at[i]->firstLink > 0) listed_->at[i]->firstLink = ++k;
        };
        ForEachBand(runs, number);
        quadCount_ = plain[runs];
    }
    void Unlabel() {
        ForEachListed([](OutlineVertex* v) { v->firstLink = 0; });
    }
    // Calls f(v) for every vertex of the set, in list order; f must not care for the order
    // where the vertices are listed (runs on the threads then).
    template <class F>
    void ForEachListed(F f) {
        if (!listed_) return ForEachVertex(f);
        InPieces(listed_->count, [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) f(listed_->at[i]);
        });
    }
    // Calls f(v) for every vertex of the set, one after another in list order.
    template <class F>
    void ForEachVertex(F f) {
        if (listed_) {
            for (size_t i = 0; i < listed_->count; ++i) f(listed_->at[i]);
            return;
        }
        for (OutlineContour* oc = set_; oc; oc = oc->nextContour) {
            OutlineVertex* v = oc->firstVertex;
            if (v)
                do {
                    f(v);
                    v = v->next;
                } while (v != oc->firstVertex);
        }
    }
    // The first sweep and a look at every quad's blocks pay where quads overlap several deep
    // over the area they cover, as among small shapes closer than the bevel, or where round
    // joins hold most of the sweep's rows, as at the many crossings of a long self-crossing
    // path; not along a few separate outlines. Each quad's area is spread over the tiles of 64
    // pixels its bounds meet; the covered area is that of the tiles, each at most full. A
    // quad's rows are counted as its height, from the vertices, before any edge is read.
    //
    // Which parts the first sweep takes: where the joins' rows outnumber the others' by far,
    // as at the corners of many small separate shapes, samples between the shapes lie nearest
    // a corner and only its join covers them; the near parts of every quad then. Otherwise,
    // as at a walk's crossings, the other quads cover nearly every sample the joins do, and
    // taken whole they leave every join out of that sweep.
    bool Worthwhile(bool* pays) {
        constexpr double kTile = 64;
        const int32_t across = int32_t((box_.width + kTile - 1) / kTile), down = int32_t((box_.height + kTile - 1) / kTile);
        double* tiles = AllocateArray<double>(size_t(across) * size_t(down));
        if (!tiles) return false;
        std::fill(tiles, tiles + size_t(across) * size_t(down), 0.0);
        double total = 0, joinRows = 0, otherRows = 0;  // rows: the quads' heights
        ForEachVertex([&](OutlineVertex* v) {
            const OutlineVertex* n = v->next;
            const double xs[4] = {v->x, n->x, n->offsetX, v->offsetX}, ys[4] = {v->y, n->y, n->offsetY, v->offsetY};
            double area = 0;
            for (int k = 0; k < 4; ++k) area += xs[k] * ys[(k + 1) % 4] - xs[(k + 1) % 4] * ys[k];
            area = std::fabs(area) / 2;
            if (!(area > 0) || !(area < 1e9)) return;
            const double x0 = std::clamp(*std::min_element(xs, xs + 4) - box_.left, 0.0, double(box_.width));
            const double x1 = std::clamp(*std::max_element(xs, xs + 4) - box_.left, 0.0, double(box_.width));
            const double y0 = std::clamp(*std::min_element(ys, ys + 4) - box_.top, 0.0, double(box_.height));
            const double y1 = std::clamp(*std::max_element(ys, ys + 4) - box_.top, 0.0, double(box_.height));
            (IsRoundJoin(v) ? joinRows : otherRows) += y1 - y0;
            const double bounds = (x1 - x0) * (y1 - y0);
            if (!(bounds > 0)) return;
            total += area;
            for (int32_t ty = int32_t(y0 / kTile); ty < down && ty * kTile < y1; ++ty)
                for (int32_t tx = int32_t(x0 / kTile); tx < across && tx * kTile < x1; ++tx) {
                    const double w = std::min(x1, (tx + 1) * kTile) - std::max(x0, tx * kTile);
                    const double h = std::min(y1, (ty + 1) * kTile) - std::max(y0, ty * kTile);
                    tiles[size_t(ty) * size_t(across) + size_t(tx)] += area * w * h / bounds;
                }
        });
        double covered = 0;
        for (size_t t = 0; t < size_t(across) * size_t(down); ++t) covered += std::min(tiles[t], kTile * kTile);
        Dispose(tiles);
        othersFirst_ = gQuadPruning == QuadPruning::kOthersFirst ||
                       (gQuadPruning != QuadPruning::kNearFirst && joinRows <= 12 * otherRows);
        *pays = gQuadPruning != QuadPruning::kWhereItPays || total > 3 * covered || joinRows > 3 * otherRows;
        return true;
    }

    // Each plain quad with its edges and blocks; one with an edge that bounds it on both sides,
    // or with more than four, is kept whole.
    bool FindQuads() {
        quads_ = AllocateArray<Quad>(quadCount_);
        owners_ = quads_ ? AllocateArray<int32_t>(2 * n_) : nullptr;
        if (!owners_) return false;
        uint8_t* whole = AllocateArray<uint8_t>(quadCount_);
        if (!whole) return false;
        std::fill(whole, whole + quadCount_, uint8_t(0));
        ForEachListed([&](OutlineVertex* v) {
            if (v->firstLink > 0) quads_[v->firstLink - 1] = Quad{v, {kNoEdge, kNoEdge, kNoEdge, kNoEdge}, 0, 0, 0, 1};
        });
        // In runs of edges on the threads: each edge takes the first free one of its quads' four
        // places (their order is of no account: only their rows and columns are read). A quad
        // with an edge that bounds it on both sides, or a fifth, stays whole.
        InPieces(n_, [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                const BevelEdge* e = Edge(i);
                for (int side = 0; side < 2; ++side) {
                    const OutlineVertex* q = side ? e->bottomOwner : e->topOwner;
                    const int32_t k = q && q->firstLink > 0 ? int32_t(q->firstLink - 1) : -1;
                    owners_[2 * i + side] = k;
                    if (k < 0) continue;
                    bool placed = false;
                    if (e->topOwner != e->bottomOwner)
                        for (uint32_t& slot : quads_[k].edges) {
                            uint32_t free = kNoEdge;
                            if (__atomic_compare_exchange_n(&slot, &free, uint32_t(i), false, __ATOMIC_RELAXED,
                                                            __ATOMIC_RELAXED)) {
                                placed = true;
                                break;
                            }
                        }
                    if (!placed) __atomic_store_n(&whole[k], uint8_t(1), __ATOMIC_RELAXED);
                }
            }
        });
        const int32_t rows = 4 * box_.height;
        InPieces(quadCount_, [&](size_t from, size_t to) {
            for (size_t k = from; k < to; ++k) {
                Quad& quad = quads_[k];
                if (quad.edges[0] == kNoEdge || whole[k]) quad.ok = false;
                if (!quad.ok) continue;
                int32_t first = INT32_MAX, last = INT32_MIN;
                for (int m = 0, count = quad.Count(); m < count; ++m) {
                    first = std::min(first, Edge(quad.edges[m])->firstRow);
                    last = std::max(last, Edge(quad.edges[m])->lastRow);
                }
                first = std::clamp(first, 0, rows);
                last = std::min(last, rows - 1);
                quad.firstBlock = uint32_t(first >> kCellRowBits) & 0x7FFF;
                quad.blocks = first <= last ? uint32_t((last >> kCellRowBits) - (first >> kCellRowBits) + 1) & 0xFFFF : 0;
            }
        });
        Dispose(whole);
        size_t bits = 0;
        for (size_t k = 0; k < quadCount_; ++k) {
            Quad& quad = quads_[k];
            if (!quad.ok) continue;
            quad.bit = uint32_t(bits);
            bits += size_t(quad.blocks);
            if (bits >= UINT32_MAX) return false;
        }
        const size_t words = bits / 64 + 1;
        near_ = AllocateArray<uint64_t>(words);
        out_ = near_ ? AllocateArray<uint64_t>(words) : nullptr;
        if (!out_) return false;
        std::fill(near_, near_ + words, uint64_t(0));
        std::fill(out_, out_ + words, uint64_t(0));
        DropOwnersOfWholeQuads();
        return true;
    }
    // The edges of quads that stay whole are no plain quad's.
    void DropOwnersOfWholeQuads() {
        InPieces(2 * n_, [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i)
                if (owners_[i] >= 0 && !quads_[owners_[i]].ok) owners_[i] = -1;
        });
    }

    static bool Bit(const uint64_t* bits, size_t k) { return bits[k >> 6] >> (k & 63) & 1; }
    // Whether quad k (a plain quad's number - 1) is in the first sweep on a block, and whether
    // it stays in the last one; blocks beyond its own keep it.
    bool Near(size_t k, int32_t block) const {
        const Quad& q = quads_[k];
        const int64_t at = int64_t(block) - q.firstBlock;
        return at < 0 || at >= q.blocks || Bit(near_, q.bit + size_t(at));
    }
    // The part of a plain quad the last list's cuts read (8 bytes of its 32); a quad kept
    // whole has no bits.
    struct QuadBlocks {
        uint32_t bit;
        uint16_t firstBlock, blocks;
    };
    static constexpr uint32_t kWholeQuad = UINT32_MAX;
    bool Kept(size_t k, int32_t block) const {
        const QuadBlocks& q = quadBlocks_[k];
        const int64_t at = int64_t(block) - q.firstBlock;
        return at < 0 || at >= q.blocks || !Bit(out_, q.bit + size_t(at));
    }

    // Calls f(block, first row, last row, lowest column, highest column) for each block of the
    // quad with its samples' columns there, empty (lowest above highest) where it has none.
    // A row's samples of the quad lie from its leftmost edge's column to before its rightmost
    // edge's; the edges are straight, so their ends within the block bound them.
    template <class F>
    void ForEachBlock(const Quad& quad, F f) const {
        const int32_t rows = 4 * box_.height, limit = 8 * box_.width;
        const BevelEdge* edges[4];
        const int count = quad.Count();
        for (int k = 0; k < count; ++k) edges[k] = Edge(quad.edges[k]);
        for (int32_t at = 0; at < quad.blocks; ++at) {
            const int32_t block = quad.firstBlock + at;
            const int32_t r0 = std::max(0, block << kCellRowBits);
            const int32_t r1 = std::min(rows - 1, (block << kCellRowBits) + (1 << kCellRowBits) - 1);
            int32_t lo = INT32_MAX, hi = INT32_MIN;
            for (int k = 0; k < count; ++k) {
                const BevelEdge* e = edges[k];
                const int32_t a = std::max(r0, e->firstRow), z = std::min(r1, e->lastRow);
                if (a > z) continue;
                for (int32_t r : {a, z}) {
                    const int32_t c = ColumnAt(e, r);
                    lo = std::min(lo, c);
                    hi = std::max(hi, c);
                }
            }
            if (lo <= hi) {
                lo = std::max(lo, 0);
                hi = std::min(hi, limit) - 1;
            }
            f(at, r0, r1, lo, hi);
        }
    }

    // The blocks where each plain quad comes near its outline.
    bool MarkNear() {
        InRuns([&](Quad& quad) {
            OutlineVertex* v = quad.vertex;
            if (othersFirst_) {
                // Every block of the quads that are no round joins, none of the joins'.
                if (!IsRoundJoin(v))
                    for (int32_t at = 0; at < quad.blocks; ++at) SetShared(near_, quad.bit + size_t(at));
                return false;
            }
            Plane plane;
            if (!QuadPlane(v, d_, box_, &plane)) return false;
            ForEachBlock(quad, [&](int32_t at, int32_t r0, int32_t r1, int32_t lo, int32_t hi) {
                if (lo > hi) return;  // no sample: in neither sweep
                const double highest = std::max({plane.At(lo, r0), plane.At(hi, r0), plane.At(lo, r1), plane.At(hi, r1)});
                if (highest + plane.margin >= nearValue_) SetShared(near_, quad.bit + size_t(at));
            });
            return false;
        });
        DropOwnersOfWholeQuads();
        return true;
    }

    // Cuts an edge into the pieces over the rows where its owners stay (keep(quad number - 1,
    // block); topQuad and bottomQuad are those numbers, -1 for an owner that stays on every
    // row), calling piece(first, last, top owner, bottom owner) for each with an owner or an
    // outline edge.
    template <class Keep, class Piece>
    bool Cut(int32_t topQuad, int32_t bottomQuad, const BevelEdge& whole, Keep keep, Piece piece) const {
        const BevelEdge* e = &whole;
        const bool top = topQuad >= 0, bottom = bottomQuad >= 0;
        const size_t tk = top ? size_t(topQuad) : 0;
        const size_t bk = bottom ? size_t(bottomQuad) : 0;
        auto state = [&](int32_t r) {
            const int32_t block = std::max(r, 0) >> kCellRowBits;
            return (!top || keep(tk, block) ? 1 : 0) | (!bottom || keep(bk, block) ? 2 : 0);
        };
        const int32_t last = e->lastRow;
        for (int32_t r = e->firstRow; r <= last;) {
            const int s = state(r);
            int32_t end = std::min(last, std::max(r, 0) | ((1 << kCellRowBits) - 1));
            while (end < last && state(end + 1) == s) end = std::min(last, (end + 1) | ((1 << kCellRowBits) - 1));
            OutlineVertex* t = s & 1 ? e->topOwner : nullptr;
            OutlineVertex* b = s & 2 ? e->bottomOwner : nullptr;
            if (t || b || (e->flags & kOutlineEdge))
                if (!piece(r, end, t, b)) return false;
            r = end + 1;
        }
        return true;
    }

    // The piece of e over rows [first, last] with the given owners, in `record`.
    static void MakePiece(const BevelEdge& e, BevelEdge* p, int32_t first, int32_t last, OutlineVertex* top,
                          OutlineVertex* bottom) {
        const uint32_t rows = uint32_t(first - e.firstRow);
        p->x = int32_t(e.x + int64_t(first - e.firstRow) * e.xStep);
        p->value = int32_t(uint32_t(e.value) + rows * uint32_t(e.valueStep));
        p->angle = int32_t(uint32_t(e.angle) + rows * uint32_t(e.angleStep));
        p->xStep = e.xStep;
        p->valueStep = e.valueStep;
        p->angleStep = e.angleStep;
        p->firstRow = first;
        p->lastRow = last;
        p->flags = (e.flags & ~(kNoTopOwner | kNoBottomOwner)) | (top ? 0 : kNoTopOwner) | (bottom ? 0 : kNoBottomOwner);
        p->topOwner = top;
        p->bottomOwner = bottom;
        p->next = nullptr;
    }

    // A list sorted by first row, a list for each row of the box (every edge starts within
    // its rows: EdgesInside); the order within a row is free, as the order bits decide ties.
    class ListMaker {
    public:
        explicit ListMaker(size_t rows) : rows_(rows) {}
        ~ListMaker() { Dispose(heads_); }
        bool Allocate() {
            heads_ = AllocateArray<BevelEdge*>(2 * rows_);
            if (!heads_) return false;
            std::fill(heads_, heads_ + 2 * rows_, nullptr);
            return true;
        }
        void Add(BevelEdge* e) {
            e->next = heads_[e->firstRow];
            if (!e->next) heads_[rows_ + size_t(e->firstRow)] = e;  // the row's last
            heads_[e->firstRow] = e;
        }
        BevelEdge* Finish() const {
            BevelEdge* list = nullptr;
            BevelEdge** out = &list;
            for (size_t r = 0; r < rows_; ++r)
                if (heads_[r]) {
                    *out = heads_[r];
                    out = &heads_[rows_ + r]->next;
                }
            *out = nullptr;
            return list;
        }

    private:
        size_t rows_;
        BevelEdge** heads_ = nullptr;  // the first and (from rows_ on) the last of each row
    };

    // The first sweep, of the near parts, into the cells. An edge's first piece is the edge
    // itself, cut down for the sweep and put back after it (its rows are kept aside where they
    // change; x, value and angle step back exactly, as wrapping sums); further pieces are
    // records of the pool after the edges, given back once the sweep is done.
    bool SweepNear() {
        across_ = (8 * box_.width + (1 << kCellColumnBits) - 1) >> kCellColumnBits;
        const size_t down = size_t((4 * box_.height + (1 << kCellRowBits) - 1) >> kCellRowBits);
        cells_ = AllocateArray<int32_t>(down * size_t(across_));
        if (!cells_) return false;
        std::fill(cells_, cells_ + down * size_t(across_), kNoOutside);
        ListMaker list(size_t(4 * box_.height));
        if (!list.Allocate()) return false;
        auto near = [&](size_t k, int32_t block) { return Near(k, block); };
        // Which edges the sweep takes as they are, or not at all, is found in runs on the
        // threads; the few that it cuts are cut on the way.
        uint8_t* take = AllocateArray<uint8_t>(n_);
        if (!take) return false;
        InPieces(n_, [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                const BevelEdge& e = *Edge(i);
                if (owners_[2 * i] < 0 && owners_[2 * i + 1] < 0) {
                    take[i] = kAsItIs;
                    continue;
                }
                int pieces = 0;
                bool whole = false;
                Cut(owners_[2 * i], owners_[2 * i + 1], e, near, [&](int32_t first, int32_t last, OutlineVertex* top, OutlineVertex* bottom) {
                    whole = ++pieces == 1 && first == e.firstRow && last == e.lastRow && top == e.topOwner && bottom == e.bottomOwner;
                    return true;
                });
                take[i] = pieces == 0 ? kLeftOut : whole ? kAsItIs : kCutUp;
            }
        });
        bool ok = true;
        for (size_t i = 0; i < n_ && ok; ++i) {
            BevelEdge* e = Edge(i);
            if (take[i] != kCutUp) {
                if (take[i] == kAsItIs) list.Add(e);
                continue;
            }
            const BevelEdge whole = *e;
            bool first = true;
            ok = Cut(owners_[2 * i], owners_[2 * i + 1], whole, near, [&](int32_t from, int32_t to, OutlineVertex* top, OutlineVertex* bottom) {
                BevelEdge* p = e;
                if (first && from == whole.firstRow && to == whole.lastRow && top == whole.topOwner &&
                    bottom == whole.bottomOwner) {
                    first = false;
                    list.Add(e);
                    return true;
                }
                if (first) {
                    if ((from != whole.firstRow || to != whole.lastRow) && !KeepRows(i, whole)) return false;
                } else {
                    p = TakeRecord<BevelEdge>(gScanEdgePool);
                    if (!p) return false;
                }
                MakePiece(whole, p, from, to, top, bottom);
                first = false;
                list.Add(p);
                return true;
            });
        }
        if (ok) ok = FirstSweep(list.Finish(), take);
        Dispose(take);
        RestoreList();
        DisposeCutDown();
        TruncatePool(gScanEdgePool, n_);  // the extra pieces are listed nowhere now
        Relabel();
        return ok;
    }

    // The first sweep over the cells, in bands of cell rows on the module's threads where it
    // is worth them: each band writes only its own cells, and sweeps its rows exactly as the
    // whole sweep does (the quads' slots its own, by segment number), so the cells
    // are the same for every thread count. Every band's arrays are taken before any starts.
    // How the first sweep takes an edge.
    enum : uint8_t { kAsItIs, kCutUp, kLeftOut };

    // The rows of the first sweep's list counted as EdgeRows::Count counts them, in runs on the
    // threads over the pool's records: the edges it takes (whole or cut down to their first
    // piece), then its extra pieces. Its list is in first-row order as made.
    bool CountSwept(const uint8_t* take, int32_t rows, EdgeRows<BevelEdge>* counted) const {
        const size_t records = PoolRecordCount(gScanEdgePool), span = size_t(rows) + 1;
        const size_t runs = std::max<size_t>(1, std::min({records / 8192, size_t(4 * kMostThreads), records / span}));
        char** starts = NewPoolBlockStarts(gScanEdgePool);
        int32_t* partial = starts ? AllocateArray<int32_t>(runs * 2 * span) : nullptr;
        counted->active = partial ? AllocateArray<int32_t>(2 * span) : nullptr;
        if (!counted->active) {
            Dispose(starts);
            Dispose(partial);
            return false;
        }
        counted->rows = rows;
        counted->entering = counted->active + span;
        std::fill(partial, partial + runs * 2 * span, 0);
        auto count = [&](int r) {
            int32_t* active = partial + size_t(r) * 2 * span;
            int32_t* entering = active + span;
            for (size_t i = records * size_t(r) / runs; i < records * size_t(r + 1) / runs; ++i) {
                if (i < n_ && take[i] == kLeftOut) continue;
                EdgeRows<BevelEdge>::Add(BevelEdgeAt(starts, i), rows, active, entering);
            }
        };
        ForEachBand(int(runs), count);
        InPieces(2 * span, [&](size_t from, size_t to) {
            for (size_t y = from; y < to; ++y) {
                int32_t n = 0;
                for (size_t r = 0; r < runs; ++r) n += partial[r * 2 * span + y];
                counted->active[y] = n;
            }
        });
        counted->Sum();
        Dispose(starts);
        Dispose(partial);
        return true;
    }

    bool FirstSweep(BevelEdge* swept, const uint8_t* take) {
        const int32_t rows = 4 * box_.height;
        int bands = std::min(ThreadCount(), kMostThreads);
        // The quads this sweep meets numbered in the order it meets them, on the way (the set's
        // own numbering comes back after): a band's quads then have numbers close together, and
        // its slots cover those alone.
        EdgeRows<BevelEdge> counted;
        bool sorted = bands > 1;
        const bool numbered = sorted;
        uint32_t segments = 1;
        if (numbered) ForEachListed([](OutlineVertex* v) { v->segmentNumber = 0; });
        if (sorted && !CountSwept(take, rows, &counted)) return Renumbered(false);
        const int32_t blocks = (rows + (1 << kCellRowBits) - 1) >> kCellRowBits;
        const uint64_t perBlock = 1 + uint64_t(box_.width) / 4;
        auto work = [&](int32_t b) {
            uint64_t w = perBlock;
            for (int32_t r = b << kCellRowBits; r < std::min(rows, (b + 1) << kCellRowBits); ++r)
                w += uint64_t(counted.active[r]);
            return w;
        };
        if (sorted) {
            uint64_t total = 0;
            for (int32_t b = 0; b < blocks; ++b) total += work(b);
            bands = int(std::min<uint64_t>(uint64_t(std::min(bands, int(blocks))), total / BuildBandWork()));
        }
        if (!sorted || bands <= 1) {
            counted.Release();
            if (numbered) Renumbered(true);
            LowestWinner lowest{cells_, across_};
            return SweepBevel(swept, box_.height, box_.width, BevelSide::kOuter, lowest);
        }
        int32_t starts[kMostThreads + 1];
        SplitByWork(blocks, bands, work, starts);
        BandEdges<BevelEdge> from[kMostThreads];
        SweepArrays arrays[kMostThreads];
        for (int k = 0; k < bands; ++k) from[k].first = starts[k] << kCellRowBits;
        // Each band's lowest and highest number.
        uint32_t low[kMostThreads], high[kMostThreads];
        std::fill(low, low + bands, UINT32_MAX);
        std::fill(high, high + bands, 0u);
        BevelEdge** carried = nullptr;
        // The bands meet the edges in list order, each first in the band it starts in: a quad is
        // numbered when first met.
        bool ok = TakeBandEdges(swept, counted, from, bands, &carried, [&](const BevelEdge* e, int k) {
            for (OutlineVertex* q : {e->topOwner, e->bottomOwner})
                if (q) {
                    if (q->segmentNumber == 0) q->segmentNumber = segments++;
                    low[k] = std::min(low[k], q->segmentNumber);
                    high[k] = std::max(high[k], q->segmentNumber);
                }
        });
        int ready = 0;
        for (; ok && ready < bands; ++ready) {
            const int32_t first = from[ready].first, end = std::min(rows, starts[ready + 1] << kCellRowBits);
            const size_t most = counted.Most(first, end);
            if (low[ready] > high[ready]) low[ready] = high[ready] = 0;
            ok = arrays[ready].AllocateFor(most ? most : 1, true, size_t(high[ready] - low[ready]) + 1);
            arrays[ready].open.slotBase = low[ready];
            if (!ok) break;
        }
        if (ok) {
            bool done[kMostThreads];
            auto band = [&](int k) {
                const int32_t first = from[k].first, end = std::min(rows, starts[k + 1] << kCellRowBits);
                LowestWinner lowest{cells_, across_};
                done[k] = SweepBevelRows(from[k].carried, from[k].carriedCount, from[k].pending, first, end,
                                         box_.width, BevelSide::kOuter, lowest, arrays[k]);
            };
            ForEachBand(bands, band);
            for (int k = 0; k < bands; ++k) ok = ok && done[k];
        }
        for (int k = 0; k < ready; ++k) arrays[k].Release();
        Dispose(carried);
        counted.Release();
        return Renumbered(ok);
    }
    // Gives the set back its own numbering.
    bool Renumbered(bool ok) {
        if (listed_) {
            NumberListed(*listed_);
            return ok;
        }
        uint32_t counter = 1;
        NumberSegments(set_, &counter);
        return ok;
    }

    // The rows of the edges the first sweep cuts down, kept aside for the edges whose rows it
    // changes (only their owners, on most edges of the quads it takes whole).
    struct CutDown {
        static constexpr uint32_t kCapacity = 1024;
        struct Rows {
            uint32_t edge;
            int32_t first, last;
        };
        CutDown* next;
        uint32_t count;
        Rows rows[kCapacity];
    };
    bool KeepRows(size_t i, const BevelEdge& whole) {
        if (!cutDown_ || cutDown_->count == CutDown::kCapacity) {
            CutDown* c = AllocateArray<CutDown>(1);
            if (!c) return false;
            c->next = cutDown_;
            c->count = 0;
            cutDown_ = c;
        }
        cutDown_->rows[cutDown_->count++] = CutDown::Rows{uint32_t(i), whole.firstRow, whole.lastRow};
        return true;
    }
    void DisposeCutDown() {
        while (cutDown_) {
            CutDown* next = cutDown_->next;
            Dispose(cutDown_);
            cutDown_ = next;
        }
    }

    // The edges cut down for the first sweep get back their rows, owners and the values at
    // their first row.
    void RestoreList() {
        for (const CutDown* c = cutDown_; c; c = c->next)
            for (uint32_t k = 0; k < c->count; ++k) {
                BevelEdge* e = Edge(c->rows[k].edge);
                const uint32_t rows = uint32_t(e->firstRow - c->rows[k].first);
                e->x = int32_t(uint32_t(e->x) - rows * uint32_t(e->xStep));
                e->value = int32_t(uint32_t(e->value) - rows * uint32_t(e->valueStep));
                e->angle = int32_t(uint32_t(e->angle) - rows * uint32_t(e->angleStep));
                e->firstRow = c->rows[k].first;
                e->lastRow = c->rows[k].last;
            }
        // Owners as they were: a plain quad's owner is never null, so the sides left null are
        // those the first sweep dropped.
        InPieces(n_, [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                if (owners_[2 * i] < 0 && owners_[2 * i + 1] < 0) continue;
                BevelEdge* e = Edge(i);
                if (owners_[2 * i] >= 0 && !e->topOwner) {
                    e->topOwner = quads_[owners_[2 * i]].vertex;
                    e->flags &= ~kNoTopOwner;
                }
                if (owners_[2 * i + 1] >= 0 && !e->bottomOwner) {
                    e->bottomOwner = quads_[owners_[2 * i + 1]].vertex;
                    e->flags &= ~kNoBottomOwner;
                }
            }
        });
    }

    // The first sweep used its owners' links on the way: the plain quads get their numbers
    // back, every other owner -1, as Label() left them.
    void Relabel() {
        InPieces(n_, [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                const BevelEdge* e = Edge(i);
                for (OutlineVertex* q : {e->topOwner, e->bottomOwner})
                    if (q) __atomic_store_n(&q->firstLink, intptr_t(-1), __ATOMIC_RELAXED);
            }
        });
        InPieces(quadCount_, [&](size_t from, size_t to) {
            for (size_t k = from; k < to; ++k) quads_[k].vertex->firstLink = intptr_t(k + 1);
        });
    }

    // Calls f(quad) for every plain quad, in runs of quads on the module's threads; true when
    // some call returned true. A quad's bits are its own, but neighbours' may share a word:
    // the calls set bits with SetShared().
    template <class F>
    bool InRuns(F f) {
        std::atomic<bool> said{false};
        InPieces(quadCount_, [&](size_t from, size_t to) {
            bool any = false;  // one write at the end: pieces side by side would share a line
            for (size_t k = from; k < to; ++k)
                if (quads_[k].ok && f(quads_[k])) any = true;
            if (any) said.store(true, std::memory_order_relaxed);
        });
        return said.load();
    }
    // Calls f(from, to) for pieces of [0, count) on the module's threads.
    template <class F>
    static void InPieces(size_t count, F f) {
        ForEachPiece(count, 8192, f);
    }
    static void SetShared(uint64_t* bits, size_t k) {
        __atomic_fetch_or(&bits[k >> 6], uint64_t(1) << (k & 63), __ATOMIC_RELAXED);
    }

    // Marks the blocks where a plain quad can't decide a sample.
    bool MarkOut() {
        if (InRuns([&](const Quad& quad) { return MarkOutQuad(quad); })) any_ = true;
        return true;
    }
    // True when it marks one.
    bool MarkOutQuad(const Quad& quad) const {
        Plane plane;
        if (!QuadPlane(quad.vertex, d_, box_, &plane)) return false;
        bool any = false;
        ForEachBlock(quad, [&](int32_t at, int32_t r0, int32_t r1, int32_t lo, int32_t hi) {
            const size_t bit = quad.bit + size_t(at);
            // Strictly below every cell's winner.
            bool below = true;
            const int32_t block = quad.firstBlock + at;
            for (int32_t k = lo >> kCellColumnBits; lo <= hi && k <= hi >> kCellColumnBits && below; ++k) {
                const int32_t cell = cells_[size_t(block) * size_t(across_) + size_t(k)];
                const int32_t c0 = std::max(lo, k << kCellColumnBits);
                const int32_t c1 = std::min(hi, (k << kCellColumnBits) + (1 << kCellColumnBits) - 1);
                const double highest =
                    std::max({plane.At(c0, r0), plane.At(c1, r0), plane.At(c0, r1), plane.At(c1, r1)});
                below = highest + plane.margin < double(cell);
            }
            if (below) {
                SetShared(out_, bit);
                any = true;
            }
        });
        return any;
    }

    // The list again, packed into a new pool in list order (the old one's records go back):
    // every edge of a plain quad cut into the pieces over the rows it is kept on, every other
    // edge as it is. Every later walk of the list, by the sweeps and their bands, then reads
    // memory in order. The edges are taken in runs on the module's threads, twice: the first
    // time each run counts its pieces by first row, the second it writes them where the counts
    // put them, each row's pieces the newest edge's first (as a list made by pushing them
    // would have them; the order bits decide ties anyway).
    bool Rebuild(BevelEdge** edges) {
        Dispose(cells_);
        Dispose(near_);
        Dispose(owners_);  // the owners' labels tell their quads from here on
        quadBlocks_ = AllocateArray<QuadBlocks>(quadCount_);
        if (!quadBlocks_) return false;
        InPieces(quadCount_, [&](size_t from, size_t to) {
            for (size_t k = from; k < to; ++k) {
                const Quad& q = quads_[k];
                quadBlocks_[k] = QuadBlocks{q.ok ? q.bit : kWholeQuad, uint16_t(q.firstBlock), uint16_t(q.blocks)};
            }
        });
        Dispose(quads_);
        const size_t rows = size_t(4 * box_.height);
        auto kept = [&](size_t k, int32_t block) { return Kept(k, block); };
        // An owner's plain quad as its number - 1 (in its label), -1 for none or a whole one.
        auto quadOf = [&](const OutlineVertex* q) {
            if (!q || q->firstLink <= 0) return int32_t(-1);
            const int32_t k = int32_t(q->firstLink - 1);
            return quadBlocks_[k].bit == kWholeQuad ? int32_t(-1) : k;
        };
        // Calls put(first row, make) for each piece of edge i, make(p) writing it into p.
        auto pieces = [&](size_t i, auto put) {
            const BevelEdge& e = *Edge(i);
            const int32_t top = any_ ? quadOf(e.topOwner) : -1, bottom = any_ ? quadOf(e.bottomOwner) : -1;
            if (top < 0 && bottom < 0) {
                put(e.firstRow, [&](BevelEdge* p) { *p = e; });
                return;
            }
            Cut(top, bottom, e, kept, [&](int32_t first, int32_t last, OutlineVertex* top, OutlineVertex* bottom) {
                put(first, [&](BevelEdge* p) { MakePiece(e, p, first, last, top, bottom); });
                return true;
            });
        };
        RowPlaces places(n_, rows);
        uint64_t total = 0;
        if (!places.Count(pieces, &total)) return false;
        RecordPool packed = MakePool(gScanEdgePool.recordSize, gScanEdgePool.recordsPerBlock);
        bool ok = true;
        for (uint64_t i = 0; i < total && ok; ++i) ok = TakeRecord(packed) != nullptr;
        char** starts = ok ? NewPoolBlockStarts(packed) : nullptr;
        if (!starts) {
            EmptyPool(packed);
            return false;
        }
        auto place = [&](size_t i) { return BevelEdgeAt(starts, i); };
        places.Place(pieces, [&](size_t at, auto& make) { make(place(at)); });
        Dispose(quadBlocks_);
        Dispose(out_);
        InPieces(size_t(total), [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) place(i)->next = i + 1 < total ? place(i + 1) : nullptr;
        });
        *edges = total ? place(0) : nullptr;
        Dispose(starts);
        EmptyPool(gScanEdgePool);
        gScanEdgePool = packed;
        return true;
    }

    bool Fail(BevelEdge** edges) {
        if (n_ && blocks_) Unlabel();
        *edges = nullptr;
        return false;
    }

    OutlineContour* const set_;
    const SetVertices* const listed_;  // the set's vertices, or none: walked ring by ring
    const PixelRect box_;
    const double d_;
    bool othersFirst_ = false;  // the first sweep takes every quad but the round joins'
    double nearValue_ = 0;
    size_t n_ = 0, quadCount_ = 0;
    char** blocks_ = nullptr;  // the first record of each of the pool's blocks
    Quad* quads_ = nullptr;
    QuadBlocks* quadBlocks_ = nullptr;  // the quads' blocks alone, for the last list
    CutDown* cutDown_ = nullptr;  // newest first
    int32_t* owners_ = nullptr;  // per edge, top and bottom: the plain quad's number - 1, or -1
    uint64_t* near_ = nullptr;
    uint64_t* out_ = nullptr;
    int32_t* cells_ = nullptr;
    int32_t across_ = 0;
    bool any_ = false;  // some quad is left out of some rows
};

}  // namespace

bool PruneOuterQuads(OutlineContour* set, BevelEdge** edges, size_t count, const PixelRect& box, double d,
                     const SetVertices* listed) {
    Pruner pruner(set, listed, box, d);
    if (pruner.Run(edges, count)) return true;
    *edges = nullptr;
    return false;
}
