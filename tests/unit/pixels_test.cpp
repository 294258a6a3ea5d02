#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory.h"
#include "host/pixels.h"
#include "support/test_host.h"

using namespace hostapi;

namespace {

// A document of in-memory 8-bit planes behind a channel ports suite.
struct Plane {
    int32_t width, height;
    std::vector<uint8_t> pixels;
    bool readable = true, writable = true;
    int reads = 0, writes = 0;
};

Plane* PlaneOf(ChannelPortRecord* port) { return reinterpret_cast<Plane*>(port); }
SPErr gPortError = 0;

SPErr CanRead(ChannelReadPort p, Boolean* b) { *b = PlaneOf(p)->readable; return gPortError; }
SPErr CanWrite(ChannelWritePort p, Boolean* b) { *b = PlaneOf(p)->writable; return gPortError; }
SPErr Read(ChannelReadPort port, int32_t, VRect* r, const PixelMemoryDesc* m) {
    Plane* p = PlaneOf(port);
    ++p->reads;
    for (int32_t y = r->top; y < r->bottom; ++y)
        for (int32_t x = r->left; x < r->right; ++x)
            static_cast<uint8_t*>(m->data)[(y - r->top) * (m->rowBits / 8) + (x - r->left)] =
                p->pixels[size_t(y) * p->width + x];
    return 0;
}
SPErr Write(ChannelWritePort port, VRect* r, const PixelMemoryDesc* m) {
    Plane* p = PlaneOf(port);
    ++p->writes;
    for (int32_t y = r->top; y < r->bottom; ++y)
        for (int32_t x = r->left; x < r->right; ++x)
            p->pixels[size_t(y) * p->width + x] =
                static_cast<const uint8_t*>(m->data)[(y - r->top) * (m->rowBits / 8) + (x - r->left)];
    return 0;
}
PSChannelPortsSuite1 gPorts{nullptr, nullptr, nullptr, CanRead, CanWrite, Read, Write, nullptr};

struct Doc {
    std::vector<Plane> planes;
    std::vector<ReadChannelDesc> descs;
    ReadImageDocumentDesc info{};
    Doc(int w, int h, int colors, bool transparency, int alphas = 0) : planes(size_t(colors + transparency + alphas)) {
        descs.resize(planes.size());
        for (size_t i = 0; i < planes.size(); ++i) {
            planes[i] = Plane{w, h, std::vector<uint8_t>(size_t(w) * h, 0)};
            ChannelPortRecord* port = reinterpret_cast<ChannelPortRecord*>(&planes[i]);
            descs[i] = ReadChannelDesc{};
            descs[i].port = descs[i].writePort = port;
            descs[i].bounds = VRect{0, 0, h, w};
            descs[i].depth = 8;
            descs[i].target = 1;
        }
        for (int i = 0; i + 1 < colors; ++i) descs[i].next = &descs[i + 1];
        info.targetCompositeChannels = &descs[0];
        info.mergedCompositeChannels = &descs[0];
        if (transparency) info.targetTransparency = &descs[colors];
        for (int i = 0; i < alphas; ++i) {
            ReadChannelDesc& d = descs[colors + transparency + i];
            if (i + 1 < alphas) d.next = &d + 1;
        }
        if (alphas) info.alphaChannels = &descs[colors + transparency];
    }
    Plane& color(int k) { return planes[k]; }
};

struct PixelsTest : testing::Test {
    TestHost host;
    std::vector<std::pair<int, int>> progress;
    static PixelsTest* current;
    void SetUp() override {
        current = this;
        gPortError = 0;
        host.session().channelPorts = &gPorts;
        host.filterRecord().progressProc = [](int32_t d, int32_t t) { current->progress.push_back({d, t}); };
    }
    // A render buffer of w × h with alpha a and colour c everywhere, at (top, left).
    void Render(int16_t top, int16_t left, int16_t w, int16_t h, int planes, uint8_t a, uint8_t c) {
        host.session().targetColorPlaneCount = planes;
        int16_t* rr = host.session().renderRect;
        rr[0] = top, rr[1] = left, rr[2] = h, rr[3] = w;
        ASSERT_TRUE(AllocateRenderBuffer(w, h));
        memset(host.session().renderBuffer, a, size_t(w) * h);
        memset(host.session().renderBuffer + size_t(w) * h, c, size_t(w) * h * planes);
    }
    void TearDown() override { ReleaseRenderBuffers(); }
};
PixelsTest* PixelsTest::current = nullptr;

TEST(CompositeFormulas, MatchTheDocumentedArithmetic) {
    struct Case { uint8_t d, t, a, c, colour, transparency; } cases[] = {
        {100, 128, 0, 0, 99, 128},    // alpha 0: transparency kept, colour truncated slightly
        {100, 255, 0, 0, 100, 255},   // opaque layer pixel: unchanged
        {100, 0, 0, 0, 100, 0},       // o = 0: unchanged
        {37, 0, 255, 200, 200, 255},  // opaque style over a transparent pixel
        {50, 255, 128, 64, 64 + (127 * 50) / 255 * 255 / 255, 255},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(CompositeWithTransparency(k.d, k.t, k.a, k.c), k.colour) << int(k.d) << " " << int(k.t);
        EXPECT_EQ(CompositeAlphaOver(k.t, k.a), k.transparency);
    }
    EXPECT_EQ(CompositeOver(200, 0, 0), 200);
    EXPECT_EQ(CompositeOver(200, 255, 17), 17);
    EXPECT_EQ(CompositeOver(100, 128, 64), 64 + 100 * 127 / 255);
}

TEST_F(PixelsTest, WriteBackClipsToTheLayerAndCountsOnlyTargetedChannels) {
    Doc doc(8, 6, 3, false);
    doc.descs[1].target = 0;
    host.filterRecord().documentInfo = &doc.info;
    Render(4, 5, 6, 4, 2, 255, 90);  // reaches past the right and bottom edges
    WriteBack();
    EXPECT_EQ(host.result(), 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t expected = (y >= 4 && x >= 5) ? 90 : 0;
            EXPECT_EQ(doc.color(0).pixels[y * 8 + x], expected) << x << "," << y;
            EXPECT_EQ(doc.color(2).pixels[y * 8 + x], expected) << x << "," << y;
        }
    EXPECT_EQ(doc.color(1).reads + doc.color(1).writes, 0);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(2, 2));
}

TEST_F(PixelsTest, RectangleOutsideTheLayerWritesNothing) {
    Doc doc(8, 6, 1, true);
    host.filterRecord().documentInfo = &doc.info;
    Render(10, 10, 4, 4, 1, 255, 255);
    WriteBack();
    EXPECT_EQ(doc.color(0).writes + doc.planes[1].writes, 0);
    EXPECT_EQ(host.LiveBlocks(), 1);  // only the render buffer
}

TEST_F(PixelsTest, TransparencyIsWrittenAfterTheColoursFromTheOldValues) {
    Doc doc(4, 4, 1, true);
    std::fill(doc.planes[1].pixels.begin(), doc.planes[1].pixels.end(), 128);
    std::fill(doc.color(0).pixels.begin(), doc.color(0).pixels.end(), 100);
    host.filterRecord().documentInfo = &doc.info;
    Render(0, 0, 4, 4, 1, 0, 0);
    WriteBack();
    EXPECT_EQ(doc.color(0).pixels[5], 99);
    EXPECT_EQ(doc.planes[1].pixels[5], 128);
    EXPECT_EQ(progress.front(), std::make_pair(0, 2));
}

TEST_F(PixelsTest, AlphaChannelsReceiveTheStylesAlpha) {
    Doc doc(4, 4, 1, false, 1);
    host.filterRecord().documentInfo = &doc.info;
    Render(0, 0, 4, 4, 1, 200, 100);
    WriteBack();
    EXPECT_EQ(doc.planes[1].pixels[0], 200);
    EXPECT_EQ(doc.color(0).pixels[0], 100);
}

TEST_F(PixelsTest, PortErrorStopsTheWriteBackAndFreesItsBuffers) {
    Doc doc(4, 4, 3, true);
    host.filterRecord().documentInfo = &doc.info;
    Render(0, 0, 4, 4, 3, 255, 10);
    gPortError = -1;
    WriteBack();
    EXPECT_EQ(host.result(), errPlugInHostInsufficient);
    for (const Plane& p : doc.planes) EXPECT_EQ(p.writes, 0);
    EXPECT_EQ(host.LiveBlocks(), 1);
}

TEST_F(PixelsTest, OutOfMemoryWritesNothing) {
    Doc doc(4, 4, 1, true);
    host.filterRecord().documentInfo = &doc.info;
    Render(0, 0, 4, 4, 1, 255, 10);
    for (int k = 1; k <= 2; ++k) {
        host.setResult(0);
        TestHost::FailAllocation(k);
        WriteBack();
        EXPECT_EQ(host.result(), memFullErr);
        EXPECT_EQ(doc.color(0).writes + doc.planes[1].writes, 0);
        EXPECT_EQ(host.LiveBlocks(), 1);
    }
}

TEST_F(PixelsTest, SelectionIsCopiedWhereItOverlaps) {
    Doc doc(8, 8, 1, false, 0);
    Plane sel{8, 8, std::vector<uint8_t>(64, 7)};
    ReadChannelDesc selDesc{};
    selDesc.port = reinterpret_cast<ChannelPortRecord*>(&sel);
    selDesc.bounds = VRect{2, 2, 6, 6};
    selDesc.depth = 8;
    doc.info.selection = &selDesc;
    host.filterRecord().documentInfo = &doc.info;
    host.session().renderRect[0] = 4, host.session().renderRect[1] = 0;
    host.session().renderRect[2] = 4, host.session().renderRect[3] = 8;
    std::vector<uint8_t> plane(32, 0);
    EXPECT_EQ(ReadSelection(plane.data()), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(plane[y * 8 + x], (y < 2 && x >= 2 && x < 6) ? 7 : 0) << x << "," << y;
    host.session().renderRect[0] = 6;  // below the selection
    EXPECT_EQ(ReadSelection(plane.data()), 0);
}

}  // namespace

namespace {

TEST_F(PixelsTest, AChannelThatCantBeReadIsNeitherCompositedNorWritten) {
    Doc doc(4, 4, 3, true);
    for (int k = 0; k < 3; ++k) std::fill(doc.color(k).pixels.begin(), doc.color(k).pixels.end(), uint8_t(10 + k));
    std::fill(doc.planes[3].pixels.begin(), doc.planes[3].pixels.end(), 255);
    doc.color(1).readable = false;
    host.filterRecord().documentInfo = &doc.info;
    Render(0, 0, 4, 4, 3, 128, 60);
    WriteBack();
    EXPECT_EQ(host.result(), 0);
    EXPECT_EQ(doc.color(1).writes, 0);
    EXPECT_EQ(doc.color(1).pixels[0], 11);  // not the red channel's pixels
    EXPECT_NE(doc.color(0).pixels[0], 10);
    EXPECT_NE(doc.color(2).pixels[0], 12);
}

TEST_F(PixelsTest, AnUnreadableTransparencyStaysAndTheColoursGoOver) {
    Doc doc(4, 4, 1, true);
    std::fill(doc.color(0).pixels.begin(), doc.color(0).pixels.end(), 100);
    doc.planes[1].readable = false;
    host.filterRecord().documentInfo = &doc.info;
    Render(0, 0, 4, 4, 1, 128, 60);
    WriteBack();
    EXPECT_EQ(doc.planes[1].writes, 0);
    EXPECT_EQ(doc.color(0).pixels[0], CompositeOver(100, 128, 60));
}

}  // namespace
