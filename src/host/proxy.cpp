/*
 * Keeps a scaled copy of the visible part of the document in the session, one plane after another,
 * and blends the render buffer over it. PlaceProxy sets the size and source rectangle, ReadProxy
 * fills the planes to match, and CompositeRenderIntoProxy changes them in place. That order
 * matters: without a fresh read before each composite, the style would be laid over itself.
 */
#include "host/proxy.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "core/session.h"
#include "host/pixels.h"

using namespace hostapi;

namespace {

// The composite recognises 1:1 by index, so the entry at kZoomOneToOne has to stay exactly 1.0.
constexpr float kZoomSteps[kZoomStepCount] = {0.0625f, 0.0833f, 0.125f, 0.1667f, 0.25f, 0.3333f,
                                              0.5f,    1.0f,    2.0f,   3.0f,    4.0f,  5.0f,
                                              6.0f,    7.0f,    8.0f,   12.0f,   16.0f};

ReadImageDocumentDesc* Document() {
    FilterRecord* fr = CurrentFilterRecord();
    return fr ? fr->documentInfo : nullptr;
}

// The channels the preview shows: the merged image, else the alpha channels.
const ReadChannelDesc* PreviewChannels() {
    ReadImageDocumentDesc* doc = Document();
    if (!doc) return nullptr;
    return doc->mergedCompositeChannels ? doc->mergedCompositeChannels : doc->alphaChannels;
}

// One axis of the placement: the proxy's size, then the source span inside [0, extent).
void PlaceAxis(int32_t previousLow, int32_t previousHigh, int32_t extent, int32_t view, float z,
               int16_t* proxy, int32_t* low, int32_t* high) {
    int32_t scaled = int32_t(std::ceil(z * float(extent)));
    int32_t p = view < scaled ? view : scaled;
    if (p < 0) p = 0;
    int32_t s = int32_t(float(p) / z);
    if (s > extent) s = extent;  // a size that rounded up must not reach past the document
    // With extent 1000, view 400 and factor 2, p is 400 and s is 200; a previous span of 0 to 1000
    // has its centre at 500, giving 400 to 600.
    int32_t centre = (previousLow + previousHigh) >> 1;
    int32_t l = centre - s / 2;
    if (l < 0) l = 0;
    if (l + s > extent) l = extent - s;
    *proxy = int16_t(p);
    *low = l;
    *high = l + s;
}

}  // namespace

float ZoomFactor(int index) {
    if (index < 0) index = 0;
    if (index >= kZoomStepCount) index = kZoomStepCount - 1;
    return kZoomSteps[index];
}

void FormatZoomLabel(int index, char* text, size_t size) {
    if (!size) return;
    char buf[32];
    snprintf(buf, sizeof buf, "%3.2f", double(ZoomFactor(index)) * 100.0);
    size_t n = strlen(buf);
    // The separator follows the C locale, hence the comma. Without this test a plain 100 would be
    // trimmed to 1. Factor 0.125 prints 12.50 and ends as 12.5; factor 1 prints 100.00 and loses
    // both zeros, then the point.
    if (memchr(buf, '.', n) || memchr(buf, ',', n)) {
        while (n && buf[n - 1] == '0') --n;
        if (n && (buf[n - 1] == '.' || buf[n - 1] == ',')) --n;
    }
    buf[n] = 0;
    // Leading blanks of the width come only with a value below 100 %; the label is centred.
    const char* start = buf;
    while (*start == ' ') ++start;
    snprintf(text, size, "%s%%", start);
}

ProxyPlacement ComputeProxyPlacement(const int32_t previousSource[4], int32_t documentWidth,
                                     int32_t documentHeight, int32_t viewWidth, int32_t viewHeight,
                                     float z) {
    ProxyPlacement p{};
    PlaceAxis(previousSource[1], previousSource[3], documentWidth, viewWidth, z, &p.width,
              &p.source[1], &p.source[3]);
    PlaceAxis(previousSource[0], previousSource[2], documentHeight, viewHeight, z, &p.height,
              &p.source[0], &p.source[2]);
    return p;
}

// Takes the right and bottom edges as the size, so the bounds are assumed to start at 0; on false
// the outputs stay unset.
bool PreviewDocumentSize(int32_t* width, int32_t* height) {
    const ReadChannelDesc* c = PreviewChannels();
    if (!c) return false;
    *width = c->bounds.right;
    *height = c->bounds.bottom;
    return true;
}

// Centres on the rectangle stored by the previous call, so a zoom change keeps the middle in view
// as far as the document's edges allow. Without channels the old placement stays.
void PlaceProxy(int32_t viewWidth, int32_t viewHeight) {
    int32_t w, h;
    if (!gSession || !PreviewDocumentSize(&w, &h)) return;
    ProxyPlacement p = ComputeProxyPlacement(gSession->proxySourceRect, w, h, viewWidth, viewHeight,
                                             ZoomFactor(gSession->zoomIndex));
    gSession->proxyWidth = p.width;
    gSession->proxyHeight = p.height;
    memcpy(gSession->proxySourceRect, p.source, sizeof p.source);
}

int32_t ProxyPlaneCount() {
    int32_t n = 0;
    for (const ReadChannelDesc* c = PreviewChannels(); c; c = c->next) ++n;
    return n;
}

bool ReadProxy() {
    Session* s = gSession;
    ReadImageDocumentDesc* doc = Document();
    if (!s || !doc) return false;
    // Negative sizes become 0 here, before size_t would turn them into huge ones.
    const size_t plane = size_t(s->proxyWidth > 0 ? s->proxyWidth : 0) *
                         size_t(s->proxyHeight > 0 ? s->proxyHeight : 0);
    const int32_t planes = ProxyPlaneCount();
    if (plane == 0 || planes == 0) {
        Dispose(s->proxyImage);
        Dispose(s->proxyTransparency);
        return true;
    }
    // Only the byte count decides: going from 100 × 50 to 50 × 100 keeps the block, since each use
    // computes its rows from the current width.
    if (BlockSize(s->proxyImage) != plane * size_t(planes)) {
        Dispose(s->proxyImage);
        s->proxyImage = AllocateArray<uint8_t>(plane * size_t(planes));
        if (!s->proxyImage) {
            Dispose(s->proxyTransparency);
            return false;
        }
    }
    const VRect source{s->proxySourceRect[0], s->proxySourceRect[1], s->proxySourceRect[2],
                       s->proxySourceRect[3]};
    int k = 0;
    for (const ReadChannelDesc* c = PreviewChannels(); c && k < planes; c = c->next, ++k)
        ReadChannelScaled(c, s->proxyImage + plane * size_t(k), source, s->proxyWidth, s->proxyHeight);
    if (doc->mergedTransparency) {
        if (BlockSize(s->proxyTransparency) != plane) {
            Dispose(s->proxyTransparency);
            s->proxyTransparency = AllocateArray<uint8_t>(plane);
            if (!s->proxyTransparency) {
                Dispose(s->proxyImage);
                return false;
            }
        }
        ReadChannelScaled(doc->mergedTransparency, s->proxyTransparency, source, s->proxyWidth,
                              s->proxyHeight);
    } else {
        // The composite picks its formula by whether this plane exists, so one from an earlier
        // read must not remain.
        Dispose(s->proxyTransparency);
    }
    return true;
}

void CompositeRenderIntoProxy() {
    Session* s = gSession;
    ReadImageDocumentDesc* doc = Document();
    if (!s || !doc || !s->proxyImage || !s->renderBuffer) return;
    const int32_t* rr = s->renderRect;  // top, left, height, width
    const int32_t* src = s->proxySourceRect;
    const int32_t top = rr[0] > src[0] ? rr[0] : src[0];
    const int32_t left = rr[1] > src[1] ? rr[1] : src[1];
    const int32_t bottom = rr[0] + rr[2] < src[2] ? rr[0] + rr[2] : src[2];
    const int32_t right = rr[1] + rr[3] < src[3] ? rr[1] + rr[3] : src[3];
    if (top >= bottom || left >= right) return;
    const float z = ZoomFactor(s->zoomIndex);
    const bool unscaled = s->zoomIndex == kZoomOneToOne;

    // The visible part in proxy pixels, and each proxy column's and row's render pixel.
    int32_t px, py, w, h;
    if (unscaled) {
        px = left - src[1], py = top - src[0], w = right - left, h = bottom - top;
    } else {
        w = int32_t(float(right - left) * z), h = int32_t(float(bottom - top) * z);
        px = int32_t(float(left - src[1]) * z), py = int32_t(float(top - src[0]) * z);
    }
    // Rounding must not carry the composite past the proxy's edge.
    if (px + w > s->proxyWidth) w = s->proxyWidth - px;
    if (py + h > s->proxyHeight) h = s->proxyHeight - py;
    if (w <= 0 || h <= 0) return;
    // 16.16 fixed point, render pixels per proxy pixel. Factor 0.25 gives 262104, just under four
    // whole pixels, so proxy column 10 reads 39 pixels along.
    const int32_t step = unscaled ? 65536 : int32_t(65526.0f / z);
    const int32_t renderWidth = rr[3];
    const size_t renderPlane = size_t(rr[2]) * size_t(renderWidth);
    const size_t proxyPlane = size_t(s->proxyWidth) * size_t(s->proxyHeight);
    const int32_t colourPlanes = s->targetColorPlaneCount;
    const int32_t proxyPlanes = ProxyPlaneCount();
    const uint8_t* alpha = s->renderBuffer;
    const ReadChannelDesc* targetTransparency = doc->targetTransparency;
    const bool withTransparency = s->proxyTransparency && targetTransparency && targetTransparency->target;

    // Moves from the visible part to the render buffer's own coordinates, then steps by whole
    // pixels. The product needs 64 bits: at factor 0.0625 the step is 1048416, and column 3000
    // already exceeds a signed 32-bit value.
    auto sourceIndex = [&](int32_t x, int32_t y) {
        int32_t sx = (left - rr[1]) + int32_t((int64_t(x) * step) >> 16);
        int32_t sy = (top - rr[0]) + int32_t((int64_t(y) * step) >> 16);
        return size_t(sy) * size_t(renderWidth) + size_t(sx);
    };
    auto proxyIndex = [&](int32_t x, int32_t y) {
        return size_t(py + y) * size_t(s->proxyWidth) + size_t(px + x);
    };
    // The k-th targeted channel takes render plane k into the proxy plane of its own position.
    int32_t k = 0, j = 0;
    // j counts every channel and k only the targeted ones. With green alone targeted in RGB, j is
    // 1 and k is 0, so the first colour plane of the render goes into the second proxy plane.
    for (const ReadChannelDesc* c = doc->targetCompositeChannels; c; c = c->next, ++j) {
        if (!c->target) continue;
        if (k >= colourPlanes || j >= proxyPlanes) break;
        const uint8_t* colour = s->renderBuffer + renderPlane * size_t(1 + k);
        uint8_t* d = s->proxyImage + proxyPlane * size_t(j);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                size_t si = sourceIndex(x, y), di = proxyIndex(x, y);
                // The render's colour is already multiplied by its alpha. With d 200, a 128 and c
                // 60, the plain formula gives 60 + 99 = 159; over transparency 0 the old colour
                // drops out and 60 × 255 / 128 gives 119.
                d[di] = withTransparency
                            ? CompositeWithTransparency(d[di], s->proxyTransparency[di], alpha[si], colour[si])
                            : CompositeOver(d[di], alpha[si], colour[si]);
            }
        ++k;
    }
    // Comes after all the colour planes, because their formula needs the old transparency of each
    // pixel; updating it earlier would weigh the old colour wrongly.
    if (withTransparency)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                size_t di = proxyIndex(x, y);
                s->proxyTransparency[di] = CompositeAlphaOver(s->proxyTransparency[di], alpha[sourceIndex(x, y)]);
            }
}
