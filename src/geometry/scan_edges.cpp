#include "geometry/scan_edges.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/bands.h"
#include "core/memory.h"
#include "core/session.h"
#include "geometry/direction_table.h"
#include "geometry/join_pruning.h"
#include "geometry/offset.h"

RecordPool gScanEdgePool = MakePool(sizeof(BevelEdge), 1u << kBevelEdgeBlockBits);
RecordPool gFaceEdgePool = MakePool(sizeof(FaceEdge), 32);

namespace {

struct KeptEdges {
    RecordPool pool = MakePool(sizeof(BevelEdge), 1u << kBevelEdgeBlockBits);
    const OutlineContour* set = nullptr;  // none: nothing kept
    double d = 0;
    BevelEdge* edges = nullptr;
    PixelRect box{};
    uint32_t numbered = 0;
} gKept[2];  // outer, inner

}  // namespace

void KeepBevelEdges(bool inner, const OutlineContour* set, double d, BevelEdge* edges, const PixelRect& box,
                    uint32_t numbered) {
    DropKeptBevelEdges(inner);
    KeptEdges& k = gKept[inner];
    std::swap(k.pool, gScanEdgePool);
    k.set = set;
    k.d = d;
    k.edges = edges;
    k.box = box;
    k.numbered = numbered;
}

bool TakeKeptBevelEdges(bool inner, const OutlineContour* set, double d, BevelEdge** edges, PixelRect* box,
                        uint32_t* numbered) {
    KeptEdges& k = gKept[inner];
    const bool same = k.set && k.set == set && k.d == d;
    if (numbered) *numbered = same ? k.numbered : 0;
    if (same) {
        EmptyPool(gScanEdgePool);
        std::swap(k.pool, gScanEdgePool);
        *edges = k.edges;
        *box = k.box;
    }
    DropKeptBevelEdges(inner);
    return same;
}

void DropKeptBevelEdges(bool inner) {
    KeptEdges& k = gKept[inner];
    EmptyPool(k.pool);
    k.set = nullptr;
    k.edges = nullptr;
}

void DropAllKeptBevelEdges() {
    DropKeptBevelEdges(false);
    DropKeptBevelEdges(true);
}

namespace {

// y is kept in 1/4096 of a sample row, so that a difference × 4096 / height is the change per
// row and a row's centre is 4096 k + 2048.
constexpr double kYScale = 4.0 * 4096.0;
constexpr double kXScale = 4096.0;
constexpr int64_t kRowUnit = 4096;
// Half the side of the window in which bevel edges are kept, in pixels: beyond the largest
// path with its longest miter (anchors lie within 30000 pixels of the origin, and a miter cut
// at its limit ends within sqrt(2750^2 + 250^2) < 2762 pixels of its corner), and small
// enough that a raster's x (a box of at most 65534 pixels starting at most 32767 pixels left
// of the origin) and the bounds' 16.16 values hold every x in it.
constexpr double kReach = 32767.0;

// How an edge meets the sample rows: top end first.
struct Sampling {
    bool flipped;  // the end point is the top
    int32_t firstRow, lastRow;
    int64_t height;  // bottom minus top, in 1/4096 row
    int64_t lead;    // from the top to the first row's centre
    int64_t xTop, xBottom;  // 1/32768 pixel, biased
};

bool Sample(double x0, double y0, double x1, double y1, Sampling* s) {
    int64_t ya = int64_t(y0 * kYScale), yb = int64_t(y1 * kYScale);
    if (ya == yb) return false;
    int64_t xa = int64_t(x0 * kXScale) * 8 + kXBias, xb = int64_t(x1 * kXScale) * 8 + kXBias;
    s->flipped = yb < ya;
    if (s->flipped) {
        std::swap(ya, yb);
        std::swap(xa, xb);
    }
    // Arithmetic shifts round down, also above the first row.
    int64_t first = ((ya - kRowUnit / 2) >> 12) + 1;
    int64_t last = (yb - kRowUnit / 2) >> 12;
    if (last < first) return false;
    s->firstRow = int32_t(first);
    s->lastRow = int32_t(last);
    s->height = yb - ya;
    s->lead = first * kRowUnit + kRowUnit / 2 - ya;
    s->xTop = xa;
    s->xBottom = xb;
    return true;
}

// The value at the first row and the step per row of a quantity that changes by diff from
// the top to the bottom.
void Interpolate(const Sampling& s, int64_t top, int64_t diff, int32_t* start, int32_t* step) {
    if (s.firstRow == s.lastRow) {
        *step = 0;
        *start = int32_t(top + diff * s.lead / s.height);
    } else {
        int64_t perRow = diff * kRowUnit / s.height;
        *step = int32_t(perRow);
        *start = int32_t(top + ((perRow * s.lead) >> 12));
    }
}

// Edges are made newest first on a side list; AddSorted then merges them into the list by
// first row, which gives the order of inserting one by one at the first edge whose first row
// is the same or greater.
template <class Edge>
Edge* SortByFirstRow(Edge* list, size_t n) {
    if (n <= 1) {
        if (list) list->next = nullptr;
        return list;
    }
    size_t half = n / 2;
    Edge* second = list;
    for (size_t i = 0; i < half; ++i) second = second->next;
    Edge* a = SortByFirstRow(list, half);
    Edge* b = SortByFirstRow(second, n - half);
    Edge head{};
    Edge* tail = &head;
    while (a && b) {
        Edge** take = b->firstRow < a->firstRow ? &b : &a;  // ties keep the earlier (newer)
        tail->next = *take;
        tail = *take;
        *take = (*take)->next;
    }
    tail->next = a ? a : b;
    return head.next;
}

// The same order as SortByFirstRow by counting: edges go out by first row, those of one row in
// list order. Rows span at most the window's, so the counts are a small array; a short list
// over many rows is left to the merge sort. False when the arrays can't be had (-108).
template <class Edge>
bool CountingSortByFirstRow(Edge** list, size_t n) {
    int32_t low = (*list)->firstRow, high = low;
    for (Edge* e = *list; e; e = e->next) {
        if (e->firstRow < low) low = e->firstRow;
        if (e->firstRow > high) high = e->firstRow;
    }
    const size_t rows = size_t(int64_t(high) - low) + 1;
    if (rows > 4 * n + 4096) {
        *list = SortByFirstRow(*list, n);
        return true;
    }
    uint32_t* starts = AllocateArray<uint32_t>(rows + 1);
    Edge** order = starts ? AllocateArray<Edge*>(n) : nullptr;
    if (!order) {
        Dispose(starts);
        return false;
    }
    for (size_t r = 0; r <= rows; ++r) starts[r] = 0;
    for (Edge* e = *list; e; e = e->next) ++starts[e->firstRow - low + 1];
    for (size_t r = 1; r <= rows; ++r) starts[r] += starts[r - 1];
    for (Edge* e = *list; e; e = e->next) order[starts[e->firstRow - low]++] = e;
    for (size_t i = 0; i + 1 < n; ++i) order[i]->next = order[i + 1];
    order[n - 1]->next = nullptr;
    *list = order[0];
    Dispose(order);
    Dispose(starts);
    return true;
}

// False when memory runs out (-108); the list is then left as it was.
template <class Edge>
bool AddSorted(Edge** list, Edge* added, size_t n) {
    if (n == 0) return true;
    Edge* a = added;
    if (!CountingSortByFirstRow(&a, n)) return false;
    Edge* b = *list;
    Edge head{};
    Edge* tail = &head;
    while (a && b) {
        Edge** take = b->firstRow < a->firstRow ? &b : &a;  // new edges go first on ties
        tail->next = *take;
        tail = *take;
        *take = (*take)->next;
    }
    tail->next = a ? a : b;
    *list = head.next;
    return true;
}

struct Point {
    double x, y;
};

class BevelEdgeMaker {
public:
    explicit BevelEdgeMaker(double d) : d_(d) {}
    BevelEdge* made = nullptr;
    size_t count = 0;
    // Where the edges go: the pool's next record, or (counting) nowhere, or the pool's records
    // from `count` on, taken beforehand and found by their blocks' starts.
    enum class Mode { kTake, kCount, kPlace } mode = Mode::kTake;
    char* const* starts = nullptr;
    // Added to each edge's rows and x (the box's frame), placed edges only.
    int32_t rowShift = 0, xShift = 0;

    // An edge from a to b with the values, angles and owners at both ends.
    //
    // Where offset lines meet at a shallow angle their offset point lies arbitrarily far from
    // the outline, millions of pixels at a thin spike. Only the window of kReach pixels around
    // the document's origin can ever show (paths lie within 30000 pixels of it), and only
    // there does a stepped x stay within 32 bits. So an edge is cut to the window's rows, and
    // on the rows where it lies beyond a side of the window it runs along that side instead:
    // every row in the window still sees the edge, on the same side of every pixel.
    bool Edge(Point a, Point b, int32_t va, int32_t vb, int32_t aa, int32_t ab,
              OutlineVertex* oa, OutlineVertex* ob, uint32_t flags) {
        if (Inside(a) && Inside(b)) return Piece(a, b, va, vb, aa, ab, oa, ob, flags);
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) ||
            !std::isfinite(b.y) || a.y == b.y)
            return true;
        // Breaks along the edge, as fractions t of the way from a to b.
        double breaks[4];
        int n = 0;
        double t0 = (-kReach - a.y) / (b.y - a.y), t1 = (kReach - a.y) / (b.y - a.y);
        if (t0 > t1) std::swap(t0, t1);
        t0 = std::max(t0, 0.0);
        t1 = std::min(t1, 1.0);
        if (!(t0 < t1)) return true;  // no row of the window
        breaks[n++] = t0;
        if (b.x != a.x)
            for (double side : {-kReach, kReach}) {
                double t = (side - a.x) / (b.x - a.x);
                if (t > t0 && t < t1) breaks[n++] = t;
            }
        if (n == 3 && breaks[2] < breaks[1]) std::swap(breaks[1], breaks[2]);
        breaks[n++] = t1;
        int64_t turn = ShortTurn(aa, ab);
        auto at = [&](double t) {
            return Point{std::clamp(a.x + (b.x - a.x) * t, -kReach, kReach),
                         std::clamp(a.y + (b.y - a.y) * t, -kReach, kReach)};
        };
        auto value = [&](double t) { return int32_t(std::lround(va + (double(vb) - va) * t)); };
        auto angle = [&](double t) { return int32_t(aa + std::lround(double(turn) * t)); };
        for (int i = 0; i + 1 < n; ++i) {
            double from = breaks[i], to = breaks[i + 1];
            if (!(from < to)) continue;
            if (!Piece(at(from), at(to), value(from), value(to), angle(from), angle(to), oa, ob,
                       flags))
                return false;
        }
        return true;
    }

    bool Quad(OutlineVertex* p, EdgeBounds* bounds, bool outer);

private:
    static bool Inside(Point p) { return std::fabs(p.x) <= kReach && std::fabs(p.y) <= kReach; }
    // The change from angle a to angle b the short way round.
    static int64_t ShortTurn(int32_t a, int32_t b) {
        int64_t turn = int64_t(b) - a;
        if (turn > kHalfTurn) turn -= kFullTurn;
        else if (turn <= -kHalfTurn) turn += kFullTurn;
        return turn;
    }

    bool Piece(Point a, Point b, int32_t va, int32_t vb, int32_t aa, int32_t ab,
               OutlineVertex* oa, OutlineVertex* ob, uint32_t flags) {
        Sampling s;
        if (!Sample(a.x, a.y, b.x, b.y, &s)) return true;
        BevelEdge scratch;
        BevelEdge* e = mode == Mode::kCount ? &scratch
                       : mode == Mode::kPlace
                           ? BevelEdgeAt(starts, count)
                           : TakeRecord<BevelEdge>(gScanEdgePool);
        if (!e) return false;
        if (s.flipped) {
            std::swap(va, vb);
            std::swap(aa, ab);
            std::swap(oa, ob);
        }
        e->firstRow = s.firstRow;
        e->lastRow = s.lastRow;
        Interpolate(s, s.xTop, s.xBottom - s.xTop, &e->x, &e->xStep);
        Interpolate(s, va, int64_t(vb) - va, &e->value, &e->valueStep);
        Interpolate(s, aa, ShortTurn(aa, ab), &e->angle, &e->angleStep);
        e->flags = flags | (oa ? 0 : kNoTopOwner) | (ob ? 0 : kNoBottomOwner);
        e->topOwner = oa;
        e->bottomOwner = ob;
        e->next = made;
        if (mode == Mode::kPlace) {
            e->firstRow += rowShift;
            e->lastRow += rowShift;
            e->x += xShift;
        }
        if (mode != Mode::kCount) made = e;
        ++count;
        return true;
    }

    double d_;
};

int32_t Fixed16(double v) { return int32_t(v * 65536.0); }
// Bounds end where the edges do, at the window's sides (a far offset point would not even
// have a 16.16 value).
void Widen(EdgeBounds* b, Point p) {
    int32_t x = Fixed16(std::clamp(p.x, -kReach, kReach));
    int32_t y = Fixed16(std::clamp(p.y, -kReach, kReach));
    if (x < b->x0) b->x0 = x;
    if (x > b->x1) b->x1 = x;
    if (y < b->y0) b->y0 = y;
    if (y > b->y1) b->y1 = y;
}

int32_t Angle16(Point from, Point to) {
    return (DirectionAngle(to.x - from.x, to.y - from.y) << 16) + kFullTurn;
}

// The x gradient, per sample column in 16.16, of the plane through (o, 0), (s, 0), (b, 255).
int32_t DistanceGradient(Point o, Point s, Point b) {
    struct P {
        double x, y, v;
    } p[3] = {{o.x, o.y, 0}, {s.x, s.y, 0}, {b.x, b.y, 255}};
    if (p[1].y < p[0].y) std::swap(p[0], p[1]);
    if (p[2].y < p[1].y) std::swap(p[1], p[2]);
    if (p[1].y < p[0].y) std::swap(p[0], p[1]);
    double f = (p[1].y - p[0].y) / (p[2].y - p[0].y);
    double g = (f * (p[2].v - p[0].v) + (p[0].v - p[1].v)) /
               (f * (p[2].x - p[0].x) * 8 + (p[0].x - p[1].x) * 8) * 65536.0;
    // A quad without area has no plane; its gradient is 0 rather than a converted infinity.
    if (!(std::fabs(g) < 2147483647.0)) return 0;
    return int32_t(g);
}

bool BevelEdgeMaker::Quad(OutlineVertex* p, EdgeBounds* bounds, bool outer) {
    OutlineVertex* n = p->next;
    OutlineVertex* before = p->previous;
    Point b{p->x, p->y}, bn{n->x, n->y}, o{p->offsetX, p->offsetY};
    Point plain{bn.x + d_ * p->normalX, bn.y + d_ * p->normalY};
    Point s{n->offsetX, n->offsetY};
    bool nInverted = n->flags & kInvertedEdge;
    if (p->flags & (kInvertedEdge | kEndsAtPlain)) s = plain;
    if ((nInverted || (p->flags & kNextFromPlain)) &&
        (s.x - o.x) * p->normalX + (s.y - o.y) * p->normalY < 0)
        s = plain;  // the next offset point lies behind this offset line, towards the outline
    int32_t a0 = Angle16(b, o), a1 = Angle16(bn, s);
    p->distanceGradient = DistanceGradient(o, s, b);
    if (outer) {
        Widen(bounds, o);
        Widen(bounds, s);
    } else {
        Widen(bounds, b);
    }
    bool pInverted = p->flags & kInvertedEdge;
    OutlineVertex* left = (pInverted || (before->flags & kInvertedEdge) ||
                           (p->flags & kCheckOwnEdge))
                              ? nullptr
                              : before;
    if (!IsInserted(p) &&
        !Edge(b, bn, kOutlineValue, kOutlineValue, a0, a1, p, nullptr, kOutlineEdge))
        return false;
    if (!Edge(o, b, 0, kOutlineValue, a0, a0, p, left, 0)) return false;
    if (!Edge(o, s, 0, 0, a0, a1, nullptr, p, 0)) return false;
    if ((p->flags & (kNextFromPlain | kInvertedEdge)) || nInverted)
        if (!Edge(s, bn, 0, kOutlineValue, a1, a1, nullptr, p, 0)) return false;
    return true;
}

// Runs of this many vertices (and at least two of them) make a set's edges on the threads.
constexpr size_t kRunVertices = 4096;
size_t gRunVertices = 0;  // tests: 0 for kRunVertices
size_t RunVertices() { return gRunVertices ? gRunVertices : kRunVertices; }

}  // namespace

bool ListSetVertices(OutlineContour* list, SetVertices* listed) {
    *listed = SetVertices{};
    if (ThreadCount() < 2) return true;
    // One walk of the rings (each step a vertex far from the last in memory) into blocks of
    // pointers, then one pass over those in memory order into the list.
    RecordPool pointers = MakePool(sizeof(OutlineVertex*), 4096);
    size_t vertices = 0;
    bool ok = true;
    for (OutlineContour* oc = list; oc && ok; oc = oc->nextContour)
        if (OutlineVertex* first = oc->firstVertex) {
            OutlineVertex* v = first;
            do {
                auto* at = TakeRecord<OutlineVertex*>(pointers);
                if (!(ok = at != nullptr)) break;
                *at = v;
                ++vertices;
            } while ((v = v->next) != first);
        }
    OutlineVertex** at = nullptr;
    char** starts = nullptr;
    if (ok && vertices / RunVertices() >= 2) {
        at = AllocateArray<OutlineVertex*>(vertices);
        starts = at ? NewPoolBlockStarts(pointers) : nullptr;
        ok = starts != nullptr;
        if (ok) {
            for (size_t i = 0; i < vertices; i += 4096)
                memcpy(at + i, starts[i / 4096], sizeof(OutlineVertex*) * std::min<size_t>(4096, vertices - i));
            *listed = SetVertices{at, vertices};
        } else {
            Dispose(at);
        }
    }
    Dispose(starts);
    EmptyPool(pointers);
    return ok;
}

void DisposeSetVertices(SetVertices* listed) {
    Dispose(listed->at);
    listed->count = 0;
}

void NumberListed(const SetVertices& listed) {
    ForEachPiece(listed.count, 8192, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) listed.at[i]->segmentNumber = uint32_t(i + 1);
    });
}

namespace {

// The edges of a set's listed vertices, in runs of them: each run counted (and bounded) on the
// threads, the records taken for all, and each run's edges made into its own records, in the
// very order and with the very links that one walk would give them, already moved into the
// box's frame. False when memory runs out.
bool MakeBevelEdgesInRuns(const SetVertices& listed, BevelEdge** edges, EdgeBounds* bounds, double d, bool outer,
                          size_t* count, PixelRect* box) {
    if (Failed()) return false;
    const size_t vertices = listed.count;
    OutlineVertex* const* order = listed.at;
    const size_t runs = std::min<size_t>(vertices / RunVertices(), size_t(4 * kMostThreads));
    size_t* made = AllocateArray<size_t>(runs + 1);
    EdgeBounds* runBounds = made ? AllocateArray<EdgeBounds>(runs) : nullptr;
    char** starts = nullptr;
    auto done = [&](bool ok) {
        Dispose(made);
        Dispose(runBounds);
        Dispose(starts);
        return ok;
    };
    if (!runBounds) return done(false);
    auto runStart = [&](size_t r) { return vertices * r / runs; };
    auto countRun = [&](int r) {
        BevelEdgeMaker maker(d);
        maker.mode = BevelEdgeMaker::Mode::kCount;
        runBounds[r] = *bounds;
        for (size_t i = runStart(size_t(r)); i < runStart(size_t(r) + 1); ++i) maker.Quad(order[i], &runBounds[r], outer);
        made[r + 1] = maker.count;
    };
    ForEachBand(int(runs), countRun);
    made[0] = 0;
    for (size_t r = 0; r < runs; ++r) {
        made[r + 1] += made[r];
        bounds->x0 = std::min(bounds->x0, runBounds[r].x0);
        bounds->y0 = std::min(bounds->y0, runBounds[r].y0);
        bounds->x1 = std::max(bounds->x1, runBounds[r].x1);
        bounds->y1 = std::max(bounds->y1, runBounds[r].y1);
    }
    *box = BoundsToPixels(*bounds);
    const size_t total = made[runs];
    for (size_t i = 0; i < total; ++i)
        if (!TakeRecord(gScanEdgePool)) return done(false);
    starts = NewPoolBlockStarts(gScanEdgePool);
    if (!starts) return done(false);
    auto record = [&](size_t i) { return BevelEdgeAt(starts, i); };
    auto make = [&](int r) {
        BevelEdgeMaker maker(d);
        maker.mode = BevelEdgeMaker::Mode::kPlace;
        maker.starts = starts;
        maker.count = made[r];
        maker.made = made[r] ? record(made[r] - 1) : nullptr;
        maker.rowShift = -4 * box->top;
        maker.xShift = -32768 * box->left;
        EdgeBounds ignored = *bounds;
        for (size_t i = runStart(size_t(r)); i < runStart(size_t(r) + 1); ++i) maker.Quad(order[i], &ignored, outer);
    };
    ForEachBand(int(runs), make);
    *edges = total ? record(total - 1) : nullptr;
    *count = total;
    return done(true);
}

// With `unsorted`, *edges gets the edges as made, newest first, and *unsorted their count.
bool MakeBevelEdges(OutlineContour* list, BevelEdge** edges, EdgeBounds* bounds, double d,
                    bool outer, size_t* unsorted = nullptr) {
    BevelEdgeMaker maker(d);
    bool ok = true;
    for (OutlineContour* oc = list; oc && ok; oc = oc->nextContour) {
        OutlineVertex* first = oc->firstVertex;
        if (!first) continue;
        OutlineVertex* p = first;
        do {
            if (!maker.Quad(p, bounds, outer) || Failed()) {
                ok = false;
                break;
            }
            p = p->next;
        } while (p != first);
    }
    if (unsorted) {
        *unsorted = maker.count;
        *edges = maker.made;
        return ok;
    }
    return AddSorted(edges, maker.made, maker.count) && ok;
}

}  // namespace

void SetEdgeRunVertices(size_t vertices) { gRunVertices = vertices; }

EdgeBounds BoundsAt(const OutlineVertex* v) {
    int32_t x = Fixed16(v->x), y = Fixed16(v->y);
    return EdgeBounds{x, y, x, y};
}

PixelRect BoundsToPixels(const EdgeBounds& b) {
    int32_t left = b.x0 >> 16, top = b.y0 >> 16;
    int32_t right = int32_t((int64_t(b.x1) + 0xFFFF) >> 16);
    int32_t bottom = int32_t((int64_t(b.y1) + 0xFFFF) >> 16);
    return PixelRect{left, top, right - left, bottom - top};
}

bool MakeFaceEdges(OutlineContour* list, FaceEdge** edges, PixelRect* rect) {
    *edges = nullptr;
    FaceEdge* made = nullptr;
    size_t count = 0;
    bool ok = true;
    EdgeBounds bounds{};
    bool any = false;
    for (OutlineContour* oc = list; oc && ok; oc = oc->nextContour) {
        OutlineVertex* first = oc->firstVertex;
        if (!first) continue;
        if (!any) bounds = BoundsAt(first);
        any = true;
        OutlineVertex* v = first;
        do {
            Widen(&bounds, Point{v->x, v->y});
            Sampling s;
            if (Sample(v->x, v->y, v->next->x, v->next->y, &s)) {
                FaceEdge* e = TakeRecord<FaceEdge>(gFaceEdgePool);
                if (!e) {
                    ok = false;
                    break;
                }
                e->firstRow = s.firstRow;
                e->lastRow = s.lastRow;
                Interpolate(s, s.xTop, s.xBottom - s.xTop, &e->x, &e->xStep);
                e->next = made;
                made = e;
                ++count;
            }
            v = v->next;
        } while (v != first);
    }
    ok = AddSorted(edges, made, count) && ok;
    *rect = BoundsToPixels(bounds);
    return ok;
}

bool MakeOuterBevelEdges(OutlineContour* list, BevelEdge** edges, EdgeBounds* bounds, double d) {
    return MakeBevelEdges(list, edges, bounds, d, true);
}

bool MakeInnerBevelEdges(OutlineContour* list, BevelEdge** edges, EdgeBounds* bounds, double d) {
    return MakeBevelEdges(list, edges, bounds, d, false);
}

bool SortBevelEdges(BevelEdge** list, size_t n) {
    BevelEdge* sorted = nullptr;
    if (!AddSorted(&sorted, *list, n)) return false;
    *list = sorted;
    return true;
}

void NumberSegments(OutlineContour* list, uint32_t* counter) {
    for (OutlineContour* oc = list; oc; oc = oc->nextContour) {
        OutlineVertex* first = oc->firstVertex;
        if (!first) continue;
        OutlineVertex* v = first;
        do {
            v->segmentNumber = (*counter)++;
            v = v->next;
        } while (v != first);
    }
}

void ShiftEdges(BevelEdge* edges, int32_t left, int32_t top) {
    for (BevelEdge* e = edges; e; e = e->next) {
        e->firstRow -= 4 * top;
        e->lastRow -= 4 * top;
        e->x -= 32768 * left;
    }
}

void ShiftEdges(FaceEdge* edges, int32_t left, int32_t top) {
    for (FaceEdge* e = edges; e; e = e->next) {
        e->firstRow -= 4 * top;
        e->lastRow -= 4 * top;
        e->x -= 32768 * left;
    }
}

bool MakeBevelBox(OutlineContour* set, bool inner, double d, BevelEdge** edges, PixelRect* box, uint32_t* numbered) {
    EmptyPool(gScanEdgePool);
    *edges = nullptr;
    if (numbered) *numbered = 0;
    EdgeBounds bounds = BoundsAt(set->firstVertex);
    size_t count = 0;
    // A large set's vertices listed, for passes over them in runs on the threads.
    SetVertices listed;
    if (!ListSetVertices(set, &listed)) return false;
    // The inner edges are sorted here; the outer ones by the pruning.
    auto finish = [&]() {
        bool ok = true;
        if (!inner) {
            ok = PruneOuterQuads(set, edges, count, *box, d, listed.at ? &listed : nullptr);
        } else {
            BevelEdge* made = *edges;
            *edges = nullptr;
            ok = AddSorted(edges, made, count);
        }
        // The sweeps' numbering of the vertices, list order from 1, while they are listed.
        if (ok && numbered && listed.at && listed.count < UINT32_MAX) {
            NumberListed(listed);
            *numbered = uint32_t(listed.count);
        }
        DisposeSetVertices(&listed);
        return ok || (*edges = nullptr, false);
    };
    if (listed.at) {
        if (MakeBevelEdgesInRuns(listed, edges, &bounds, d, !inner, &count, box)) return finish();
        DisposeSetVertices(&listed);
        return *edges = nullptr, false;
    }
    const bool made = MakeBevelEdges(set, edges, &bounds, d, !inner, &count);
    *box = BoundsToPixels(bounds);
    if (!made) {
        *edges = nullptr;
        return false;
    }
    ShiftEdges(*edges, box->left, box->top);
    return finish();
}
