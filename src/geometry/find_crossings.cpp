// One crossing pass: every pair of edges is tested exactly (64-bit products, parameters as
// fractions compared with 128-bit products), every edge is split where others cross or touch
// it, and the vertices at each such point are gathered into a crossing group.
//
// Only pairs whose boxes meet can cross, so the indexed order finds them with sweeps down
// vertical strips of boxes sorted by their tops and then tests them, edge by edge in ring order and each edge's
// partners in ring order, exactly as the plain order meets them. Records with equal
// parameters keep the order in which they were added, so that order has to be the same for
// the split points, groups and outlines to come out the same.
//
// Between the passes of one resolution, an unchanged pair of edges tests as it did, so a pass
// after the first tests only the pairs with an edge changed since and replays the others
// that added records (CrossingPassMemory), and a light pass even leaves their joins out until
// it turns out to be the last (FindCrossingsIndexed).
#include <algorithm>

#include "core/memory.h"
#include "core/session.h"
#include "core/wide.h"
#include "geometry/crossing.h"
#include "geometry/pools.h"
#include "geometry/resolve.h"

namespace {

// Records live only for one pass, so they come from a pool emptied when the pass ends rather
// than one block each: a pass over a large path makes hundreds of thousands of them.
RecordPool gCrossingRecordPool = MakePool(sizeof(CrossingRecord), 256);
// Records added so far: a pair whose test moved it on is one the next pass must test again.
size_t gRecordsAdded = 0;
// Vertices inserted so far: with the edges of a pass they bound the edges of the next.
size_t gVerticesInserted = 0;

int64_t Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) { return ax * by - ay * bx; }

// Whether p lies on the line through a and b.
bool OnLine(Point824 a, Point824 b, Point824 p) {
    return (int64_t(b.y) - a.y) * (int64_t(p.x) - a.x) ==
           (int64_t(b.x) - a.x) * (int64_t(p.y) - a.y);
}

// For p on the line through a and b: whether p lies strictly between them, with the position
// along the edge as o / w.
bool StrictlyInside(Point824 a, Point824 b, Point824 p, int64_t* o, int64_t* w) {
    if (a.x != b.x) {
        *o = int64_t(p.x) - a.x;
        *w = int64_t(b.x) - a.x;
    } else {
        *o = int64_t(p.y) - a.y;
        *w = int64_t(b.y) - a.y;
    }
    if (*w < 0) {
        *o = -*o;
        *w = -*w;
    }
    return *o > 0 && *o < *w;
}

int CompareParameter(const CrossingRecord* r, int64_t numerator, int64_t denominator) {
    if (r->denominator == denominator)
        return r->numerator < numerator ? -1 : (r->numerator > numerator ? 1 : 0);
    return Compare(Mul64(r->numerator, denominator), Mul64(numerator, r->denominator));
}

// Adds a record to the owner's list behind every record of a smaller or equal parameter.
CrossingRecord* AddRecord(PathVertex* owner, int64_t numerator, int64_t denominator,
                          uint8_t flags, PathVertex* vertex) {
    auto* r = TakeRecord<CrossingRecord>(gCrossingRecordPool);
    if (!r) return nullptr;
    ++gRecordsAdded;
    r->numerator = numerator;
    r->denominator = denominator;
    r->flags = flags;
    r->vertex = vertex;
    r->mate = nullptr;
    CrossingRecord** link = &owner->crossingList;
    CrossingRecord* before = nullptr;
    while (*link && CompareParameter(*link, numerator, denominator) <= 0) {
        before = *link;
        link = &before->next;
    }
    if (before && CompareParameter(before, numerator, denominator) == 0)
        before->flags |= kCrossSameFollows;
    r->next = *link;
    *link = r;
    return r;
}

// A record on each edge of a pair, each knowing the other.
bool AddPair(PathVertex* a, int64_t n1, int64_t d1, uint8_t f1, PathVertex* c, int64_t n2,
             int64_t d2, uint8_t f2, PathVertex* v1, PathVertex* v2) {
    CrossingRecord* first = AddRecord(a, n1, d1, f1, v1);
    if (!first) return false;
    CrossingRecord* second = AddRecord(c, n2, d2, f2, v2);
    if (!second) return false;
    first->mate = second;
    second->mate = first;
    return true;
}

// Tests the edge of a (A to B) against the later edge of c (C to D).
bool TestPair(PathVertex* a, SubpathContour* ca, PathVertex* c, SubpathContour* cc) {
    Point824 A = PositionOf(a), B = PositionOf(a->next);
    Point824 C = PositionOf(c), D = PositionOf(c->next);
    if (A == C) {
        ca->crossed = cc->crossed = 1;
        return AddPair(a, 0, 1, kCrossAtStart | kCrossExact, c, 0, 1,
                       kCrossPartner | kCrossAtStart | kCrossExact, c, a);
    }
    // Touching boxes count as overlapping.
    if ((A.x < B.x ? A.x : B.x) > (C.x > D.x ? C.x : D.x) ||
        (C.x < D.x ? C.x : D.x) > (A.x > B.x ? A.x : B.x) ||
        (A.y < B.y ? A.y : B.y) > (C.y > D.y ? C.y : D.y) ||
        (C.y < D.y ? C.y : D.y) > (A.y > B.y ? A.y : B.y))
        return true;
    int64_t o, w;
    // A inside the other edge. Collinear edges can also have C inside this one, so the tests
    // below still run: an overlap must split both edges.
    if (OnLine(C, D, A) && StrictlyInside(C, D, A, &o, &w)) {
        ca->crossed = cc->crossed = 1;
        if (!AddRecord(c, o, w, kCrossPartner | kCrossExact, a)) return false;
    }
    if (C == B) return true;
    if (OnLine(A, B, C) && StrictlyInside(A, B, C, &o, &w)) {
        ca->crossed = cc->crossed = 1;
        return AddPair(a, o, w, kCrossExact, c, 0, 1, kCrossPartner | kCrossAtStart, c, a);
    }
    int64_t rx = int64_t(B.x) - A.x, ry = int64_t(B.y) - A.y;
    int64_t sx = int64_t(D.x) - C.x, sy = int64_t(D.y) - C.y;
    int64_t qx = int64_t(C.x) - A.x, qy = int64_t(C.y) - A.y;
    int64_t denominator = Cross(rx, ry, sx, sy);
    if (denominator == 0) return true;
    int64_t t = Cross(qx, qy, sx, sy), u = Cross(qx, qy, rx, ry);
    if (denominator < 0) {
        denominator = -denominator;
        t = -t;
        u = -u;
    }
    if (t <= 0 || t >= denominator || u <= 0 || u >= denominator) return true;
    ca->crossed = cc->crossed = 1;
    return AddPair(a, t, denominator, 0, c, u, denominator, kCrossPartner, c, a);
}

// TestPair for an edge (A to B) and the next edge of its ring (B to D): their boxes always
// meet and B is the point they share, so of its tests only those that can still find
// something are left: A at B, or A inside the next edge where the ring folds back on itself.
bool TestNextPair(PathVertex* a, SubpathContour* ca, PathVertex* c) {
    Point824 A = PositionOf(a), B = PositionOf(c), D = PositionOf(c->next);
    if (A == B || !(PositionOf(a->next) == B)) return TestPair(a, ca, c, ca);
    int64_t o, w;
    if (OnLine(B, D, A) && StrictlyInside(B, D, A, &o, &w)) {
        ca->crossed = 1;
        if (!AddRecord(c, o, w, kCrossPartner | kCrossExact, a)) return false;
    }
    return true;
}

// start + t × (end - start) rounded half away from zero, t = numerator / denominator in (0, 1).
int32_t RoundAlong(int32_t start, int32_t end, int64_t numerator, int64_t denominator,
                   bool* rounded) {
    int64_t difference = int64_t(end) - start;
    if (difference == 0) return start;
    uint64_t span = uint64_t(difference < 0 ? -difference : difference);
    uint64_t d = uint64_t(denominator), q, r;
    Int128 product = Mul64(numerator, int64_t(span));
    if (product.hi == 0) {
        q = product.lo / d;
        r = product.lo % d;
    } else {
        // The quotient is below the span (t < 1), so a double estimate is off by at most a
        // few units; the exact remainder corrects it. The remainder stays below the
        // denominator, so doubling it never leaves 64 bits.
        q = uint64_t(double(numerator) / double(denominator) * double(span));
        if (q >= span) q = span - 1;
        Int128 rest = Sub(product, Mul64(int64_t(q), denominator));
        while (rest.hi < 0) {
            --q;
            rest = Add(rest, Int128{0, d});
        }
        while (rest.hi > 0 || rest.lo >= d) {
            ++q;
            rest = Sub(rest, Int128{0, d});
        }
        r = rest.lo;
    }
    if (r != 0) {
        *rounded = true;
        if (r >= d - r) ++q;
    }
    return int32_t(start + (difference < 0 ? -int64_t(q) : int64_t(q)));
}

// The group operations of a pass that leaves out the unchanged pairs' joins (see
// FindCrossingsIndexed), in the order made, each with its place in a pass that makes them
// all: the earlier edge's number above, the later one's below for the join of a pair's start
// vertices, all ones below for those of the earlier edge's split.
struct GroupOp {
    uint64_t place;
    PathVertex* a;
    PathVertex* b;  // none: a gets a group of its own unless it has one
};
constexpr uint64_t kAtSplit = 0xFFFFFFFFu;

struct GroupLog {
    GroupOp* ops = nullptr;
    size_t count = 0, capacity = 0;
    uint64_t place = 0;  // of the operations being made

    ~GroupLog() { Dispose(ops); }
    bool Add(PathVertex* a, PathVertex* b);
};

// JoinGroups and EnsureGroup, noted in the log if there is one.
bool Join(CrossingGroupList* groups, GroupLog* log, PathVertex* a, PathVertex* b) {
    return JoinGroups(groups, a, b) && (!log || log->Add(a, b));
}
bool Ensure(CrossingGroupList* groups, GroupLog* log, PathVertex* a) {
    return EnsureGroup(groups, a) && (!log || log->Add(a, nullptr));
}

// The records themselves go with the pool at the end of the pass.
void DisposeCrossingList(PathVertex* v) { v->crossingList = nullptr; }

bool Within(Point824 p, const PathVertex* v, int32_t units) {
    int64_t dx = int64_t(p.x) - v->x, dy = int64_t(p.y) - v->y;
    return dx >= -units && dx <= units && dy >= -units && dy <= units;
}

// Inserts a vertex for every crossing run of v's edge and groups the vertices at each point.
// A point that had to be rounded to within snapUnits of an end of the edge (in either
// direction) is placed on that end vertex instead of beside it; 0 snaps nothing. With mark,
// v and every inserted vertex get kChangedEdge when the edge is split.
bool SplitEdge(PathVertex* v, CrossingGroupList* groups, bool* rounded, int32_t snapUnits,
               bool mark, GroupLog* log = nullptr) {
    PathVertex* end = v->next;
    PathVertex* last = v;
    CrossingRecord* record = v->crossingList;
    bool ok = true;
    while (record && ok) {
        CrossingRecord* runEnd = record;
        while ((runEnd->flags & kCrossSameFollows) && runEnd->next) runEnd = runEnd->next;
        CrossingRecord* after = runEnd->next;
        PathVertex* point = v;
        if (!(record->flags & kCrossAtStart)) {
            const CrossingRecord* known = nullptr;
            for (CrossingRecord* r = record; r != after && !known; r = r->next)
                if (r->flags & (kCrossPartner | kCrossExact)) known = r;
            Point824 p;
            bool inexact = false;
            if (known) {
                p = PositionOf(known->vertex);
            } else {
                p.x = RoundAlong(v->x, end->x, record->numerator, record->denominator, &inexact);
                p.y = RoundAlong(v->y, end->y, record->numerator, record->denominator, &inexact);
                if (inexact) *rounded = true;
            }
            // The two end vertices are the only ones a point so close can go to without
            // reordering the edge's points.
            if (inexact && snapUnits > 0 && Within(p, v, snapUnits)) {
                point = v;
            } else if (inexact && snapUnits > 0 && Within(p, end, snapUnits)) {
                point = end;
            } else {
                point = TakeRecord<PathVertex>(gPathVertexPool);
                if (!point) {
                    ok = false;
                    break;
                }
                point->flags = (v->flags & kCurveVertex) ? (kTraversalBits | kSmoothVertex | kCurveVertex)
                                                         : kTraversalBits;
                if (mark) {
                    point->flags |= kChangedEdge;
                    v->flags |= kChangedEdge;
                }
                point->x = p.x;
                point->y = p.y;
                ++gVerticesInserted;
                point->crossingGroup = nullptr;
                point->crossingList = nullptr;
                point->previous = last;
                point->next = last->next;
                last->next->previous = point;
                last->next = point;
                last = point;
            }
        }
        for (CrossingRecord* r = record; r != after && ok; r = r->next) {
            if (r->flags & (kCrossPartner | kCrossExact)) ok = Join(groups, log, point, r->vertex);
            if (!(r->flags & kCrossPartner) && r->mate) {
                r->mate->vertex = point;
                r->mate->flags |= kCrossResolved;
            }
        }
        if (ok) ok = Ensure(groups, log, point);
        record = after;
    }
    DisposeCrossingList(v);
    return ok;
}

void DisposeAllCrossingLists(SubpathContour* contours) {
    for (SubpathContour* c = contours; c; c = c->nextContour) {
        PathVertex* first = c->firstVertex;
        if (!first) continue;
        PathVertex* v = first;
        do {
            DisposeCrossingList(v);
            v = v->next;
        } while (v != first);
    }
}

// Every edge against every later edge; the reference for the indexed order.
bool FindCrossingsPlain(SubpathContour* contours, CrossingGroupList* groups, int32_t snapUnits) {
    bool rounded = false;
    for (SubpathContour* c = contours; c; c = c->nextContour) {
        PathVertex* first = c->firstVertex;
        if (!first) continue;
        PathVertex* v = first;
        do {
            PathVertex* b = v->next;  // the edges split so far lie before v
            v->flags &= ~kChangedEdge;
            bool ok = true;
            for (PathVertex* w = b; w != first && ok; w = w->next) ok = TestPair(v, c, w, c);
            for (SubpathContour* c2 = c->nextContour; c2 && ok; c2 = c2->nextContour) {
                PathVertex* f2 = c2->firstVertex;
                if (!f2) continue;
                PathVertex* w = f2;
                do {
                    ok = TestPair(v, c, w, c2);
                    w = w->next;
                } while (ok && w != f2);
            }
            if (!ok || !SplitEdge(v, groups, &rounded, snapUnits, false)) {
                DisposeAllCrossingLists(contours);
                return false;
            }
            v = b;
        } while (v != first);
    }
    return rounded;
}

struct PassEdge {
    PathVertex* start;
    SubpathContour* contour;
};

struct SweepBox {
    int32_t top, bottom, left, right;
    uint32_t edge;  // ring order number
};

// A meeting pair of edges as one sortable number: the earlier edge's ring order number above,
// the later one's below (each in `bits` bits), so that sorting puts the pairs in the order the
// plain search meets them.
using PairKey = uint64_t;

// Sorts keys below 2^bits by their digits, least significant first (each pass stable): linear
// in the count, where a comparison sort of the many pairs of a large path is not. False on
// memory failure; the keys are then unchanged.
bool RadixSort(PairKey* keys, size_t n, int bits) {
    constexpr int kDigitBits = 11;
    constexpr uint32_t kDigits = 1u << kDigitBits;
    if (n < 2) return true;
    auto* other = AllocateArray<PairKey>(n);
    auto* counts = AllocateArray<uint32_t>(kDigits);
    bool ok = other && counts;
    PairKey* from = keys;
    PairKey* to = other;
    for (int shift = 0; ok && shift < bits; shift += kDigitBits) {
        std::fill(counts, counts + kDigits, 0u);
        for (size_t i = 0; i < n; ++i) ++counts[(from[i] >> shift) & (kDigits - 1)];
        uint32_t sum = 0;
        for (uint32_t d = 0; d < kDigits; ++d) {
            uint32_t size = counts[d];
            counts[d] = sum;
            sum += size;
        }
        for (size_t i = 0; i < n; ++i) to[counts[(from[i] >> shift) & (kDigits - 1)]++] = from[i];
        std::swap(from, to);
    }
    if (ok && from != keys) std::copy(from, from + n, keys);
    Dispose(other);
    Dispose(counts);
    return ok;
}

// A growing array of pair keys.
// Room for one more element at the end of a growing array; false on memory failure.
template <class T>
bool MakeRoom(T*& items, size_t count, size_t* capacity) {
    if (count < *capacity) return true;
    size_t grown = *capacity ? 2 * *capacity : 1024;
    auto* bigger = AllocateArray<T>(grown);
    if (!bigger) return false;
    std::copy(items, items + count, bigger);
    Dispose(items);
    items = bigger;
    *capacity = grown;
    return true;
}

bool GroupLog::Add(PathVertex* a, PathVertex* b) {
    if (!MakeRoom(ops, count, &capacity)) return false;
    ops[count++] = GroupOp{place, a, b};
    return true;
}

struct PairList {
    PairKey* keys = nullptr;
    size_t count = 0, capacity = 0;
    int bits = 32;  // of each edge's number in a key

    ~PairList() { Dispose(keys); }

    bool Add(uint32_t earlier, uint32_t later) {
        if (!MakeRoom(keys, count, &capacity)) return false;
        keys[count++] = PairKey(earlier) << bits | later;
        return true;
    }
};

// The vertices whose next one lies within a unit, in ring order: the merge after the pass
// steps only there.
struct CandidateList {
    MergeCandidate* items = nullptr;
    size_t count = 0, capacity = 0;

    ~CandidateList() { Dispose(items); }

    bool AddIfClose(PathVertex* v, SubpathContour* c) {
        const PathVertex* w = v->next;
        int64_t dx = int64_t(w->x) - v->x, dy = int64_t(w->y) - v->y;
        if (dx < -1 || dx > 1 || dy < -1 || dy > 1) return true;
        if (!MakeRoom(items, count, &capacity)) return false;
        items[count++] = MergeCandidate{v, c};
        return true;
    }
};

// The boxes filed into vertical strips, each strip's boxes sorted by top. Two boxes meet only
// if they share the strip that holds the larger of their left sides, so each meeting pair is
// found in exactly one strip, by a sweep down that strip.
struct StripTable {
    int64_t base = 0;
    int shift = 0;
    uint32_t strips = 0;
    uint32_t* stripStart = nullptr;  // strips + 1
    SweepBox* boxes = nullptr;
    // For ForEachMeeting: where each strip's tall boxes start, and its tallest other box.
    uint32_t* tallStart = nullptr;
    int64_t* stripHeight = nullptr;

    ~StripTable() {
        Dispose(stripStart);
        Dispose(boxes);
        Dispose(tallStart);
        Dispose(stripHeight);
    }

    uint32_t StripOf(int32_t x) const { return uint32_t((int64_t(x) - base) >> shift); }

    bool Build(const SweepBox* list, uint32_t n) {
        if (!n) return true;
        int64_t left = INT64_MAX, right = INT64_MIN;
        uint64_t width = 0;
        for (uint32_t i = 0; i < n; ++i) {
            left = std::min<int64_t>(left, list[i].left);
            right = std::max<int64_t>(right, list[i].right);
            width += uint64_t(int64_t(list[i].right) - list[i].left);
        }
        base = left;
        // Narrow strips, widened while boxes wider than a strip would be filed too often: a box
        // of width w lies in at most w / 2^shift + 2 strips.
        int64_t range = right - left;
        int64_t target = std::max<int64_t>(1, n / 4);
        while ((range >> shift) >= target) ++shift;
        while ((width >> shift) > uint64_t(n) + 64 && (range >> shift) > 0) ++shift;
        strips = uint32_t((range >> shift) + 1);
        stripStart = AllocateArray<uint32_t>(size_t(strips) + 1);
        if (!stripStart) return false;
        std::fill(stripStart, stripStart + strips + 1, 0u);
        uint64_t total = 0;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t first = StripOf(list[i].left), last = StripOf(list[i].right);
            for (uint32_t k = first; k <= last; ++k) ++stripStart[k];
            total += last - first + 1;
        }
        if (total >= UINT32_MAX) {
            ReportOutOfMemory();
            return false;
        }
        boxes = AllocateArray<SweepBox>(size_t(total));
        if (!boxes) return false;
        uint32_t sum = 0;
        for (uint32_t k = 0; k <= strips; ++k) {
            uint32_t size = stripStart[k];
            stripStart[k] = sum;
            sum += size;
        }
        // Filling moves each strip's start to its end, the next strip's start; shifted back
        // after. Each strip is then sorted on its own: strips are short.
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t first = StripOf(list[i].left), last = StripOf(list[i].right);
            for (uint32_t k = first; k <= last; ++k) boxes[stripStart[k]++] = list[i];
        }
        for (uint32_t k = strips; k > 0; --k) stripStart[k] = stripStart[k - 1];
        stripStart[0] = 0;
        for (uint32_t k = 0; k < strips; ++k)
            std::sort(boxes + stripStart[k], boxes + stripStart[k + 1],
                      [](const SweepBox& a, const SweepBox& b) { return a.top < b.top; });
        return true;
    }

    // Moves the boxes of each strip much taller than its average behind the others (both
    // parts still sorted by top) and notes the height of the tallest of the others, so that a
    // query can start at the first of them whose top is that far above its own and look at
    // the few tall ones apart. A path's closing edge can be as tall as the path.
    bool PrepareQueries() {
        if (!strips) return true;
        tallStart = AllocateArray<uint32_t>(strips);
        stripHeight = AllocateArray<int64_t>(strips);
        uint32_t largest = 0;
        for (uint32_t k = 0; k < strips; ++k) largest = std::max(largest, stripStart[k + 1] - stripStart[k]);
        auto* tall = AllocateArray<SweepBox>(largest);
        bool ok = tallStart && stripHeight && (tall || !largest);
        for (uint32_t k = 0; ok && k < strips; ++k) {
            uint32_t from = stripStart[k], to = stripStart[k + 1];
            int64_t sum = 0;
            for (uint32_t i = from; i < to; ++i) sum += int64_t(boxes[i].bottom) - boxes[i].top;
            int64_t limit = to > from ? 4 * (sum / (to - from)) + 1 : 0;
            uint32_t kept = from, tallCount = 0;
            int64_t height = 0;
            for (uint32_t i = from; i < to; ++i) {
                int64_t h = int64_t(boxes[i].bottom) - boxes[i].top;
                if (h > limit) {
                    tall[tallCount++] = boxes[i];
                } else {
                    height = std::max(height, h);
                    boxes[kept++] = boxes[i];
                }
            }
            std::copy(tall, tall + tallCount, boxes + kept);
            tallStart[k] = kept;
            stripHeight[k] = height;
        }
        Dispose(tall);
        return ok;
    }

    // Adds every pair of edges whose closed boxes meet, except an edge and the next one on
    // its ring (edges[k] and edges[k + 1] of one contour), which always meet. False on memory
    // failure.
    bool AddMeetingPairs(const PassEdge* edges, PairList* pairs) const {
        for (uint32_t k = 0; k < strips; ++k) {
            const SweepBox* b = boxes + stripStart[k];
            uint32_t n = stripStart[k + 1] - stripStart[k];
            for (uint32_t i = 0; i < n; ++i) {
                const SweepBox& a = b[i];
                for (uint32_t j = i + 1; j < n && b[j].top <= a.bottom; ++j) {
                    const SweepBox& c = b[j];
                    if (c.left > a.right || a.left > c.right || StripOf(std::max(a.left, c.left)) != k) continue;
                    uint32_t earlier = std::min(a.edge, c.edge), later = std::max(a.edge, c.edge);
                    if (later == earlier + 1 && edges[earlier].contour == edges[later].contour) continue;
                    if (!pairs->Add(earlier, later)) return false;
                }
            }
        }
        return true;
    }
    // Calls f(box) for every box of the table that meets q, each once: in the strip that holds
    // the larger of the two left sides, as AddMeetingPairs finds them. False when f is. Needs
    // PrepareQueries (and then AddMeetingPairs no longer works).
    template <class F>
    bool ForEachMeeting(const SweepBox& q, F&& f) const {
        if (!strips) return true;
        int64_t lo = std::max<int64_t>(q.left, base);
        int64_t hi = std::min<int64_t>(q.right, base + (int64_t(strips) << shift) - 1);
        if (lo > hi) return true;
        auto meets = [&](const SweepBox& c, uint32_t k) {
            return !(c.bottom < q.top || c.top > q.bottom || c.left > q.right || q.left > c.right) &&
                   StripOf(std::max(q.left, c.left)) == k;
        };
        for (uint32_t k = StripOf(int32_t(lo)), last = StripOf(int32_t(hi)); k <= last; ++k) {
            const SweepBox* tall = boxes + tallStart[k];
            const SweepBox* from = std::lower_bound(
                static_cast<const SweepBox*>(boxes + stripStart[k]), tall, int64_t(q.top) - stripHeight[k],
                [](const SweepBox& c, int64_t top) { return c.top < top; });
            for (const SweepBox* at = from; at != tall && at->top <= q.bottom; ++at)
                if (meets(*at, k) && !f(*at)) return false;
            for (const SweepBox* at = tall; at != boxes + stripStart[k + 1]; ++at)
                if (meets(*at, k) && !f(*at)) return false;
        }
        return true;
    }
};

constexpr uint8_t kChanged = 1;
constexpr uint8_t kCloseEnds = 2;

bool Adjacent(const PassEdge* edges, uint32_t earlier, uint32_t later) {
    return later == earlier + 1 && edges[earlier].contour == edges[later].contour;
}

// Every edge in ring order, and the pairs of edges to test, sorted: every pair whose boxes
// meet, or, after a pass that left its memory, the pairs with a changed edge whose boxes meet
// and the unchanged pairs whose test added records then. The others add nothing either way.
struct PairTable {
    PassEdge* edges = nullptr;
    uint32_t count = 0;
    PairList pairs;
    // With the last pass's memory: which edges changed since. An unchanged edge and the next
    // one, if that is unchanged too, add no records (the last pass would have split one).
    uint8_t* changed = nullptr;  // kChanged, with kCloseEnds for an edge no longer than a unit
    bool sinceLast = false;
    // With sinceLast, pairs holds those with a changed edge and kept the unchanged ones whose
    // test added records in the last pass (both sorted).
    PairList kept;
    bool pointEdge = false;  // whether an edge starts and ends at one point

    ~PairTable() {
        Dispose(edges);
        Dispose(changed);
    }

    bool Build(SubpathContour* contours, const CrossingPassMemory* memory) {
        // After a pass the edges are at most its own and the vertices it inserted (merges only
        // remove), which saves counting them in a walk of their own.
        size_t n = memory && memory->valid ? memory->edgeBound : 0;
        if (!n)
            for (SubpathContour* c = contours; c; c = c->nextContour) n += CountVertices(c);
        if (n >= UINT32_MAX) {
            ReportOutOfMemory();
            return false;
        }
        edges = AllocateArray<PassEdge>(n);
        SweepBox* boxes = AllocateArray<SweepBox>(n);
        changed = AllocateArray<uint8_t>(n);
        bool ok = edges && boxes && changed;
        const CrossingPassMemory* hint = memory && memory->valid ? memory : nullptr;
        uint32_t changedCount = ok ? Fill(contours, boxes, changed, uint32_t(n), hint) : 0;
        if (count > n) {  // never with a true bound; the marks are still there
            ReportOutOfMemory();
            ok = false;
        }
        while (pairs.bits > 1 && (count - 1) >> (pairs.bits - 1) == 0) --pairs.bits;
        // With many edges changed (after the first pass, most of them), one sweep over all
        // boxes costs less than looking up the changed ones box by box.
        if (ok && memory && memory->valid && changedCount <= count / 8)
            ok = AddPairsSince(memory, boxes, changed, changedCount, &sinceLast);
        if (ok && !sinceLast) {
            StripTable strips;
            ok = strips.Build(boxes, count) && strips.AddMeetingPairs(edges, &pairs) &&
                 RadixSort(pairs.keys, pairs.count, 2 * pairs.bits);
        }
        Dispose(boxes);
        return ok;
    }

private:
    // Numbers the edges and boxes (setting count), notes and clears the changed marks;
    // returns the number of changed edges. Stops with count above capacity if there are more.
    // The last pass's edges, if given, are in nearly the same order: the walk asks for the
    // vertices a little ahead of it from there.
    uint32_t Fill(SubpathContour* contours, SweepBox* boxes, uint8_t* changed, uint32_t capacity,
                  const CrossingPassMemory* hint) {
        uint32_t k = 0, changedCount = 0;
        for (SubpathContour* c = contours; c; c = c->nextContour) {
            PathVertex* first = c->firstVertex;
            if (!first) continue;
            PathVertex* v = first;
            do {
                if (k == capacity) {
                    count = capacity + 1;
                    return 0;
                }
                if (hint && k + 16 < hint->edgeCount) __builtin_prefetch(hint->starts[k + 16]);
                const PathVertex* w = v->next;
                edges[k] = PassEdge{v, c};
                boxes[k] = SweepBox{std::min(v->y, w->y), std::max(v->y, w->y),
                                    std::min(v->x, w->x), std::max(v->x, w->x), k};
                changed[k] = (v->flags & kChangedEdge) ? 1 : 0;
                changedCount += changed[k];
                if (int64_t(boxes[k].right) - boxes[k].left <= 1 && int64_t(boxes[k].bottom) - boxes[k].top <= 1)
                    changed[k] |= kCloseEnds;
                if (boxes[k].right == boxes[k].left && boxes[k].bottom == boxes[k].top) pointEdge = true;
                v->flags &= ~kChangedEdge;
                ++k;
                v = v->next;
            } while (v != first);
        }
        count = k;
        return changedCount;
    }

    // The unchanged edges keep their ring order from one pass to the next (splits and merges
    // only insert and remove vertices), so the last pass's numbers map onto the new ones in
    // one walk along both. *used is false (and nothing added) if an unchanged edge isn't
    // among the last pass's, which would mean the marks are incomplete.
    bool AddPairsSince(const CrossingPassMemory* memory, const SweepBox* boxes, const uint8_t* changed,
                       uint32_t changedCount, bool* used) {
        *used = false;
        const uint32_t none = UINT32_MAX;
        auto* renumbered = AllocateArray<uint32_t>(memory->edgeCount);
        if (!renumbered && memory->edgeCount) return false;
        std::fill(renumbered, renumbered + memory->edgeCount, none);
        uint32_t j = 0;
        bool mapped = true;
        for (uint32_t k = 0; k < count && mapped; ++k) {
            if (changed[k] & kChanged) continue;
            while (j < memory->edgeCount && memory->starts[j] != edges[k].start) ++j;
            if (j == memory->edgeCount) mapped = false;
            else renumbered[j++] = k;
        }
        PairList fresh;
        kept.bits = fresh.bits = pairs.bits;
        bool ok = true;
        for (size_t i = 0; mapped && ok && i < memory->pairCount; ++i) {
            uint32_t earlier = renumbered[memory->pairs[i] >> 32];
            uint32_t later = renumbered[uint32_t(memory->pairs[i])];
            if (earlier != none && later != none) ok = kept.Add(earlier, later);
        }
        Dispose(renumbered);
        if (!ok || !mapped) return ok;
        // Pairs with a changed edge: every box against a table of the changed ones.
        auto* changedBoxes = AllocateArray<SweepBox>(changedCount);
        if (!changedBoxes && changedCount) return false;
        SweepBox around{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, 0};
        for (uint32_t k = 0, i = 0; k < count; ++k) {
            if (!(changed[k] & kChanged)) continue;
            changedBoxes[i++] = boxes[k];
            around.top = std::min(around.top, boxes[k].top);
            around.bottom = std::max(around.bottom, boxes[k].bottom);
            around.left = std::min(around.left, boxes[k].left);
            around.right = std::max(around.right, boxes[k].right);
        }
        StripTable table;
        ok = table.Build(changedBoxes, changedCount) && table.PrepareQueries();
        Dispose(changedBoxes);
        for (uint32_t k = 0; ok && changedCount && k < count; ++k) {
            const SweepBox& q = boxes[k];
            if (q.top > around.bottom || q.bottom < around.top || q.left > around.right || q.right < around.left)
                continue;
            ok = table.ForEachMeeting(q, [&](const SweepBox& c) {
                // A pair of changed edges is met from both; it counts from the earlier.
                if (c.edge == k || ((changed[k] & kChanged) && c.edge < k)) return true;
                uint32_t earlier = std::min(k, c.edge), later = std::max(k, c.edge);
                return Adjacent(edges, earlier, later) || fresh.Add(earlier, later);
            });
        }
        if (ok) ok = RadixSort(fresh.keys, fresh.count, 2 * pairs.bits);
        if (ok) {
            std::swap(pairs.keys, fresh.keys);
            std::swap(pairs.count, fresh.count);
            std::swap(pairs.capacity, fresh.capacity);
            *used = true;
        } else {
            kept.count = 0;
        }
        return ok;
    }
};

// Leaves this pass's edges and the pairs whose test added records for the next pass.
bool Remember(const PairTable& table, PairList* productive, CandidateList* candidates, size_t inserted,
              CrossingPassMemory* memory) {
    memory->Forget();
    memory->starts = AllocateArray<PathVertex*>(table.count);
    if (!memory->starts && table.count) return false;
    for (uint32_t e = 0; e < table.count; ++e) memory->starts[e] = table.edges[e].start;
    memory->edgeCount = table.count;
    memory->edgeBound = table.count + inserted;
    memory->pairs = productive->keys;
    memory->pairCount = productive->count;
    productive->keys = nullptr;
    productive->count = productive->capacity = 0;
    memory->candidates = candidates->items;
    memory->candidateCount = candidates->count;
    candidates->items = nullptr;
    candidates->count = candidates->capacity = 0;
    memory->valid = true;
    return true;
}

// The groups of a light pass that was the last, made again as a full pass makes them: its
// own operations and the joins of the unchanged pairs, in their places.
bool Regroup(const PairTable& table, const GroupLog& log, CrossingGroupList* groups) {
    for (CrossingGroup* g = groups->first; g; g = g->next)
        for (GroupLink* l = g->members; l; l = l->next) l->vertex->crossingGroup = nullptr;
    DisposeCrossingGroups(groups);
    const int bits = table.kept.bits;
    const PairKey mask = (PairKey(1) << bits) - 1;
    size_t i = 0, j = 0;
    bool ok = true;
    while (ok && (i < table.kept.count || j < log.count)) {
        uint64_t kept = UINT64_MAX;
        if (i < table.kept.count) kept = (table.kept.keys[i] >> bits) << 32 | (table.kept.keys[i] & mask);
        if (j < log.count && log.ops[j].place < kept) {
            const GroupOp& op = log.ops[j++];
            ok = op.b ? JoinGroups(groups, op.a, op.b) : EnsureGroup(groups, op.a);
        } else {
            const PassEdge& a = table.edges[kept >> 32];
            const PassEdge& c = table.edges[uint32_t(kept)];
            a.contour->crossed = c.contour->crossed = 1;
            ok = JoinGroups(groups, a.start, c.start);
            ++i;
        }
    }
    return ok;
}

bool FindCrossingsIndexed(SubpathContour* contours, CrossingGroupList* groups, int32_t snapUnits,
                          CrossingPassMemory* memory) {
    bool rounded = false;
    const size_t insertedBefore = gVerticesInserted;
    PairTable table;
    if (!table.Build(contours, memory)) {
        if (memory) memory->Forget();
        return false;
    }
    PairList productive;  // numbers in 32 bits each, as the memory keeps them
    CandidateList candidates;
    const int bits = table.pairs.bits;
    const PairKey mask = (PairKey(1) << bits) - 1;
    const PairKey* key = table.pairs.keys;
    const PairKey* keysEnd = key + table.pairs.count;
    const PairKey* keptKey = table.kept.keys;
    const PairKey* keptEnd = keptKey + table.kept.count;
    const uint8_t* changed = table.changed;
    // A light pass leaves out the joins of the unchanged pairs (all of which join two start
    // vertices at once, as the last pass found them): they change no split, no rounding and
    // no record. It notes its own group operations instead, and if it turns out to be the
    // last pass, makes the groups again with all of them in their order. Otherwise only the
    // merge after it looks at groups, and only at its candidates, whether they have one: a
    // candidate that starts an unchanged pair gets one of its own. An edge without length
    // could join at the start through its next edge's records, so it makes every pass full.
    const bool light = memory && table.sinceLast && !table.pointEdge;
    GroupLog log;
    GroupLog* noting = light ? &log : nullptr;
    // Per edge, whether it has records (nothing to split without); and a bit per edge for
    // whether it is in an unchanged pair (a small table, as the pairs lie all over the ring).
    // A light pass also visits only the edges where something can happen: those of its pairs
    // with a changed edge, the changed edges and their neighbours (next-edge tests), and those
    // no longer than a unit (merge candidates).
    uint8_t* listed = AllocateArray<uint8_t>(table.count);
    const size_t words = light ? (size_t(table.count) + 63) / 64 : 0;
    uint64_t* inKept = AllocateArray<uint64_t>(words);
    uint64_t* visit = AllocateArray<uint64_t>(words);
    if ((!listed && table.count) || ((!inKept || !visit) && words)) {
        Dispose(listed);
        Dispose(inKept);
        Dispose(visit);
        if (memory) memory->Forget();
        return false;
    }
    std::fill(listed, listed + table.count, uint8_t(0));
    std::fill(inKept, inKept + words, uint64_t(0));
    std::fill(visit, visit + words, uint64_t(0));
    auto set = [](uint64_t* bits, uint32_t edge) { bits[edge >> 6] |= uint64_t(1) << (edge & 63); };
    auto kept = [inKept](uint32_t edge) { return (inKept[edge >> 6] >> (edge & 63)) & 1; };
    // The first edge to visit from edge on.
    auto next = [&](uint32_t edge) -> uint32_t {
        if (!light) return edge;
        for (size_t w = edge >> 6; w < words; ++w) {
            uint64_t bits = visit[w] & (w == edge >> 6 ? ~uint64_t(0) << (edge & 63) : ~uint64_t(0));
            if (bits) return uint32_t(w * 64 + size_t(__builtin_ctzll(bits)));
        }
        return table.count;
    };
    if (light) {
        for (const PairKey* k = keptKey; k != keptEnd; ++k) {
            set(inKept, uint32_t(*k >> bits));
            set(inKept, uint32_t(*k & mask));
        }
        for (const PairKey* k = key; k != keysEnd; ++k) {
            set(visit, uint32_t(*k >> bits));
            set(visit, uint32_t(*k & mask));
        }
        for (uint32_t e = 0; e < table.count; ++e) {
            if (!changed[e]) continue;
            set(visit, e);
            if (!(changed[e] & kChanged)) continue;
            if (e) set(visit, e - 1);  // whose next-edge test adds records to either
            if (e + 1 < table.count) set(visit, e + 1);
        }
    }
    const PairKey* keptFrom = keptKey;
    if (light) keptKey = keptEnd;  // their joins are left out
    constexpr uint8_t kListed = 1;
    for (uint32_t e = next(0); e < table.count; e = next(e + 1)) {
        const PassEdge& a = table.edges[e];
        // A light pass looks at few of the edges' vertices.
        if (!light && e + 8 < table.count) __builtin_prefetch(table.edges[e + 8].start);
        bool ok = true;
        // Two edges that start at the same point add a record at the start of each, and all
        // that those records do is join the two start vertices' groups when the earlier edge
        // is split (on the later edge the two are joined by then). Records at the start join
        // nothing else there: those from earlier edges were joined when those were split. So
        // such a pair joins the two at once, in the same order, without records - unless a
        // record from the next edge's test, which comes first, lies at the start too.
        bool joinAtOnce = true;
        // The next edge of the ring is the first partner, as in the plain order.
        if (e + 1 < table.count && table.edges[e + 1].contour == a.contour &&
            !(table.sinceLast && !((changed[e] | changed[e + 1]) & kChanged))) {
            size_t before = gRecordsAdded;
            ok = TestNextPair(a.start, a.contour, table.edges[e + 1].start);
            if (gRecordsAdded != before) {
                listed[e] |= kListed;
                listed[e + 1] |= kListed;
                joinAtOnce = !(PositionOf(a.start) == PositionOf(a.start->next));
            }
        }
        // The pairs of e from both lists, in the order of their later edges.
        while (ok) {
            bool fromKept = keptKey != keptEnd && uint32_t(*keptKey >> bits) == e;
            bool fromFresh = key != keysEnd && uint32_t(*key >> bits) == e;
            if (fromKept && fromFresh) fromKept = *keptKey < *key;
            else if (!fromKept && !fromFresh) break;
            const PairKey* at = fromKept ? keptKey++ : key++;
            const PairKey* end = fromKept ? keptEnd : keysEnd;
            uint32_t later = uint32_t(*at & mask);
            // The partners lie all over memory: ask for the edge a few pairs ahead, and for
            // the vertex of the one whose edge was asked for before.
            if (end - at > 16) __builtin_prefetch(&table.edges[uint32_t(at[16] & mask)]);
            if (end - at > 8) __builtin_prefetch(table.edges[uint32_t(at[8] & mask)].start);
            const PassEdge& c = table.edges[later];
            if (joinAtOnce && PositionOf(a.start) == PositionOf(c.start)) {
                a.contour->crossed = c.contour->crossed = 1;
                log.place = uint64_t(e) << 32 | later;
                ok = Join(groups, noting, a.start, c.start);
                if (ok && memory) ok = productive.Add(e, later);
                continue;
            }
            size_t before = gRecordsAdded;
            ok = TestPair(a.start, a.contour, c.start, c.contour);
            if (gRecordsAdded != before) {
                listed[e] |= kListed;
                listed[later] |= kListed;
                if (ok && memory) ok = productive.Add(e, later);
            }
        }
        PathVertex* end = (listed[e] & kListed) ? a.start->next : nullptr;
        const size_t insertedThen = gVerticesInserted;
        log.place = uint64_t(e) << 32 | kAtSplit;
        if (ok && (listed[e] & kListed))
            ok = SplitEdge(a.start, groups, &rounded, snapUnits, memory != nullptr, noting);
        if (ok && memory) {
            const size_t first = candidates.count;
            if (gVerticesInserted != insertedThen) {
                for (PathVertex* v = a.start; v != end && ok; v = v->next) ok = candidates.AddIfClose(v, a.contour);
            } else if (changed[e] & kCloseEnds) {
                ok = candidates.AddIfClose(a.start, a.contour);
            }
            if (ok && light && kept(e) && candidates.count > first &&
                candidates.items[first].vertex == a.start && !a.start->crossingGroup)
                ok = EnsureGroup(groups, a.start);
        }
        if (!ok) {
            Dispose(listed);
            Dispose(inKept);
            Dispose(visit);
            DisposeAllCrossingLists(contours);
            if (memory) memory->Forget();
            return false;
        }
    }
    Dispose(listed);
    Dispose(inKept);
    Dispose(visit);
    if (light && !rounded && !Regroup(table, log, groups)) {
        memory->Forget();
        return false;
    }
    // The unchanged pairs stay in the memory, among the pass's own in order.
    if (light && keptFrom != keptEnd) {
        PairList all;
        all.capacity = all.count = productive.count + size_t(keptEnd - keptFrom);
        all.keys = AllocateArray<PairKey>(all.count);
        if (!all.keys) {
            memory->Forget();
            return false;
        }
        const PairKey* own = productive.keys;
        const PairKey* ownEnd = own + productive.count;
        for (PairKey* out = all.keys; out != all.keys + all.count; ++out) {
            PairKey k = keptFrom != keptEnd ? (*keptFrom >> bits) << 32 | (*keptFrom & mask) : ~PairKey(0);
            if (own != ownEnd && *own < k) {
                *out = *own++;
            } else {
                *out = k;
                ++keptFrom;
            }
        }
        std::swap(productive.keys, all.keys);
        std::swap(productive.count, all.count);
        std::swap(productive.capacity, all.capacity);
    }
    if (memory && !Remember(table, &productive, &candidates, gVerticesInserted - insertedBefore, memory)) return false;
    return rounded;
}

}  // namespace

void CrossingPassMemory::Forget() {
    Dispose(starts);
    Dispose(pairs);
    Dispose(candidates);
    candidateCount = 0;
    edgeCount = 0;
    edgeBound = 0;
    pairCount = 0;
    valid = false;
}

bool FindCrossings(SubpathContour* contours, CrossingGroupList* groups, int32_t snapUnits,
                   CrossingPassMemory* memory) {
    bool rounded = false;
    if (gResolutionOrder == ResolutionOrder::kPlain) {
        if (memory) memory->Forget();
        rounded = FindCrossingsPlain(contours, groups, snapUnits);
    } else {
        rounded = FindCrossingsIndexed(contours, groups, snapUnits, memory);
    }
    EmptyPool(gCrossingRecordPool);
    return rounded;
}

void ResetAfterPass(SubpathContour* contours) {
    for (SubpathContour* c = contours; c; c = c->nextContour) {
        c->crossed = 0;
        PathVertex* first = c->firstVertex;
        if (!first) continue;
        PathVertex* v = first;
        do {
            v->flags = (v->flags & (kSmoothVertex | kCurveVertex | kChangedEdge)) | kTraversalBits;
            v->crossingGroup = nullptr;
            v->crossingList = nullptr;
            v = v->next;
        } while (v != first);
    }
}

void ResetGroupMembersAfterPass(SubpathContour* contours, CrossingGroupList* groups) {
    for (SubpathContour* c = contours; c; c = c->nextContour) c->crossed = 0;
    for (CrossingGroup* g = groups->first; g; g = g->next)
        for (GroupLink* l = g->members; l; l = l->next) l->vertex->crossingGroup = nullptr;
}
