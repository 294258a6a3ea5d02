/*
 * Tests the preview: the zoom steps, the placement of the document part it shows, and the
 * compositing of the render buffer into it. The fixture supplies a document of random planes whose
 * scaled read takes nearest pixels. Tests set zoomIndex, and mostly the previous source rectangle,
 * then call PlaceProxy, ReadProxy and CompositeRenderIntoProxy in that order, since each works on
 * what the one before left in the session. Compositing changes the proxy in place, so the planes
 * are copied beforehand for comparison.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/memory.h"
#include "host/pixels.h"
#include "host/proxy.h"
#include "support/test_host.h"

using namespace hostapi;

namespace {

TEST(ZoomSteps, LabelsOfEveryStep) {
    const char* labels[kZoomStepCount] = {"6.25%", "8.33%", "12.5%", "16.67%", "25%", "33.33%",
                                          "50%",   "100%",  "200%",  "300%",   "400%", "500%",
                                          "600%",  "700%",  "800%",  "1200%",  "1600%"};
    for (int i = 0; i < kZoomStepCount; ++i) {
        char text[16];
        FormatZoomLabel(i, text, sizeof text);
        EXPECT_STREQ(text, labels[i]) << i;
    }
    EXPECT_EQ(ZoomFactor(kZoomOneToOne), 1.0f);
    EXPECT_EQ(ZoomFactor(1), 0.0833f);  // four decimals, not 1/12
    // Indices outside the table are clamped to its ends: -3 acts as step 0 and 40 as the last
    // step, 1600 %.
    EXPECT_EQ(ZoomFactor(-3), ZoomFactor(0));
    EXPECT_EQ(ZoomFactor(40), 16.0f);
}

// zoom is a step index and not a factor; 7 is 1:1 and 10 is 400 %. Both rectangles are in document
// pixels, ordered top, left, bottom, right.
struct PlacementCase {
    const char* what;
    int32_t docW, docH, viewW, viewH, zoom;
    int32_t previous[4];
    int16_t width, height;
    int32_t source[4];
};

TEST(ProxyPlacement, Cases) {
    // At 400 % a 400 x 300 view shows 100 x 75 document pixels. Around the centre row 50 that
    // starts at 12.5, rounded to 13, and ends at 88. With the previous centre at row 95 it would
    // run past row 100, so it is moved up to 25 to 100 and keeps its height. At 6.25 % a 100 pixel
    // side scales to 6.25 and becomes 7.
    const PlacementCase cases[] = {
        {"1:1, the whole small document", 100, 100, 400, 300, 7, {0, 0, 100, 100}, 100, 100, {0, 0, 100, 100}},
        {"400 %: 100 x 75 around the previous centre", 100, 100, 400, 300, 10, {0, 0, 100, 100}, 400, 300,
         {13, 0, 88, 100}},
        {"400 %: a centre near the edge is pushed inside", 100, 100, 400, 300, 10, {90, 90, 100, 100}, 400, 300,
         {25, 0, 100, 100}},
        {"zoomed out: the proxy shrinks to the scaled document", 1000, 800, 400, 300, 4, {0, 0, 800, 1000}, 250,
         200, {0, 0, 800, 1000}},
        {"6.25 % rounds up to 7 pixels; the source stays the document", 100, 100, 400, 300, 0, {0, 0, 100, 100},
         7, 7, {0, 0, 100, 100}},
        {"1:1, a large document shows the view's size", 1000, 1000, 400, 300, 7, {0, 0, 1000, 1000}, 400, 300,
         {350, 300, 650, 700}},
        {"an empty view", 100, 100, 0, 0, 7, {0, 0, 100, 100}, 0, 0, {50, 50, 50, 50}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProxyPlacement p = ComputeProxyPlacement(c.previous, c.docW, c.docH, c.viewW, c.viewH, ZoomFactor(c.zoom));
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(std::vector<int32_t>(p.source, p.source + 4), std::vector<int32_t>(c.source, c.source + 4));
    }
}

// At every zoom step and every size where ceil() rounds the proxy up, nothing of the source
// lies outside the document and the proxy is no larger than the view.
TEST(ProxyPlacement, StaysInsideTheDocumentAtEveryStep) {
    for (int zoom = 0; zoom < kZoomStepCount; ++zoom)
        for (int32_t doc = 1; doc <= 260; ++doc) {
            // Document and view are both square here, so checking the horizontal values is enough.
            const int32_t previous[4] = {0, 0, doc, doc};
            for (int32_t view : {1, 37, 200, 648}) {
                ProxyPlacement p = ComputeProxyPlacement(previous, doc, doc, view, view, ZoomFactor(zoom));
                ASSERT_LE(p.width, view);
                ASSERT_GE(p.source[1], 0) << zoom << " " << doc << " " << view;
                ASSERT_LE(p.source[3], doc) << zoom << " " << doc << " " << view;
                ASSERT_LE(p.source[1], p.source[3]);
                // The source covers what the proxy shows, up to the rounding of one pixel.
                ASSERT_LE(float(p.source[3] - p.source[1]) * ZoomFactor(zoom), float(p.width) + 1e-3f);
            }
        }
}

// A document of planes whose ports read at full size and scaled by nearest pixels.
struct Plane {
    int32_t width, height;
    std::vector<uint8_t> pixels;
};
Plane* PlaneOf(ChannelPortRecord* port) { return reinterpret_cast<Plane*>(port); }
SPErr CanRead(ChannelReadPort, Boolean* b) {
    *b = 1;
    return 0;
}
SPErr ReadScaled(ChannelReadPort port, VRect* r, const PSScaling* s, const PixelMemoryDesc* m) {
    Plane* p = PlaneOf(port);
    const VRect& d = s->destinationRect;
    int32_t sw = r->right - r->left, sh = r->bottom - r->top, dw = d.right - d.left, dh = d.bottom - d.top;
    for (int32_t y = 0; y < dh; ++y)
        for (int32_t x = 0; x < dw; ++x) {
            // Maps each destination pixel back to the source by truncating division. With 100
            // source pixels shown in 7, destination 6 reads 600 / 7 = 85; with 100 shown in 400,
            // destination 399 reads 99.
            int32_t sx = r->left + x * sw / dw, sy = r->top + y * sh / dh;
            EXPECT_TRUE(sx >= 0 && sx < p->width && sy >= 0 && sy < p->height) << sx << " " << sy;
            // The expectation above only records the failure and goes on, so this keeps the copy
            // from reading outside the plane.
            if (sx < 0 || sx >= p->width || sy < 0 || sy >= p->height) continue;
            static_cast<uint8_t*>(m->data)[y * (m->rowBits / 8) + x] = p->pixels[size_t(sy) * p->width + sx];
        }
    return 0;
}

struct ProxyTest : testing::Test {
    TestHost host;
    PSChannelPortsSuite1 ports{};
    std::vector<Plane> planes;
    std::vector<ReadChannelDesc> descs;
    ReadImageDocumentDesc info{};
    std::mt19937 random{7};

    // colours merged (= target) channels, optionally a transparency (merged and target).
    void MakeDocument(int w, int h, int colours, bool transparency) {
        ports.CanRead = CanRead;
        ports.ReadScaledPixels = ReadScaled;
        host.session().channelPorts = &ports;
        // Both vectors get their final size before any address in them is taken. A second call
        // rebuilds them and makes the earlier pointers invalid, which is why info is refilled at
        // the end.
        planes.assign(size_t(colours + transparency), Plane{});
        descs.assign(planes.size(), ReadChannelDesc{});
        for (size_t i = 0; i < planes.size(); ++i) {
            planes[i] = Plane{w, h, std::vector<uint8_t>(size_t(w) * h)};
            for (uint8_t& v : planes[i].pixels) v = uint8_t(random());
            descs[i].port = descs[i].writePort = reinterpret_cast<ChannelPortRecord*>(&planes[i]);
            descs[i].bounds = VRect{0, 0, h, w};
            descs[i].depth = 8;
            descs[i].target = 1;
            if (int(i) + 1 < colours) descs[i].next = &descs[i + 1];
        }
        info = ReadImageDocumentDesc{};
        info.targetCompositeChannels = info.mergedCompositeChannels = &descs[0];
        if (transparency) info.targetTransparency = info.mergedTransparency = &descs[size_t(colours)];
        host.filterRecord().documentInfo = &info;
    }
    void Render(int16_t top, int16_t left, int16_t w, int16_t h, int colourPlanes) {
        Session& s = host.session();
        s.targetColorPlaneCount = colourPlanes;
        s.renderRect[0] = top, s.renderRect[1] = left, s.renderRect[2] = h, s.renderRect[3] = w;
        ASSERT_TRUE(AllocateRenderBuffer(w, h));
        size_t n = size_t(w) * h;
        for (size_t i = 0; i < n; ++i) {
            uint8_t a = uint8_t(random() % 3 == 0 ? 0 : random());
            s.renderBuffer[i] = a;
            // Colour is kept at or below alpha, as premultiplied pixels require. The sum c + d *
            // (255 - a) / 255 then can't pass 255, and alpha 0 forces colour 0.
            for (int k = 0; k < colourPlanes; ++k) s.renderBuffer[n * (1 + k) + i] = uint8_t(random() % (a + 1u));
        }
    }
    // The per-step test calls this after each step and the framework calls it once more, so it has
    // to cope with blocks that are already gone.
    void TearDown() override {
        ReleaseRenderBuffers();
        Dispose(host.session().proxyImage);
        Dispose(host.session().proxyTransparency);
    }
    std::vector<uint8_t> ProxyPlane(int k) {
        Session& s = host.session();
        size_t n = size_t(s.proxyWidth) * s.proxyHeight;
        return std::vector<uint8_t>(s.proxyImage + n * k, s.proxyImage + n * (k + 1));
    }
};

// Every step, with and without transparency: each proxy pixel is the document as read, or,
// inside the visible part of the render, the write-back's formula with the render pixel at its
// nearest sample.
TEST_F(ProxyTest, CompositeMatchesAPerPixelReferenceAtEveryStep) {
    for (bool transparency : {false, true})
        for (int zoom = 0; zoom < kZoomStepCount; ++zoom) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << " transparency " << transparency);
            MakeDocument(90, 70, 3, transparency);
            Render(12, -5, 60, 40, 3);  // reaches past the document's left edge
            Session& s = host.session();
            s.zoomIndex = int16_t(zoom);
            // The whole document serves as the previous rectangle. PlaceProxy takes its centre and
            // replaces it with the part that fits the 80 x 50 view at this zoom.
            int32_t source[4] = {0, 0, 70, 90};
            memcpy(s.proxySourceRect, source, sizeof source);
            PlaceProxy(80, 50);
            ASSERT_TRUE(ReadProxy());
            std::vector<std::vector<uint8_t>> before;
            for (int k = 0; k < 3; ++k) before.push_back(ProxyPlane(k));
            std::vector<uint8_t> tBefore;
            if (transparency)
                tBefore.assign(s.proxyTransparency, s.proxyTransparency + size_t(s.proxyWidth) * s.proxyHeight);
            CompositeRenderIntoProxy();

            const float z = ZoomFactor(zoom);
            const int32_t* src = s.proxySourceRect;
            // The visible part is where the render, columns -5 to 54 and rows 12 to 51, meets the
            // shown source. The limits 55 and 52 are exclusive.
            const int32_t vl = std::max<int32_t>(-5, src[1]), vt = std::max<int32_t>(12, src[0]);
            const int32_t vr = std::min<int32_t>(55, src[3]), vb = std::min<int32_t>(52, src[2]);
            int32_t px, py, vw, vh, step;
            if (zoom == kZoomOneToOne) {
                px = vl - src[1], py = vt - src[0], vw = vr - vl, vh = vb - vt, step = 65536;
            } else {
                px = int32_t(float(vl - src[1]) * z), py = int32_t(float(vt - src[0]) * z);
                vw = int32_t(float(vr - vl) * z), vh = int32_t(float(vb - vt) * z);
                // A 16.16 step slightly below 65536 / z, which keeps samples from running past the
                // render's last pixel. At 400 % it is 16381, so offset 4 gives 65524 >> 16 = 0 and
                // still shows the first column, while offset 5 gives 1.
                step = int32_t(65526.0f / z);
            }
            const size_t n = size_t(60) * 40;
            int changed = 0;
            for (int32_t y = 0; y < s.proxyHeight; ++y)
                for (int32_t x = 0; x < s.proxyWidth; ++x) {
                    size_t i = size_t(y) * s.proxyWidth + x;
                    bool inside = vr > vl && vb > vt && x >= px && x < px + vw && y >= py && y < py + vh;
                    // Stays 0 outside the visible part, so the render reads below have a valid
                    // index although their values aren't used there.
                    size_t r = 0;
                    if (inside) {
                        // Adding 5 and subtracting 12 turns document coordinates into render
                        // coordinates, as the render starts at column -5 and row 12. When the
                        // source starts at column 0, sampling begins at render column 5.
                        int32_t rx = vl + 5 + int32_t((int64_t(x - px) * step) >> 16);
                        int32_t ry = vt - 12 + int32_t((int64_t(y - py) * step) >> 16);
                        ASSERT_LT(rx, 60);
                        ASSERT_LT(ry, 40);
                        r = size_t(ry) * 60 + size_t(rx);
                    }
                    uint8_t a = s.renderBuffer[r];
                    for (int k = 0; k < 3; ++k) {
                        uint8_t d = before[size_t(k)][i], c = s.renderBuffer[n * (1 + k) + r];
                        uint8_t expect = !inside ? d
                                         : transparency ? CompositeWithTransparency(d, tBefore[i], a, c)
                                                        : CompositeOver(d, a, c);
                        ASSERT_EQ(s.proxyImage[size_t(s.proxyWidth) * s.proxyHeight * k + i], expect)
                            << x << "," << y << " plane " << k;
                        // Counted so that the test can't pass with a composite that changes
                        // nothing.
                        changed += expect != d;
                    }
                    if (transparency) {
                        // Colours and transparency are both compared with results from the old
                        // transparency, so the composite must not use an updated value for the
                        // colours.
                        ASSERT_EQ(s.proxyTransparency[i], inside ? CompositeAlphaOver(tBefore[i], a) : tBefore[i]);
                    }
                }
            EXPECT_GT(changed, 0);
            TearDown();
        }
}

TEST_F(ProxyTest, ARenderOutsideTheShownPartLeavesTheProxyAsRead) {
    MakeDocument(400, 300, 3, false);
    Render(250, 300, 50, 40, 3);
    Session& s = host.session();
    s.zoomIndex = kZoomOneToOne;
    int32_t source[4] = {0, 0, 100, 100};
    // At 1:1 the 100 x 100 view keeps this rectangle, far from the render at row 250 and column
    // 300.
    memcpy(s.proxySourceRect, source, sizeof source);
    PlaceProxy(100, 100);
    ASSERT_TRUE(ReadProxy());
    std::vector<uint8_t> before = ProxyPlane(0);
    CompositeRenderIntoProxy();
    EXPECT_EQ(ProxyPlane(0), before);
}

// Only the green channel is targeted: the render has one colour plane, the proxy keeps three
// planes for an RGB preview, and red and blue show the document as it is.
TEST_F(ProxyTest, APartlyTargetedDocumentChangesOnlyTheTargetedPlanes) {
    MakeDocument(50, 40, 3, false);
    descs[0].target = descs[2].target = 0;  // green alone
    Render(0, 0, 50, 40, 1);
    // Full alpha makes the outcome exact: the old value drops out and the targeted plane becomes
    // 77 everywhere.
    memset(host.session().renderBuffer, 255, 50 * 40);
    memset(host.session().renderBuffer + 50 * 40, 77, 50 * 40);
    Session& s = host.session();
    s.zoomIndex = kZoomOneToOne;
    int32_t source[4] = {0, 0, 40, 50};
    memcpy(s.proxySourceRect, source, sizeof source);
    PlaceProxy(50, 40);
    ASSERT_TRUE(ReadProxy());
    EXPECT_EQ(ProxyPlaneCount(), 3);
    std::vector<uint8_t> red = ProxyPlane(0), blue = ProxyPlane(2);
    CompositeRenderIntoProxy();
    EXPECT_EQ(ProxyPlane(0), red);
    EXPECT_EQ(ProxyPlane(1), std::vector<uint8_t>(50 * 40, 77));
    EXPECT_EQ(ProxyPlane(2), blue);
}

TEST_F(ProxyTest, OutOfMemoryLeavesNoProxy) {
    MakeDocument(50, 40, 3, true);
    Session& s = host.session();
    s.zoomIndex = kZoomOneToOne;
    PlaceProxy(50, 40);
    // The read makes two allocations, and when the second fails the first block has to go as well,
    // so both pointers must be null each time. The result is cleared because an earlier error
    // would remain, and the counters are reset so that k counts from this read.
    for (long k : {1, 2}) {
        host.setResult(0);
        TestHost::ResetCounters();
        TestHost::FailAllocation(k);
        EXPECT_FALSE(ReadProxy());
        TestHost::FailAllocation(0);
        EXPECT_EQ(host.result(), -108);
        EXPECT_EQ(s.proxyImage, nullptr);
        EXPECT_EQ(s.proxyTransparency, nullptr);
    }
    host.setResult(0);
    EXPECT_TRUE(ReadProxy());  // and a size that didn't change keeps its blocks
    uint8_t* image = s.proxyImage;
    EXPECT_TRUE(ReadProxy());
    EXPECT_EQ(s.proxyImage, image);
}

}  // namespace
