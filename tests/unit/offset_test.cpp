// Offsetting: joins at the corners of a square, inverted edges of a thin shape, smooth
// vertices, and the reset that makes offsetting repeatable.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/offset.h"
#include "support/bevel_shapes.h"
#include "support/test_host.h"

using namespace bevelshapes;

namespace {

// Collects the ring by following next from firstVertex until it comes round again, so the contour
// must be closed and hold at least one vertex. After offsetting, the result includes the inserted
// vertices as well, which is why the tests skip them with IsInserted.
std::vector<OutlineVertex*> Ring(const OutlineContour* oc) {
    std::vector<OutlineVertex*> ring;
    OutlineVertex* v = oc->firstVertex;
    do {
        ring.push_back(v);
        v = v->next;
    } while (v != oc->firstVertex);
    return ring;
}

// The inserted vertices between an original vertex and the next original one.
std::vector<OutlineVertex*> JoinAfter(OutlineVertex* e) {
    std::vector<OutlineVertex*> join;
    // Ends at the first vertex that was not inserted, so the ring must keep at least one original
    // vertex. A corner without a join gives an empty vector.
    for (OutlineVertex* v = e->next; IsInserted(v); v = v->next) join.push_back(v);
    return join;
}

double Dist(double ax, double ay, double bx, double by) { return std::hypot(bx - ax, by - ay); }

class OffsetTest : public ::testing::Test {
protected:
    void Square() {
        ShapeBuilder b(512, 512);
        b.Rect(100, 100, 200, 200);
        ASSERT_TRUE(b.Resolve());
        ASSERT_EQ(Ring(gSession->setA).size(), 4u);
        gCurrentOutlineVertexPool = &gOuterOutlineVertexPool;
    }
    // Runs even when an ASSERT has left the test early, and before the host member is destroyed.
    void TearDown() override { ReleaseGeometry(); }
    TestHost host;
};

TEST_F(OffsetTest, RoundJoinsDivideEachQuarterCircleIntoEightShortChords) {
    Square();
    ASSERT_TRUE(OffsetOutlines(gSession->setA, kJoinRound, 10, 0));
    for (OutlineVertex* e : Ring(gSession->setA)) {
        if (IsInserted(e)) continue;
        std::vector<OutlineVertex*> join = JoinAfter(e);
        // The corner turns by 90 degrees at radius 10. Four chords would each be 20 * sin(11.25°)
        // = 3.90 long, above the bound of sqrt(10) = 3.16; eight are 20 * sin(5.625°) = 1.96,
        // which fits. A further halving would give 0.98 and fail the lower bound of 1.5 below.
        ASSERT_EQ(join.size(), 8u);  // U and seven halving points: eight chords up to G
        OutlineVertex* g = join.back()->next;
        EXPECT_TRUE(g->flags & kOutlineSmooth);
        for (OutlineVertex* v : join) {
            EXPECT_EQ(v->flags, kRoundJoinVertex);
            EXPECT_NEAR(Dist(g->x, g->y, v->offsetX, v->offsetY), 10, 1e-9);
            // For the last inserted vertex next is g itself, so eight vertices give eight chords
            // and the arc is checked right up to g's own offset point.
            double chord = Dist(v->offsetX, v->offsetY, v->next->offsetX, v->next->offsetY);
            EXPECT_LE(chord, std::sqrt(10.0));
            EXPECT_GT(chord, 1.5);
        }
    }
}

TEST_F(OffsetTest, MiterLimitKeepsOrCutsTheCorners) {
    struct Case {
        double limit;
        size_t inserted;  // per corner
        // The uncut miter tip lies 10 * sqrt(2) = 14.14 from the corner. A limit of 10 + 10 = 20
        // keeps it without an extra vertex; 10 + 2 = 12 cuts it at distance 12, which takes one
        // inserted vertex beside g.
        double reach;     // of the corner's offset points along the miter direction
    } cases[] = {{10, 0, std::sqrt(200.0)}, {2, 1, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        Square();
        ASSERT_TRUE(OffsetOutlines(gSession->setA, kJoinMiter, 10, 10 + c.limit));
        for (OutlineVertex* g : Ring(gSession->setA)) {
            if (IsInserted(g)) continue;
            // Joins are counted from the vertex that starts them, so step back over the inserted
            // ones to the original vertex before g.
            OutlineVertex* e = g->previous;
            while (IsInserted(e)) e = e->previous;
            ASSERT_EQ(JoinAfter(e).size(), c.inserted);
            // Along the diagonal out of the square's corner.
            double ux = g->x < 150 ? -1 : 1, uy = g->y < 150 ? -1 : 1;
            // Projects the offset onto the unit diagonal: a tip moved by (-10, -10) from the top
            // left corner gives 20 / sqrt(2) = 14.14. Both ends of a cut have the same reach, as
            // the cut is perpendicular to the diagonal.
            auto reach = [&](const OutlineVertex* v) {
                return ((v->offsetX - g->x) * ux + (v->offsetY - g->y) * uy) / std::sqrt(2.0);
            };
            EXPECT_NEAR(reach(g), c.reach, 1e-9);
            if (c.inserted) {
                EXPECT_EQ(g->previous->flags, kBevelJoinVertex);
                EXPECT_NEAR(reach(g->previous), c.reach, 1e-9);
                // A unit normal reaches sqrt(2) against (ux, uy) only when it points exactly along
                // the diagonal.
                EXPECT_NEAR(g->previous->normalX * ux + g->previous->normalY * uy, std::sqrt(2.0),
                            1e-9);
            }
        }
        // The next case starts from a freshly built square, not from one that already has offsets
        // and joins.
        ReleaseGeometry();
    }
}

TEST_F(OffsetTest, BevelJoinsGiveOneChordPerCorner) {
    Square();
    ASSERT_TRUE(OffsetOutlines(gSession->setA, kJoinBevel, 10, 0));
    for (OutlineVertex* e : Ring(gSession->setA)) {
        if (IsInserted(e)) continue;
        std::vector<OutlineVertex*> join = JoinAfter(e);
        ASSERT_EQ(join.size(), 1u);
        OutlineVertex* w = join[0];
        OutlineVertex* g = w->next;
        EXPECT_EQ(w->flags, kBevelJoinVertex);
        // The inserted vertex ends the offset of the incoming edge, hence e's normal at g's
        // position. The chord to g's offset then spans two perpendicular steps of 10, sqrt(200) in
        // length.
        EXPECT_DOUBLE_EQ(w->offsetX, g->x + 10 * e->normalX);
        EXPECT_DOUBLE_EQ(w->offsetY, g->y + 10 * e->normalY);
        EXPECT_NEAR(Dist(w->offsetX, w->offsetY, g->offsetX, g->offsetY), std::sqrt(200.0), 1e-9);
        EXPECT_FALSE(g->flags & kOutlineSmooth);
    }
    EXPECT_EQ(JoinFromContourWord(0x300), kJoinRound);
}

TEST_F(OffsetTest, InnerBevelWiderThanAThinShapeInvertsItsEdges) {
    ShapeBuilder b(512, 512);
    b.Rect(60, 60, 66, 300);
    ASSERT_TRUE(b.Resolve());
    gCurrentOutlineVertexPool = &gInnerOutlineVertexPool;
    ASSERT_TRUE(OffsetOutlines(gSession->setB, kJoinRound, 8, 0));
    int inverted = 0;
    for (OutlineVertex* v : Ring(gSession->setB)) {
        // The shape is 6 wide and 240 high. Moving both long sides in by 8 leaves the short edges
        // 6 - 16 = -10 long, so they reverse, while the long ones keep 240 - 16 = 224.
        bool shortEdge = std::fabs(v->next->x - v->x) == 6;
        EXPECT_EQ(bool(v->flags & kInvertedEdge), shortEdge);
        inverted += shortEdge;
        // Every vertex falls back to its plain offset.
        EXPECT_DOUBLE_EQ(v->offsetX, v->x + 8 * v->normalX);
        EXPECT_DOUBLE_EQ(v->offsetY, v->y + 8 * v->normalY);
    }
    EXPECT_EQ(inverted, 2);
}

TEST_F(OffsetTest, SmoothVerticesGetNoJoinAndMeetTheirNeighboursOffsetLine) {
    ShapeBuilder b(512, 512);
    b.Circle({250, 250}, 80);
    ASSERT_TRUE(b.Resolve());
    std::vector<OutlineVertex*> before = Ring(gSession->setA);
    // Smoothness is recorded before offsetting, because a round join also sets kOutlineSmooth on
    // the corner vertex that ends it.
    std::vector<bool> smooth;
    for (OutlineVertex* v : before) smooth.push_back(v->flags & kOutlineSmooth);
    gCurrentOutlineVertexPool = &gOuterOutlineVertexPool;
    ASSERT_TRUE(OffsetOutlines(gSession->setA, kJoinRound, 12, 0));
    int checked = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (!smooth[i]) continue;
        OutlineVertex* g = before[i];
        OutlineVertex* e = g->previous;
        ASSERT_FALSE(IsInserted(e));
        // The expression is the signed distance of g's offset point from an edge's line moved out
        // by 12. Zero for both e and g means the point is where the two lines intersect.
        for (const OutlineVertex* line : {e, g})  // on both offset lines
            EXPECT_NEAR(line->normalX * (g->offsetX - line->x - 12 * line->normalX) +
                            line->normalY * (g->offsetY - line->y - 12 * line->normalY),
                        0, 1e-6);
        ++checked;
    }
    // Keeps the test from passing without having checked any smooth vertices.
    EXPECT_GT(checked, 100);
}

// Everything offsetting leaves in a ring, in ring order.
struct VertexState {
    double x, y, ox, oy, nx, ny;
    uint32_t flags;
    // Compares the doubles exactly, with no tolerance, so a repeated run must reproduce every
    // value.
    bool operator==(const VertexState&) const = default;
};
// With offsets false the offset fields are recorded as 0, which leaves them out of a comparison
// between the resolved state and the state after a reset.
std::vector<VertexState> State(const OutlineContour* list, bool offsets) {
    std::vector<VertexState> s;
    for (const OutlineContour* oc = list; oc; oc = oc->nextContour)
        for (OutlineVertex* v : Ring(oc))
            s.push_back({v->x, v->y, offsets ? v->offsetX : 0, offsets ? v->offsetY : 0,
                         v->normalX, v->normalY, v->flags});
    return s;
}

TEST_F(OffsetTest, OffsettingAgainAfterAResetGivesTheSameOutlines) {
    ShapeBuilder b(512, 512);
    TextLike(b, 20, 40, 120);
    ASSERT_TRUE(b.Resolve());
    for (OutlineContour* set : {gSession->setA, gSession->setB}) {
        std::vector<VertexState> resolved = State(set, false);
        for (JoinCode join : {kJoinRound, kJoinBevel, kJoinMiter}) {
            SCOPED_TRACE(join);
            gCurrentOutlineVertexPool = &gInnerOutlineVertexPool;
            ASSERT_TRUE(OffsetOutlines(set, join, 9, 9 + 3));
            std::vector<VertexState> once = State(set, true);
            // Shows that joins really were inserted, so the reset has something to remove.
            EXPECT_GT(once.size(), resolved.size());
            // The reset comes before the pool is emptied, while the inserted vertices it has to
            // take out of the rings still exist.
            ResetOffsets(set);
            EXPECT_EQ(State(set, false), resolved);
            EmptyPool(gInnerOutlineVertexPool);
            ASSERT_TRUE(OffsetOutlines(set, join, 9, 9 + 3));
            EXPECT_EQ(State(set, true), once);
            // Brings the set back to its resolved state for the next join type, which is compared
            // with the same snapshot.
            ResetOffsets(set);
            EmptyPool(gInnerOutlineVertexPool);
        }
    }
}

TEST_F(OffsetTest, PoolFailureStopsWithMemFull) {
    Square();
    // Set only after the square is built, so that the failure hits offsetting and not the setup.
    TestHost::FailAllocation(1);
    EXPECT_FALSE(OffsetOutlines(gSession->setA, kJoinRound, 10, 0));
    EXPECT_EQ(host.result(), -108);
    // A reset must also restore the ring after an offsetting run that stopped partway.
    ResetOffsets(gSession->setA);
    EXPECT_EQ(Ring(gSession->setA).size(), 4u);
}

}  // namespace
