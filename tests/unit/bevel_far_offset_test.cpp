// Bevels of paths whose offset lines meet at a very shallow angle: the offset point lies about
// a million pixels away. Found by the outlines fuzzer, whose input was a thin loop of two
// curves; before, the bounds of such a point and the x of its edges overflowed 32 bits.
#include <gtest/gtest.h>

#include "geometry/build_rasters.h"
#include "geometry/raster.h"
#include "style/style.h"
#include "support/path_shapes.h"
#include "support/test_host.h"

namespace {

// The fuzzer's input: an open subpath of two unlinked knots in a 128 x 384 document, the
// second with handles far apart (8.24 values).
shapes::PathBuilder ThinLoop() {
    shapes::PathBuilder p(128, 384);
    p.Length(shapes::kOpenLength, 2);
    p.Knot(shapes::kOpenUnlinked, 310 << 10, 0, 310 << 10, 0, 310 << 10, 0);
    p.Knot(shapes::kOpenUnlinked, -134 << 10, 378 << 10, 310 << 10, -1 << 10, 31233 << 10, 14079 << 10);
    return p;
}

TEST(BevelFarOffsets, RastersStayWithinTheWindowOfTheDocument) {
    struct Case {
        uint16_t outer, inner, joinBits;
    };
    const Case cases[] = {{100, 0, 0x000}, {100, 100, 0x000}, {250, 250, 0x100}, {40, 60, 0x200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "outer " << c.outer << " inner " << c.inner);
        TestHost host;
        Session& s = host.session();
        ASSERT_TRUE(EnsureStyleRecord());
        StyleParameters* style = Style();
        style->bevels[kBevelOuter].size = c.outer;
        style->bevels[kBevelOuter].contourWord = c.joinBits;
        style->bevels[kBevelInner].size = c.inner;
        style->bevels[kBevelInner].contourWord = c.joinBits;
        shapes::Resolved r = shapes::ImportAndResolve(ThinLoop());
        ASSERT_TRUE(r.ok);
        ASSERT_NE(r.setA, nullptr);
        s.setA = r.setA;
        s.setB = r.setB;
        EXPECT_TRUE(BuildOuter());
        EXPECT_TRUE(BuildInner());
        EXPECT_EQ(host.result(), 0);
        for (const ComponentRaster* raster : {s.outerRaster, s.innerRaster, s.mainRaster}) {
            if (!raster) continue;
            EXPECT_GE(raster->left, -32767);
            EXPECT_GE(raster->top, -32767);
            EXPECT_LE(raster->left + raster->width, 32767);
            EXPECT_LE(raster->top + raster->height, 32767);
        }
        shapes::ReleaseSessionGeometry();
        EXPECT_EQ(TestHost::LiveBlocks(), 0);
    }
}

}  // namespace
