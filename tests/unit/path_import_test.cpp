/*
 * Runs the path import against a fake host whose count, errors and raw record bytes each test sets
 * through TestHost::Paths(). Most tests build a record stream with PathBuilder, hand its bytes to
 * ReadBytes and check the contour list together with the session result. That result is shared
 * state: once it is nonzero the import sends no further request, so a test has to clear it or make
 * a new host before going on. Returned lists belong to the test and go through Release.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "geometry/contour.h"
#include "geometry/pools.h"
#include "host/path_import.h"
#include "support/path_shapes.h"
#include "support/test_host.h"

using namespace shapes;

namespace {

int CountContours(const SubpathContour* c) {
    int n = 0;
    for (; c; c = c->nextContour) ++n;
    return n;
}

struct Read {
    SubpathContour* contours;
    int16_t result;
};

// The document size goes into the session before ReadPath, because the range check depends on it.
// Both values are cast to uint16_t, which holds the 65000 used in RangeLimits where int16_t would
// not.
Read ReadBytes(TestHost& host, const std::vector<uint8_t>& bytes, int width = 400,
               int height = 400) {
    host.session().documentWidth = uint16_t(width);
    host.session().documentHeight = uint16_t(height);
    TestHost::Paths().contents = bytes;
    SubpathContour* c = ReadPath(0);
    return Read{c, host.result()};
}

// Frees the list first and then empties the vertex pool. RecordStreams expects no live block after
// this, even for a rejected path, so a null head has to work too.
void Release(SubpathContour** c) {
    ReleaseContourList(c);
    EmptyPool(gPathVertexPool);
}

const std::vector<Pixel> kSquare = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};

}  // namespace

// The order of the parts matters. A failed target request leaves the result at 0, so the count
// request after it still reaches the host; the failed count then sets the result and blocks what
// follows.
TEST(PathImport, PropertyRequestsAndTheirFailures) {
    TestHost host;
    TestHost::Paths().count = 3;
    TestHost::Paths().target = 2;
    EXPECT_EQ(PathCount(), 3);
    EXPECT_EQ(TargetPathIndex(), 2);
    EXPECT_EQ(host.result(), 0);

    TestHost::Paths().targetError = -1;  // a failed target request leaves the result alone
    EXPECT_EQ(TargetPathIndex(), -1);
    EXPECT_EQ(host.result(), 0);

    TestHost::Paths().countError = -30100;  // a failed count is kept in the result
    EXPECT_EQ(PathCount(), -1);
    EXPECT_EQ(host.result(), -30100);

    // With a result set, no request reaches the host.
    int requests = TestHost::Paths().requests;
    EXPECT_EQ(PathCount(), -1);
    EXPECT_EQ(TargetPathIndex(), -1);
    EXPECT_EQ(ReadPath(0), nullptr);
    EXPECT_EQ(TestHost::Paths().requests, requests);
    EXPECT_EQ(host.result(), -30100);
}

TEST(PathImport, ContentsRequestUsesTheIndexAndDisposesTheHandle) {
    TestHost host;
    PathBuilder p(400, 400);
    p.Polygon(kSquare);
    Read r = ReadBytes(host, p.bytes());
    ASSERT_NE(r.contours, nullptr);
    EXPECT_EQ(TestHost::Paths().lastIndex, 0);
    EXPECT_EQ(TestHost::LiveHandles(), 0);
    Release(&r.contours);

    TestHost::Paths().contentsError = -108;  // the host's error stays, nothing is read
    EXPECT_EQ(ReadPath(5), nullptr);
    EXPECT_EQ(TestHost::Paths().lastIndex, 5);
    EXPECT_EQ(host.result(), -108);

    // The -108 has to be cleared first, or ReadPath would return without asking the host. With
    // contentsError back at 0 too, only the missing handle can produce the 2.
    host.setResult(0);
    TestHost::Paths().contentsError = 0;
    TestHost::Paths().noHandle = true;  // no handle and no error: the path is invalid
    EXPECT_EQ(ReadPath(0), nullptr);
    EXPECT_EQ(host.result(), 2);
}

// A structural error anywhere rejects the whole path with result 2, while a complete subpath of
// fewer than two knots is only skipped. If no contour is left after skipping, the path is rejected
// as well.
TEST(PathImport, RecordStreams) {
    struct Case {
        const char* name;
        std::function<void(PathBuilder&)> build;
        int contours;  // 0: the path is invalid
        int firstVertices;  // vertices of the first contour of the list (the last subpath)
    };
    const Case cases[] = {
        {"empty handle", [](PathBuilder&) {}, 0, 0},
        {"one square", [](PathBuilder& p) { p.Polygon(kSquare); }, 1, 4},
        {"knot without a length record",
         [](PathBuilder& p) { p.Corner(kClosedLinked, {10, 10}); }, 0, 0},
        {"open knot in a closed subpath",
         [](PathBuilder& p) {
             p.Length(kClosedLength, 3).Corner(kClosedLinked, {10, 10});
             p.Corner(kOpenLinked, {20, 10}).Corner(kClosedLinked, {20, 20});
         }, 0, 0},
        {"more knots announced than remain",
         [](PathBuilder& p) {
             p.Length(kClosedLength, 4).Corner(1, {10, 10}).Corner(1, {20, 10}).Corner(1, {20, 20});
         }, 0, 0},
        {"a single knot is dropped, the next subpath read",
         [](PathBuilder& p) { p.Length(kClosedLength, 1).Corner(1, {5, 5}).Polygon(kSquare); }, 1, 4},
        {"a lone knot announced but missing",
         [](PathBuilder& p) { p.Polygon(kSquare).Length(kClosedLength, 1); }, 0, 0},
        {"an empty subpath, then the next length record",
         [](PathBuilder& p) { p.Length(kOpenLength, 0).Polygon(kSquare); }, 1, 4},
        {"fill rule before, between and after subpaths",
         [](PathBuilder& p) {
             // The open subpath of three knots is read last and so heads the list, which is why 3
             // vertices are expected here and not the square's 4.
             p.Length(kFillRule, 0).Polygon(kSquare).Length(kFillRule, 0);
             p.Length(kOpenLength, 3).Corner(4, {50, 50}).Corner(5, {60, 50}).Corner(4, {60, 60});
             p.Length(kFillRule, 0).Length(kFillRule, 0);
         }, 2, 3},
        {"other records among the knots", 
         [](PathBuilder& p) {
             p.Length(kClosedLength, 3).Corner(1, {10, 10}).Length(-1, 0).Corner(1, {20, 10});
             p.Length(8, 0).Corner(2, {20, 20});
         }, 1, 3},
        {"only records of other kinds", [](PathBuilder& p) { p.Length(kFillRule, 0).Length(7, 0); }, 0, 0},
        {"open subpath of two corner knots",
         [](PathBuilder& p) { p.Length(kOpenLength, 2).Corner(kOpenUnlinked, {10, 10}).Corner(kOpenUnlinked, {30, 20}); },
         1, 2},
        {"all subpaths too short",
         [](PathBuilder& p) { p.Length(0, 1).Corner(1, {1, 1}).Length(3, 0); }, 0, 0},
    };
    for (const Case& c : cases) {
        TestHost host;
        PathBuilder p(400, 400);
        c.build(p);
        Read r = ReadBytes(host, p.bytes());
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CountContours(r.contours), c.contours);
        EXPECT_EQ(r.result, c.contours ? 0 : 2);
        if (r.contours) {
            EXPECT_EQ(CountVertices(r.contours), uint32_t(c.firstVertices));
        }
        EXPECT_EQ(TestHost::LiveHandles(), 0);
        Release(&r.contours);
        EXPECT_EQ(TestHost::LiveBlocks(), 0);
    }
}

TEST(PathImport, TrailingPartialRecordIsIgnoredAndOrderIsNewestFirst) {
    TestHost host;
    PathBuilder p(400, 400);
    p.Polygon(kSquare).Polygon({{100, 100}, {200, 100}, {150, 200}});
    std::vector<uint8_t> bytes = p.bytes();
    // 25 bytes are one short of a 26-byte path record, so this is the longest tail without a
    // complete record.
    bytes.insert(bytes.end(), 25, 0xFF);
    Read r = ReadBytes(host, bytes);
    ASSERT_EQ(CountContours(r.contours), 2);
    EXPECT_EQ(CountVertices(r.contours), 3u);  // the triangle came last
    EXPECT_EQ(r.contours->firstVertex->x, p.X(100));
    EXPECT_EQ(r.contours->firstVertex->y, p.Y(100));
    Release(&r.contours);
}

// Two limits are tested apart. Coordinates are fixed-point fractions of the document size with 24
// fractional bits and must lie in [-16, 16). The scaled position is limited too: 0x00800000 is
// 0.5, so a width of 65000 gives pixel 32500 and fails, while 60000 gives 30000 and passes. At 100
// pixels 16.0 scales only to 1600, so there the first limit decides.
TEST(PathImport, RangeLimits) {
    struct Case {
        int32_t x, y;
        int width, height;
        bool valid;
    };
    const Case cases[] = {
        {0x10000000, 0, 100, 100, false},          // exactly 16.0
        {0x0FFFFFFF, 0, 100, 100, true},           // just below 16.0, pixel 1599
        {-0x10000000, 0, 100, 100, true},          // -16.0
        {-0x10000001, 0, 100, 100, false},
        {0x00800000, 0, 65000, 100, false},        // pixel 32 500
        {0x00800000, 0, 60000, 100, true},         // pixel 30 000
        {0, 0x00800000, 100, 65000, false},        // vertical values use the height
        {0x00800000, 0, 100, 65000, true},
        {-0x00800000, 0, 60000, 100, true},        // pixel -30 000
        {-0x00800001, 0, 60000, 100, false},
    };
    for (const Case& c : cases) {
        TestHost host;
        PathBuilder p(c.width, c.height);
        // The first knot sits at the origin, so the second decides the outcome. Two are needed
        // because a single knot would be dropped and give no contour for any value.
        p.Length(kClosedLength, 2).Knot(kClosedLinked, 0, 0, 0, 0, 0, 0);
        p.Knot(kClosedLinked, c.y, c.x, c.y, c.x, c.y, c.x);
        Read r = ReadBytes(host, p.bytes(), c.width, c.height);
        EXPECT_EQ(r.contours != nullptr, c.valid) << c.x << " " << c.y << " " << c.width;
        Release(&r.contours);
    }
    // A control point outside the range fails the knot as well.
    TestHost host;
    PathBuilder p(100, 100);
    p.Length(kClosedLength, 2).Knot(1, 0, 0, 0, 0, 0, 0).Knot(1, 0, 0x10000000, 0, 0, 0, 0);
    EXPECT_EQ(ReadBytes(host, p.bytes(), 100, 100).contours, nullptr);
}

// The start vertex is smooth only if its knot is linked and both handles lie off the anchor. Each
// row after the first breaks one of these conditions.
TEST(PathImport, StartVertexSmoothness) {
    struct Case {
        int16_t type;
        Pixel before, after;
        bool smooth;
    };
    const Case cases[] = {
        {kClosedLinked, {90, 100}, {110, 100}, true},
        {kClosedUnlinked, {90, 100}, {110, 100}, false},  // handles, but not linked
        {kClosedLinked, {100, 100}, {110, 100}, false},   // preceding handle on the anchor
        {kClosedLinked, {90, 100}, {100, 100}, false},    // leaving handle on the anchor
    };
    for (const Case& c : cases) {
        TestHost host;
        PathBuilder p(400, 400);
        p.Length(kClosedLength, 2).Smooth(c.type, c.before, {100, 100}, c.after);
        p.Corner(kClosedUnlinked, {200, 100});
        Read r = ReadBytes(host, p.bytes());
        ASSERT_NE(r.contours, nullptr);
        PathVertex* first = r.contours->firstVertex;
        EXPECT_EQ((first->flags & kSmoothVertex) != 0, c.smooth);
        // The rest of the first segment (if it is a curve) is smooth throughout.
        for (PathVertex* v = first->next; v->x != p.X(200); v = v->next)
            EXPECT_TRUE(v->flags & kSmoothVertex);
        Release(&r.contours);
    }
}

// Fails the first allocation, then the second and so on until a read gets through, so each
// allocation of the import fails once without the test knowing how many there are.
TEST(PathImport, MemoryFailureDiscardsThePath) {
    PathBuilder p(400, 400);
    p.Polygon(kSquare).Circle({200, 200}, 100);
    for (long k = 1;; ++k) {
        TestHost host;
        TestHost::FailAllocation(k);
        Read r = ReadBytes(host, p.bytes());
        TestHost::FailAllocation(0);
        if (r.contours) {  // k is past the last allocation
            EXPECT_EQ(CountContours(r.contours), 2);
            Release(&r.contours);
            break;
        }
        EXPECT_EQ(r.result, -108) << k;
        // Release isn't called on this branch: the reader has to give back its vertices, contours
        // and handle by itself.
        EXPECT_EQ(TestHost::LiveBlocks(), 0) << k;
        EXPECT_EQ(TestHost::LiveHandles(), 0) << k;
    }
}

// Truncated and random streams: whatever comes back is a well-formed ring list, and nothing
// is read outside the handle (the sanitizer build checks the bytes themselves).
TEST(PathImport, TruncatedAndRandomStreams) {
    PathBuilder good(400, 400);
    good.Polygon(kSquare).Circle({200, 200}, 50).Length(kFillRule, 0);
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bytes = good.bytes();
        if (i < int(bytes.size())) {
            bytes.resize(size_t(i));
        } else {
            for (int k = 0; k < 4; ++k) bytes[rng() % bytes.size()] = uint8_t(rng());
            // Every third pass replaces the stream with up to 299 bytes, about six in seven of
            // them from 0 to 5. The cases above use these values as length and knot types, so the
            // noise looks like real records more often.
            if (i % 3 == 0) {
                bytes.resize(rng() % 300);
                for (uint8_t& b : bytes) b = uint8_t(rng() % 7 == 0 ? rng() : rng() % 6);
            }
        }
        TestHost host;
        Read r = ReadBytes(host, bytes);
        for (SubpathContour* c = r.contours; c; c = c->nextContour) {
            ASSERT_NE(c->firstVertex, nullptr);
            PathVertex* v = c->firstVertex;
            // Bounds the walk, so that a ring which never returns to its first vertex can't hang
            // the test.
            uint32_t n = 0;
            do {
                ASSERT_EQ(v->next->previous, v);
                v = v->next;
            } while (v != c->firstVertex && ++n < 100000);
        }
        EXPECT_EQ(r.contours == nullptr, r.result != 0);
        Release(&r.contours);
        EXPECT_EQ(TestHost::LiveHandles(), 0);
    }
}
