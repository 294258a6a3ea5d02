// Raster and renderer meet the same samples: for every shape, join and bevel the renderer
// finds a counted sample only in pixels the raster holds, finds every sample the raster
// counted, and an opaque material's alpha is 255 × samples / 32 as the word packs it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "bevel_render_fixture.h"

namespace {

using namespace bevel_fixture;

constexpr uint16_t kRidge = 2;
constexpr uint16_t kRound = 0x000, kBevelJoin = 0x100, kMiter = 0x200;
const std::vector<uint8_t> kOpaque = {200, 150, 100, 255, 20, 128, 0};

struct NamedShape {
    std::string name;
    Shape shape;
};

// The geometry tests' shapes (text-like letters, thin strokes, a ring, a square) and a few
// more corners: an acute spike, a concave ell, a self-crossing star.
std::vector<NamedShape> Shapes() {
    std::vector<NamedShape> shapes;
    for (const std::string& name : bevelshapes::ShapeNames())
        shapes.push_back({name, [name](ShapeBuilder& b) { bevelshapes::BuildShape(name, b); }});
    std::vector<Pt> star;
    for (int k = 0; k < 5; ++k) {  // even-odd leaves the pentagon open
        const double a = -std::numbers::pi / 2 + k * 4 * std::numbers::pi / 5;
        star.push_back({256 + 150 * std::cos(a), 256 + 150 * std::sin(a)});
    }
    shapes.push_back({"spike", [](ShapeBuilder& b) { b.Polygon({{30, 60}, {430, 120}, {30, 80.5}}); }});
    shapes.push_back({"ell", [](ShapeBuilder& b) {
                          b.Polygon({{40.3, 40}, {90, 40}, {90, 160.7}, {210, 160.7}, {210, 210}, {40.3, 210}});
                      }});
    shapes.push_back({"star", [star](ShapeBuilder& b) { b.Polygon(star); }});
    return shapes;
}

struct Tally {
    long pixels = 0, samples = 0;
};

// Checks one rendered raster against the probe and returns what it saw.
Tally Compare(BevelRenderTest& t, const ComponentRaster& raster, const std::string& what) {
    Tally tally;
    EXPECT_EQ(t.strays, 0) << what;
    size_t spanPixels = 0;
    for (int j = 0; j < raster.height; ++j)
        for (Span* s = raster.rows[j]; s; s = NextSpan(s))
            for (int i = 0; i < SpanLength(s); ++i) {
                ++spanPixels;
                const uint8_t coverage = PixelRecord(s, i)[kCoverageByte];
                auto it = t.met.find({j, s->start + i});
                if (it == t.met.end()) {
                    ADD_FAILURE() << what << ": pixel " << j << ", " << s->start + i << " not met";
                    continue;
                }
                EXPECT_EQ(it->second.samples, coverage) << what << " at " << j << ", " << s->start + i;
                EXPECT_EQ(SpanWords(s)[i] >> 24, (255u * coverage) >> 5) << what << " at " << j << ", " << s->start + i;
                ++tally.pixels;
                tally.samples += coverage;
            }
    EXPECT_EQ(t.met.size(), spanPixels) << what;
    return tally;
}

TEST_F(BevelRenderTest, RasterAndRendererMeetTheSameSamples) {
    const struct {
        const char* name;
        uint16_t join;
    } joins[] = {{"round", kRound}, {"bevel", kBevelJoin}, {"miter", kMiter}};
    for (const NamedShape& s : Shapes()) {
        ReleaseAll();
        Document(512, 512);
        Outlines(s.shape);
        for (const auto& join : joins) {
            for (Bevel bevel : {kBevelInner, kBevelOuter}) {
                const std::string what = s.name + " " + join.name +
                                         (bevel == kBevelInner ? " inner" : " outer");
                ComponentRaster* raster = Build(bevel, 14, uint16_t(join.join | kRidge), 6);
                ASSERT_NE(raster, nullptr) << what;
                Material(*raster, kOpaque);
                ShadeInputs inputs{};
                PrepareShadeInputs(*style, nullptr, inputs);
                ASSERT_TRUE(RenderLit(bevel, inputs));
                const Tally lit = Compare(*this, *raster, what + " lit");
                EXPECT_GT(lit.samples, 0) << what;
                // The channel members keep a count per pixel instead of slots: the same samples.
                ASSERT_TRUE(Render(bevel, [&](const BevelTarget& t) {
                    return bevel == kBevelInner ? ShowInnerBevelChannel(t, kPixelOpacity)
                                                : ShowOuterBevelChannel(t, kPixelOpacity);
                }));
                EXPECT_EQ(Compare(*this, *raster, what + " channel").samples, lit.samples);
            }
        }
    }
}

// Zone identifiers must stay distinct and non-zero when the outlines have more vertices than
// 16 bits can number: 65 536 here, so that 16-bit sums of zone offset (65 537) and segment
// number would fold zoned samples onto the next segment and turn one to 0.
TEST_F(BevelRenderTest, ZonesStayDistinctBeyondSixteenBitsOfSegments) {
    constexpr int kVertices = 65536;
    constexpr double kRadius = 2600, kSide = 6000;
    Document(uint16_t(kSide), uint16_t(kSide));
    OutlineContour* contour = AllocateArray<OutlineContour>(1);
    ASSERT_NE(contour, nullptr);
    gCurrentOutlineVertexPool = &gOutlineVertexPool;
    OutlineVertex* first = nullptr;
    OutlineVertex* last = nullptr;
    for (int k = 0; k < kVertices; ++k) {  // clockwise on screen: set A, outward normals
        OutlineVertex* v = TakeRecord<OutlineVertex>(gOutlineVertexPool);
        ASSERT_NE(v, nullptr);
        *v = OutlineVertex{};
        const double a = 2 * std::numbers::pi * k / kVertices;
        // The 8.24 position, kept in the links until the outline is finished.
        v->firstLink = std::lround((kSide / 2 + kRadius * std::cos(a)) / kSide * 16777216.0);
        v->secondLink = std::lround((kSide / 2 + kRadius * std::sin(a)) / kSide * 16777216.0);
        v->flags = kOutlineSmooth | kOutlineCurve;
        if (last) {
            last->next = v;
            v->previous = last;
        } else {
            first = v;
        }
        last = v;
    }
    last->next = first;
    first->previous = last;
    *contour = OutlineContour{first, nullptr};
    FinishOutlines(contour, 6000, 6000);
    host.session().setA = contour;

    ComponentRaster* outer = Build(kBevelOuter, 4, kRidge);
    ASSERT_NE(outer, nullptr);
    Material(*outer, kOpaque);
    ShadeInputs inputs{};
    ASSERT_TRUE(RenderLit(kBevelOuter, inputs));
    const Tally tally = Compare(*this, *outer, "large outline");
    EXPECT_GT(tally.pixels, 50000);
}

}  // namespace
