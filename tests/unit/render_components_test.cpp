#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/pixels.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "render/render_components.h"
#include "style/style.h"
#include "support/test_host.h"
#include "support/test_rasters.h"

namespace {

using Bytes = std::vector<int>;

void SetLight(LightRecord& light, uint32_t word, float r, float g, float b, float x = 0, float y = 0,
              float z = 1) {
    light = LightRecord{{x, y, z}, {0, 0, 1}, word, {r, g, b}};
    UpdateHalfVector(light);
}

struct RenderTest : testing::Test {
    TestHost host;
    StyleParameters* style = nullptr;
    long liveBefore = 0;

    void SetUp() override {
        ASSERT_TRUE(EnsureStyleRecord());
        style = Style();
        for (LightRecord& l : style->lights) l.colorWord = 0;
        liveBefore = TestHost::LiveBlocks();
    }
    void TearDown() override {
        ReleaseSessionRasters();
        ReleaseRenderBuffers();
        TestHost::FailAllocation(0);
        EXPECT_EQ(TestHost::LiveBlocks(), liveBefore);
    }

    // A render rectangle at the document's origin with its render buffer.
    void Frame(int16_t width, int16_t height, int colors = 3) {
        Session& s = host.session();
        s.renderRect[0] = s.renderRect[1] = 0;
        s.renderRect[2] = height;
        s.renderRect[3] = width;
        s.targetColorPlaneCount = colors;
        ASSERT_TRUE(AllocateRenderBuffer(width, height));
    }
    size_t PlaneSize() { return size_t(host.session().renderRect[2]) * size_t(host.session().renderRect[3]); }
    // The bytes of every plane at one offset, alpha first.
    Bytes At(size_t offset) {
        Bytes b;
        for (int k = 0; k <= host.session().targetColorPlaneCount; ++k)
            b.push_back(host.session().renderBuffer[size_t(k) * PlaneSize() + offset]);
        return b;
    }
    void FillBuffer(uint8_t v) {
        memset(host.session().renderBuffer, v, PlaneSize() * size_t(host.session().targetColorPlaneCount + 1));
    }
    bool BufferIs(uint8_t v) {
        const size_t n = PlaneSize() * size_t(host.session().targetColorPlaneCount + 1);
        for (size_t i = 0; i < n; ++i)
            if (host.session().renderBuffer[i] != v) return false;
        return true;
    }
    ComponentRaster& Raster(ComponentRaster*& slot, int16_t left, int16_t top, uint16_t width, uint16_t height) {
        slot = NewRaster(left, top, width, height);
        return *slot;
    }
};

// Ambient (50, 100, 0) on the material 200 at alpha 254: 200 × 50 / 65025 × 254 = 39.06 and
// 78.1; the blue light straight above adds 200 / 255 × 254 = 199.2 to blue.
TEST_F(RenderTest, ShadingInputsComeFromTheStyle) {
    Frame(1, 1);
    style->ambientRed = 50;
    style->ambientGreen = 100;
    ComponentRaster& main = Raster(host.session().mainRaster, 0, 0, 1, 1);
    AddSpan(main, 0, 0, {{200, 200, 200, 254, 0, 0, 0, 32}});
    struct Case {
        const char* what;
        int slot;
        uint32_t word;
        float factors[3];
        uint32_t expected;
    } cases[] = {
        {"no light", -1, 0, {}, 0xFE274E00},
        {"zero colour word, stale factors", 0, 0, {1, 1, 1}, 0xFE274E00},
        {"colour word without colour", 1, 0x01000000, {0, 0, 0}, 0xFE274E00},
        {"blue light in the last slot", 2, 0x0000FF, {0, 0, 1}, 0xFE274EC7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (LightRecord& l : style->lights) l.colorWord = 0;
        if (c.slot >= 0) SetLight(style->lights[c.slot], c.word, c.factors[0], c.factors[1], c.factors[2]);
        ASSERT_TRUE(RenderComponents(kFlagAllComponents, nullptr));
        EXPECT_EQ(WordAt(main, 0, 0), c.expected);
    }
}

// One pixel: material (255, 102, 51), opacity 153, shininess 9, strength 102, reflectivity
// 51, fully covered. Ambient 51 (M / 1275 = 0.2, 0.08, 0.04); a light straight above coloured
// (1, 0.5, 0.5): (M / 255 + 0.4) × colour = (1.4, 0.4, 0.3); a 1 × 1 reflection image
// (255, 128, 0) samples as (254, 127, 0), times 51 / 65025 = (0.1992, 0.0996, 0).
// Normal: (1.8, 0.5796, 0.34) clamped, alpha 153 -> (153, 88.7, 52.0).
TEST_F(RenderTest, EveryRenderModeOnTheMainFace) {
    Frame(1, 1);
    style->ambientRed = style->ambientGreen = style->ambientBlue = 51;
    SetLight(style->lights[0], 0xFF8080, 1.0f, 0.5f, 0.5f);
    uint8_t colourImage[3] = {255, 128, 0}, grayImage[1] = {255};
    ImageEntry colour{colourImage, nullptr, nullptr, 1, 1, kImageColor, {}};
    ImageEntry gray{grayImage, grayImage, nullptr, 1, 1, 0, {}};
    ComponentRaster& main = Raster(host.session().mainRaster, 0, 0, 1, 1);
    AddSpan(main, 0, 0, {{255, 102, 51, 153, 9, 102, 51, 32}});

    struct Case {
        int mode;
        ImageEntry* image;
        uint32_t expected;
    } cases[] = {
        {0, &colour, 0x99995834},   // lit
        {1, &colour, 0xFFFF6633},   // colour, opacity ignored, no reflection
        {2, &colour, 0xFF321900},   // reflection 50.8, 25.4, 0
        {3, &colour, 0xFF999999},   // opacity byte
        {4, &colour, 0xFF090909},   // shininess byte
        {5, &colour, 0xFF666666},   // strength byte
        {6, &colour, 0xFF333333},   // reflectivity byte
        {7, &colour, 0xFFFF7F33},   // colour + reflection: (1, 0.4996, 0.2)
        {8, &colour, 0xFFFFFFFF},   // white
        {9, &colour, 0xFFFFFFFF},   // white
        {10, &colour, 0x99994C1E},  // colour + reflection at alpha 153: 76.4, 30.6
        {11, &colour, 0x991E0F00},  // reflection at alpha 153: 30.5, 15.2
        {12, &colour, 0x99993D1E},  // colour at alpha 153: 61.2, 30.6
        {13, &colour, 0x99995834},  // as Normal
        {255, &colour, 0x99995834},
        {0, nullptr, 0x99994934},  // Normal without the image: green 0.48 x 153 = 73.4
        {2, nullptr, 0xFF000000},  // nothing to reflect
        {2, &gray, 0xFF323232},    // a gray image reflects its one plane on all three
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.image == &gray ? " gray" : ""));
        style->renderMode = uint8_t(c.mode);
        style->reflectionImage = c.image;
        ASSERT_TRUE(RenderComponents(kFlagMain, nullptr));
        EXPECT_EQ(WordAt(main, 0, 0), c.expected);
    }
    style->reflectionImage = nullptr;
}

// The distance modes show one bevel's ramp: beside the outer ramp the inner bevel is white,
// beside the inner ramp the outer bevel is left out.
TEST_F(RenderTest, DistanceModesOnTheOtherBevel) {
    Frame(3, 1);
    ComponentRaster& main = Raster(host.session().mainRaster, 0, 0, 1, 1);
    ComponentRaster& inner = Raster(host.session().innerRaster, 1, 0, 1, 1);
    ComponentRaster& outer = Raster(host.session().outerRaster, 2, 0, 1, 1);
    AddSpan(main, 0, 0, {{9, 9, 9, 9, 9, 9, 9, 32}}, {0x12345678});
    AddSpan(inner, 0, 0, {{9, 9, 9, 9, 9, 9, 9, 16}}, {0x12345678});
    AddSpan(outer, 0, 0, {{9, 9, 9, 9, 9, 9, 9, 32}}, {0x12345678});

    style->renderMode = 8;
    ASSERT_TRUE(RenderComponents(kFlagAllComponents, nullptr));
    EXPECT_EQ(WordAt(main, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(WordAt(inner, 0, 0), 0x7F7F7F7Fu);

    style->renderMode = 9;
    ASSERT_TRUE(RenderComponents(kFlagAllComponents, nullptr));
    EXPECT_EQ(WordAt(main, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(WordAt(outer, 0, 0), 0u);
    EXPECT_EQ(At(2), (Bytes{0, 0, 0, 0}));
}

// Words set by hand and nothing re-rendered (no flags): the composite alone. Pixel 4 is
// shared by the main face (8 samples) and the inner bevel (8 samples).
TEST_F(RenderTest, SoftAndHardEdges) {
    Frame(6, 1);
    ComponentRaster& main = Raster(host.session().mainRaster, 0, 0, 6, 1);
    ComponentRaster& inner = Raster(host.session().innerRaster, 4, 0, 1, 1);
    const TestPixel m{0, 0, 0, 0, 0, 0, 0, 0};
    auto covered = [&](uint8_t k) { TestPixel p = m; p.coverage = k; return p; };
    AddSpan(main, 0, 0,
            {covered(15), covered(16), covered(24), covered(32), covered(8), covered(0)},
            {0x77773C1E, 0x7F7F4020, 0xBFBF6030, 0xFF804020, 0x3F3F3F3F, 0});
    AddSpan(inner, 0, 0, {covered(8)}, {0x3F201008});

    struct Case {
        const char* what;
        bool soft;
        Bytes pixels[6];
    } cases[] = {
        {"soft: plain sums", true,
         {{119, 119, 60, 30}, {127, 127, 64, 32}, {191, 191, 96, 48}, {255, 128, 64, 32},
          {126, 95, 79, 71}, {0, 0, 0, 0}}},
        // 15 samples drop the pixel; 16..31 scale by trunc(2^29 / k) >> 24, so at 24 samples
        // 96 becomes 127, not 128.
        {"hard", false,
         {{0, 0, 0, 0}, {254, 254, 128, 64}, {254, 254, 127, 63}, {255, 128, 64, 32},
          {252, 190, 158, 142}, {0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        style->flags = c.soft ? uint8_t(style->flags | kFlagsSoftEdges) : uint8_t(style->flags & ~kFlagsSoftEdges);
        ASSERT_TRUE(RenderComponents(0, nullptr));
        for (size_t x = 0; x < 6; ++x) EXPECT_EQ(At(x), c.pixels[x]) << x;
    }
}

// A pixel lands at (top + j) w + left + x; a target that is not RGB gets the luminance
// (0.30, 0.59, 0.11 in 24 bits) in each colour plane: red 255 -> 76, green 255 -> 150,
// blue 128 -> 14.
TEST_F(RenderTest, RenderBufferPlanesPerTarget) {
    struct Case {
        int colors;
        Bytes at8, at9, at10;
    } cases[] = {
        {3, {255, 255, 0, 0}, {255, 0, 255, 0}, {128, 0, 0, 128}},
        {1, {255, 76}, {255, 150}, {128, 14}},
        {2, {255, 76, 76}, {255, 150, 150}, {128, 14, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colors << " colour planes");
        ReleaseSessionRasters();
        Frame(5, 3, c.colors);
        ComponentRaster& main = Raster(host.session().mainRaster, 2, 1, 3, 1);
        ComponentRaster& outer = Raster(host.session().outerRaster, 0, 2, 1, 1);
        AddSpan(main, 0, 1, {{0, 0, 0, 0, 0, 0, 0, 32}, {0, 0, 0, 0, 0, 0, 0, 32}},
                {0xFFFF0000, 0xFF00FF00});
        AddSpan(outer, 0, 0, {{0, 0, 0, 0, 0, 0, 0, 32}}, {0x80000080});
        ASSERT_TRUE(RenderComponents(0, nullptr));
        for (size_t o = 0; o < 15; ++o) {
            const Bytes expected = o == 8 ? c.at8 : o == 9 ? c.at9 : o == 10 ? c.at10 : Bytes(size_t(c.colors + 1), 0);
            EXPECT_EQ(At(o), expected) << o;
        }
    }
}

// The selection as a fake reader writes it: only the values listed, from offset 0.
std::vector<uint8_t> gSelection;
int gSelectionReads = 0;
int ReadFakeSelection(uint8_t* plane) {
    ++gSelectionReads;
    for (size_t i = 0; i < gSelection.size(); ++i) plane[i] = gSelection[i];
    return gSelection.empty() ? 0 : 1;
}

struct SelectionTest : RenderTest {
    hostapi::ReadImageDocumentDesc document{};
    hostapi::ReadChannelDesc selection{};
    void SetUp() override {
        RenderTest::SetUp();
        host.filterRecord().documentInfo = &document;
        document.selection = &selection;
        gSelectionReads = 0;
        Frame(3, 1);
        ComponentRaster& main = Raster(host.session().mainRaster, 0, 0, 3, 1);
        const TestPixel p{0, 0, 0, 0, 0, 0, 0, 32};
        AddSpan(main, 0, 0, {p, p, p}, {0xFFFF8040, 0xFFFF8040, 0xFFFF8040});
    }
};

TEST_F(SelectionTest, SelectionMasksEveryPlane) {
    for (bool soft : {true, false}) {
        SCOPED_TRACE(soft ? "soft edges" : "hard edges");
        style->flags = soft ? uint8_t(style->flags | kFlagsSoftEdges) : uint8_t(style->flags & ~kFlagsSoftEdges);

        // Missing the render rectangle, nothing is read: everything is cleared, also where
        // the hard-edge pass left its coverage sums in the shared plane.
        gSelection = {};
        ASSERT_TRUE(RenderComponents(0, ReadFakeSelection));
        EXPECT_TRUE(BufferIs(0));

        gSelection = {128, 255};
        ASSERT_TRUE(RenderComponents(0, ReadFakeSelection));
        EXPECT_EQ(At(0), (Bytes{128, 128, 64, 32}));
        EXPECT_EQ(At(1), (Bytes{255, 255, 128, 64}));
        EXPECT_EQ(At(2), (Bytes{0, 0, 0, 0}));
    }
    EXPECT_EQ(gSelectionReads, 4);

    document.selection = nullptr;
    ASSERT_TRUE(RenderComponents(0, ReadFakeSelection));
    EXPECT_EQ(gSelectionReads, 4);
    EXPECT_EQ(At(2), (Bytes{255, 255, 128, 64}));
}

// Without its working plane the composite can't be finished; the run must not take the
// planes for the style, so the call fails with memFullErr and leaves them clear. Once had,
// the plane is kept for later calls.
TEST_F(SelectionTest, SecondRenderBufferOutOfMemory) {
    style->flags = uint8_t(style->flags & ~kFlagsSoftEdges);
    FillBuffer(0xAA);
    TestHost::FailAllocation(1);  // the next one
    EXPECT_FALSE(RenderComponents(0, ReadFakeSelection));
    EXPECT_EQ(host.result(), hostapi::memFullErr);
    EXPECT_TRUE(BufferIs(0));
    EXPECT_EQ(gSelectionReads, 0);
    EXPECT_EQ(host.session().secondRenderBuffer, nullptr);

    // Soft edges need the plane only for the selection.
    host.setResult(0);
    style->flags = uint8_t(style->flags | kFlagsSoftEdges);
    TestHost::FailAllocation(1);  // the next one
    EXPECT_FALSE(RenderComponents(0, ReadFakeSelection));
    EXPECT_EQ(host.result(), hostapi::memFullErr);

    host.setResult(0);
    TestHost::FailAllocation(0);
    ASSERT_TRUE(RenderComponents(0, ReadFakeSelection));
    const long allocations = TestHost::Allocations();
    style->flags = uint8_t(style->flags & ~kFlagsSoftEdges);
    ASSERT_TRUE(RenderComponents(0, ReadFakeSelection));
    EXPECT_EQ(TestHost::Allocations(), allocations);
    EXPECT_EQ(host.result(), 0);
}

// Components not named keep their words, and the composite takes them all; a component
// without a raster is skipped.
TEST_F(RenderTest, PartialRenderAndAbsentComponents) {
    Frame(3, 1);
    ComponentRaster& main = Raster(host.session().mainRaster, 0, 0, 1, 1);
    ComponentRaster& inner = Raster(host.session().innerRaster, 1, 0, 1, 1);
    ComponentRaster& outer = Raster(host.session().outerRaster, 2, 0, 1, 1);
    const TestPixel p{0, 0, 0, 0, 0, 0, 0, 32};
    AddSpan(main, 0, 0, {p}, {0x40302010});
    AddSpan(inner, 0, 0, {p}, {0x01010101});
    AddSpan(outer, 0, 0, {p}, {0x80706050});
    style->renderMode = 8;  // the inner bevel renders white

    ASSERT_TRUE(RenderComponents(kFlagInner, nullptr));
    EXPECT_EQ(WordAt(main, 0, 0), 0x40302010u);
    EXPECT_EQ(WordAt(inner, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(At(0), (Bytes{0x40, 0x30, 0x20, 0x10}));
    EXPECT_EQ(At(1), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(At(2), (Bytes{0x80, 0x70, 0x60, 0x50}));

    ReleaseRaster(host.session().mainRaster);
    ReleaseRaster(host.session().outerRaster);
    ASSERT_TRUE(RenderComponents(kFlagAllComponents, nullptr));
    EXPECT_EQ(At(0), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(At(1), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(At(2), (Bytes{0, 0, 0, 0}));
}

TEST_F(RenderTest, EmptyRenderRectangleTouchesNothing) {
    Frame(2, 1);
    ComponentRaster& main = Raster(host.session().mainRaster, 0, 0, 1, 1);
    AddSpan(main, 0, 0, {{0, 0, 0, 0, 0, 0, 0, 32}}, {0x12345678});
    FillBuffer(0xAB);
    for (int side : {2, 3}) {
        const int16_t kept = host.session().renderRect[side];
        host.session().renderRect[side] = 0;
        EXPECT_TRUE(RenderComponents(kFlagAllComponents, nullptr));
        host.session().renderRect[side] = kept;
    }
    EXPECT_EQ(WordAt(main, 0, 0), 0x12345678u);
    EXPECT_TRUE(BufferIs(0xAB));
}

// A bump map on the main face: heights 0, 0, 255, 0 one texel per pixel tilt pixel 1 to
// (-1, 0, 0) and pixel 3 to (1, 0, 0). Lit from (0.6, 0, 0.8) at alpha 254: flat 203, turned
// away 0, towards 152. The colour mode (opacity ignored) ignores the bumps.
TEST_F(RenderTest, BumpMapsTiltTheLitMainFace) {
    Frame(4, 1);
    SetLight(style->lights[0], 0xFFFFFF, 1, 1, 1, 0.6f, 0.0f, 0.8f);
    uint8_t heights[4] = {0, 0, 255, 0};
    ImageEntry image{heights, heights, nullptr, 4, 1, 0, {}};
    MapEntry map{};
    map.colStepCol = 1 << 16;
    map.rowStepRow = 1 << 16;
    map.amount = 255;
    map.flagWord = kMapBump | kFlagMain | (kAlphaOutputOpaque << kMapAlphaOutputShift);
    map.image = &image;
    style->maps = &map;
    ComponentRaster& main = Raster(host.session().mainRaster, 0, 0, 4, 1);
    const TestPixel white{255, 255, 255, 254, 0, 0, 0, 32};
    AddSpan(main, 0, 0, {white, white, white, white});

    ASSERT_TRUE(RenderComponents(kFlagMain, nullptr));
    const uint32_t lit[4] = {0xFECBCBCB, 0xFE000000, 0xFECBCBCB, 0xFE989898};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(WordAt(main, 0, i), lit[i]) << i;

    style->renderMode = 1;
    ASSERT_TRUE(RenderComponents(kFlagMain, nullptr));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(WordAt(main, 0, i), 0xFFFFFFFFu) << i;
    style->maps = nullptr;
}

}  // namespace
