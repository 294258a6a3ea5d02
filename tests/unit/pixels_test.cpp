/*
 * Checks the compositing formulas, then the exchange of pixels between the render buffer and a
 * document. The document is a set of byte planes: Doc links channel descriptors to them, and the
 * port procedures copy between a plane and the caller's memory while counting calls. A typical
 * test fills a Doc, sets the render rectangle and buffer with Render, calls WriteBack and compares
 * planes, result and live blocks. WriteBack leaves the render buffer allocated, so one live block
 * is the expected remainder until TearDown.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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
// Returned by CanRead and CanWrite only; Read and Write always succeed. A test that sets it
// therefore makes the write-back fail at the query, before any pixel moves. SetUp clears it for
// the next test.
SPErr gPortError = 0;

SPErr CanRead(ChannelReadPort p, Boolean* b) { *b = PlaneOf(p)->readable; return gPortError; }
SPErr CanWrite(ChannelWritePort p, Boolean* b) { *b = PlaneOf(p)->writable; return gPortError; }
// The rectangle is in plane coordinates, while the memory starts at the rectangle's own corner.
// With top 4, left 5 and rowBits 64, pixel (5, 5) lands at byte (5 - 4) * 8 + 0 = 8. Nothing is
// clamped, so the caller must pass a rectangle inside the plane.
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
// The procedures the pixel exchange calls, no others.
PSChannelPortsSuite1 MakePorts() {
    // Value initialization leaves the other procedure pointers null, so a call to one of them
    // crashes the test instead of going unnoticed.
    PSChannelPortsSuite1 p{};
    p.CanRead = CanRead;
    p.CanWrite = CanWrite;
    p.ReadPixelsFromLevel = Read;
    p.WritePixelsToBaseLevel = Write;
    return p;
}
PSChannelPortsSuite1 gPorts = MakePorts();

struct Doc {
    std::vector<Plane> planes;
    std::vector<ReadChannelDesc> descs;
    ReadImageDocumentDesc info{};
    // Planes are laid out as colours, transparency, alpha channels, mask: with 3 colours,
    // transparency, 2 alphas and a mask they are 0-2, 3, 4-5 and 6. The descriptors keep raw
    // pointers into both vectors, so neither vector may be resized afterwards and a Doc must not
    // be copied.
    Doc(int w, int h, int colors, bool transparency, int alphas = 0, bool mask = false)
        : planes(size_t(colors + transparency + alphas + mask)) {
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
        // The chain stops at the last colour, whose next stays null. Linking further would make
        // the transparency look like one more colour channel.
        for (int i = 0; i + 1 < colors; ++i) descs[i].next = &descs[i + 1];
        info.targetCompositeChannels = &descs[0];
        info.mergedCompositeChannels = &descs[0];
        if (transparency) info.targetTransparency = &descs[colors];
        for (int i = 0; i < alphas; ++i) {
            ReadChannelDesc& d = descs[colors + transparency + i];
            if (i + 1 < alphas) d.next = &d + 1;
        }
        if (alphas) info.alphaChannels = &descs[colors + transparency];
        if (mask) info.targetLayerMask = &descs.back();
    }
    Plane& color(int k) { return planes[k]; }
};

struct PixelsTest : testing::Test {
    TestHost host;
    std::vector<std::pair<int, int>> progress;
    // progressProc is a plain function pointer, so its lambda can't capture the fixture and
    // reaches it through this pointer.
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
        int32_t* rr = host.session().renderRect;
        // The rectangle holds top, left, height and width, not bottom and right. The buffer holds
        // the alpha plane first and then the colour planes, each w * h bytes, which is the order
        // the two fills below rely on.
        rr[0] = top, rr[1] = left, rr[2] = h, rr[3] = w;
        ASSERT_TRUE(AllocateRenderBuffer(w, h));
        memset(host.session().renderBuffer, a, size_t(w) * h);
        memset(host.session().renderBuffer + size_t(w) * h, c, size_t(w) * h * planes);
    }
    void TearDown() override { ReleaseRenderBuffers(); }
};
PixelsTest* PixelsTest::current = nullptr;

TEST(CompositeFormulas, MatchTheDocumentedArithmetic) {
    // The last row is worked out with truncation at each division: 127 * 50 / 255 = 24, so the
    // colour is 64 + 24 = 88. The render colour is added whole and not scaled by its alpha, so it
    // is expected to be premultiplied.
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

// The divide-free quotients of the compositing formulas against the division itself, over
// every input of their ranges.
TEST(ExactDivision, EqualsTheTruncatedQuotientOverItsWholeRange) {
    static_assert(kDiv255Limit >= 255 * 255, "every product of two bytes");
    for (uint32_t x = 0; x <= kDiv255Limit; ++x) ASSERT_EQ(Div255(x), x / 255) << x;
    static_assert(kSmallQuotientLimit >= 510 * 255, "the colour with transparency, times 255");
    for (uint32_t d = 1; d <= 255; ++d) {
        // Collected in a flag so that only one assertion runs per divisor; the inner loop covers
        // more than 130000 numerators for each of 255 divisors. Divisor 0 is left out, since n / d
        // is undefined there.
        bool equal = true;
        for (uint32_t n = 0; n <= kSmallQuotientLimit; ++n) equal &= DivSmall(n, d) == n / d;
        ASSERT_TRUE(equal) << "divisor " << d;
    }
}

TEST_F(PixelsTest, WriteBackClipsToTheLayerAndCountsOnlyTargetedChannels) {
    Doc doc(8, 6, 3, false);
    doc.descs[1].target = 0;
    host.filterRecord().documentInfo = &doc.info;
    // Covers columns 5 to 10 and rows 4 to 7, of which columns 5 to 7 and rows 4 and 5 lie in the
    // 8 x 6 layer. With channel 1 untargeted, the second render plane belongs to channel 2, and
    // progress ends at 2 of 2.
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
    // Even with alpha 0 the colour goes from 100 to 99, as in the first row of the formula table,
    // because the layer pixel is only half opaque.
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
    // The premultiplied colour arrives unchanged over a zero plane: 100 + 0 * 55 / 255 = 100.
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
    // Both allocations have to come before the first write, or a failure of the second would leave
    // the layer half changed. The result is cleared each time so that the error seen belongs to
    // this pass.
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
    // The whole plane is 7, also outside the selection's bounds, so a zero in the output proves
    // that the bounds were respected. The render rectangle starts at row 4 and the selection ends
    // before row 6, which leaves two rows of four pixels.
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
    // The bottom bound is exclusive: a rectangle that starts at row 6 no longer touches a
    // selection ending at 6, and the return value turns to 0.
    host.session().renderRect[0] = 6;  // below the selection
    EXPECT_EQ(ReadSelection(plane.data()), 0);
}

// FNV-1a over bytes.
uint64_t HashBytes(uint64_t h, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// The layer after a write-back of a render buffer of varied bytes over a layer of varied
// bytes, with and without transparency, alpha channels and a mask, against the hashes of a
// reviewed build: any change of a single channel byte shows here.
TEST_F(PixelsTest, WriteBackWritesTheSameLayer) {
    struct Case {
        int colors, renderPlanes;
        bool transparency;
        int alphas;
        bool mask;
        uint64_t expected;
    } cases[] = {
        {3, 3, false, 0, false, 0x02D4C48E3C6B0866ull},
        {3, 3, true, 0, false, 0x7583A086A4A8471Full},
        {3, 3, true, 2, true, 0xDF554EE37517E9E8ull},
        {1, 1, false, 1, true, 0x6017C5B08C4E9D37ull},
        {1, 1, true, 0, false, 0xDA2C9A882D8BA57Full},
        {4, 3, false, 2, false, 0x222659DB3D38E8DAull},
    };
    const bool record = std::getenv("QB_RECORD_IDENTITY") != nullptr;
    for (const Case& k : cases) {
        const int w = 300, h = 260;
        Doc doc(w, h, k.colors, k.transparency, k.alphas, k.mask);
        // Restarted for each case, so that one case's hash doesn't depend on those before it. The
        // draws go to the planes first and then to the buffer; another order or number of draws
        // changes the hashes.
        uint32_t x = 12345;
        auto next = [&x] {
            x = x * 1103515245u + 12345u;
            return uint8_t(x >> 16);
        };
        for (Plane& p : doc.planes)
            for (uint8_t& v : p.pixels) v = next();
        host.filterRecord().documentInfo = &doc.info;
        host.setResult(0);
        Render(-7, 11, 296, 259, k.renderPlanes, 0, 0);  // past the top and right edges
        uint8_t* buffer = host.session().renderBuffer;
        const size_t plane = size_t(296) * 259;
        for (size_t o = 0; o < plane; ++o) {
            // Fully opaque and fully transparent pixels are forced in among the random ones. 5 is
            // tested first, so offset 35 gets 255, and neither forced value uses up a draw.
            buffer[o] = o % 5 == 0 ? 255 : o % 7 == 0 ? 0 : next();
            for (int c = 1; c <= k.renderPlanes; ++c) buffer[c * plane + o] = next();
        }
        WriteBack();
        EXPECT_EQ(host.result(), 0);
        uint64_t hash = 1469598103934665603ull;
        // Planes that should stay untouched are hashed as well, so a stray write to the mask shows
        // too.
        for (const Plane& p : doc.planes) hash = HashBytes(hash, p.pixels);
        if (record) {
            printf("0x%016llXull\n", (unsigned long long)hash);
        } else {
            EXPECT_EQ(hash, k.expected) << k.colors << " colours, transparency " << k.transparency << ", "
                                        << k.alphas << " alphas, mask " << k.mask;
        }
        ReleaseRenderBuffers();
    }
}

}  // namespace

namespace {

TEST_F(PixelsTest, AChannelThatCantBeReadIsNeitherCompositedNorWritten) {
    Doc doc(4, 4, 3, true);
    for (int k = 0; k < 3; ++k) std::fill(doc.color(k).pixels.begin(), doc.color(k).pixels.end(), uint8_t(10 + k));
    std::fill(doc.planes[3].pixels.begin(), doc.planes[3].pixels.end(), 255);
    // The channel stays writable, so the missing write follows from the failed read alone.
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
    // Without a readable transparency the plain formula applies: 60 + 100 * 127 / 255 = 109.
    EXPECT_EQ(doc.color(0).pixels[0], CompositeOver(100, 128, 60));
}

}  // namespace
