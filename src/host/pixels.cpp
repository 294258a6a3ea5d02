#include "host/pixels.h"

#include <cstring>

#include "core/bands.h"
#include "core/channels.h"
#include "core/memory.h"
#include "core/session.h"

using namespace hostapi;

namespace {

ReadImageDocumentDesc* Document() {
    FilterRecord* fr = CurrentFilterRecord();
    return fr ? fr->documentInfo : nullptr;
}

VRect ToVRect(const Rect16& r) { return VRect{r.top, r.left, r.bottom, r.right}; }

PixelMemoryDesc Memory(uint8_t* buffer, int32_t width, int32_t depth) {
    return PixelMemoryDesc{buffer, width * depth, 8, 0, depth};
}


}  // namespace

int32_t CountTargetedChannels(bool all) {
    ReadImageDocumentDesc* doc = Document();
    if (!doc) return 0;
    int32_t n = 0;
    for (const ReadChannelDesc* c = doc->targetCompositeChannels; c; c = c->next) n += c->target ? 1 : 0;
    if (!all) return n;
    for (const ReadChannelDesc* c = doc->alphaChannels; c; c = c->next) n += c->target ? 1 : 0;
    if (doc->targetTransparency && doc->targetTransparency->target) ++n;
    if (doc->targetLayerMask && doc->targetLayerMask->target) ++n;
    return n;
}

bool ReadChannel(const ReadChannelDesc* channel, uint8_t* buffer, const Rect16& rect) {
    return ReadChannelPixels(channel, buffer, ToVRect(rect));
}

void WriteChannel(const ReadChannelDesc* channel, uint8_t* buffer, const Rect16& rect) {
    // After a failed read the buffer holds no pixels of this channel; writing it would put
    // whatever was there into the layer.
    if (Failed()) return;
    if (!channel || !buffer || !channel->writePort || !gSession->channelPorts) return;
    PSChannelPortsSuite1* ports = gSession->channelPorts;
    Boolean canWrite = 0;
    if (ChannelPortFailed(ports->CanWrite(channel->writePort, &canWrite)) || !canWrite) return;
    VRect r = ToVRect(rect);
    PixelMemoryDesc mem = Memory(buffer, rect.right - rect.left, channel->depth);
    ChannelPortFailed(ports->WritePixelsToBaseLevel(channel->writePort, &r, &mem));
}

void ReadChannelScaled(const ReadChannelDesc* channel, uint8_t* buffer, const VRect& source,
                       int32_t width, int32_t height) {
    if (!channel || !channel->port || !gSession->channelPorts) return;
    PSChannelPortsSuite1* ports = gSession->channelPorts;
    Boolean canRead = 0;
    if (ChannelPortFailed(ports->CanRead(channel->port, &canRead)) || !canRead) return;
    VRect r = source;
    PSScaling scaling{source, VRect{0, 0, height, width}};
    PixelMemoryDesc mem = Memory(buffer, width, channel->depth);
    ports->ReadScaledPixels(channel->port, &r, &scaling, &mem);
}

void ReleaseRenderBuffers() {
    Dispose(gSession->renderBuffer);
    Dispose(gSession->secondRenderBuffer);
}

bool AllocateRenderBuffer(int32_t width, int32_t height) {
    ReleaseRenderBuffers();
    size_t planes = size_t(gSession->targetColorPlaneCount) + 1;
    gSession->renderBuffer = AllocateArray<uint8_t>(planes * size_t(width) * size_t(height));
    return gSession->renderBuffer != nullptr;
}

int ReadSelection(uint8_t* plane) {
    ReadImageDocumentDesc* doc = Document();
    const ReadChannelDesc* sel = doc ? doc->selection : nullptr;
    if (!sel) return 0;
    const int32_t* rr = gSession->renderRect;  // top, left, height, width
    int32_t top = rr[0], left = rr[1], bottom = rr[0] + rr[2], right = rr[1] + rr[3];
    int32_t t = top > sel->bounds.top ? top : sel->bounds.top;
    int32_t l = left > sel->bounds.left ? left : sel->bounds.left;
    int32_t b = bottom < sel->bounds.bottom ? bottom : sel->bounds.bottom;
    int32_t r = right < sel->bounds.right ? right : sel->bounds.right;
    if (t >= b || l >= r) return 0;
    int32_t w = r - l, h = b - t;
    uint8_t* temp = AllocateArray<uint8_t>(size_t(w) * size_t(h));
    if (!temp) return 0;
    // A selection that can't be read gives nothing rather than the buffer's old contents.
    if (!ReadChannel(sel, temp, Rect16{int16_t(t), int16_t(l), int16_t(b), int16_t(r)})) {
        Dispose(temp);
        return 0;
    }
    int32_t renderWidth = rr[3];
    for (int32_t y = 0; y < h; ++y)
        memcpy(plane + size_t(y + t - top) * renderWidth + (l - left), temp + size_t(y) * w, size_t(w));
    Dispose(temp);
    return 1;
}

namespace {

enum class Mode { WithTransparency, Over, AlphaOver };

// Pixels in blocks of a fixed count, through local copies that nothing else can reach, so
// that the compiler turns each block into vector arithmetic (the same integer quotients, lane
// by lane); the rest of a row, and the formula with transparency, go one pixel at a time.
constexpr int32_t kBlock = 16;

template <Mode mode>
void CompositeRow(uint8_t* d, const uint8_t* a, const uint8_t* c, const uint8_t* t, int32_t w) {
    int32_t x = 0;
    if constexpr (mode != Mode::WithTransparency) {
        uint8_t dd[kBlock], aa[kBlock], cc[kBlock] = {}, out[kBlock];
        for (; x + kBlock <= w; x += kBlock) {
            memcpy(dd, d + x, kBlock);
            memcpy(aa, a + x, kBlock);
            if constexpr (mode == Mode::Over) memcpy(cc, c + x, kBlock);
            for (int32_t k = 0; k < kBlock; ++k)
                out[k] = mode == Mode::Over ? CompositeOver(dd[k], aa[k], cc[k]) : CompositeAlphaOver(dd[k], aa[k]);
            memcpy(d + x, out, kBlock);
        }
    }
    for (; x < w; ++x) {
        if constexpr (mode == Mode::WithTransparency) d[x] = CompositeWithTransparency(d[x], t[x], a[x], c[x]);
        else if constexpr (mode == Mode::Over) d[x] = CompositeOver(d[x], a[x], c[x]);
        else d[x] = CompositeAlphaOver(d[x], a[x]);
    }
}

// Composites rows of the render buffer (rows renderWidth apart) over a w × h channel buffer;
// one loop per formula, so that the loops carry no choice per pixel.
template <Mode mode>
void CompositeRowsIn(uint8_t* dst, const uint8_t* alpha, const uint8_t* color, const uint8_t* transparency,
                     int32_t w, int32_t h, int32_t renderWidth) {
    for (int32_t y = 0; y < h; ++y) {
        const size_t row = size_t(y) * size_t(renderWidth);
        CompositeRow<mode>(dst + size_t(y) * size_t(w), alpha + row, color ? color + row : nullptr,
                           transparency ? transparency + size_t(y) * size_t(w) : nullptr, w);
    }
}

void CompositeRowsOf(uint8_t* dst, const uint8_t* alpha, const uint8_t* color, const uint8_t* transparency,
                     int32_t w, int32_t h, int32_t renderWidth, Mode mode) {
    switch (mode) {
    case Mode::WithTransparency:
        CompositeRowsIn<Mode::WithTransparency>(dst, alpha, color, transparency, w, h, renderWidth);
        break;
    case Mode::Over: CompositeRowsIn<Mode::Over>(dst, alpha, color, transparency, w, h, renderWidth); break;
    case Mode::AlphaOver: CompositeRowsIn<Mode::AlphaOver>(dst, alpha, color, transparency, w, h, renderWidth); break;
    }
}

// In bands of rows; the channel is read before and written after, on the calling thread.
void CompositeRows(uint8_t* dst, const uint8_t* alpha, const uint8_t* color, const uint8_t* transparency,
                   int32_t w, int32_t h, int32_t renderWidth, Mode mode) {
    constexpr int32_t kMinBandRows = 16;
    const int bands = BandCount(h, kMinBandRows);
    auto band = [&](int k) {
        const int32_t y0 = BandStart(h, bands, k), y1 = BandStart(h, bands, k + 1);
        const size_t in = size_t(y0) * size_t(w), render = size_t(y0) * size_t(renderWidth);
        CompositeRowsOf(dst + in, alpha + render, color ? color + render : nullptr,
                        transparency ? transparency + in : nullptr, w, y1 - y0, renderWidth, mode);
    };
    ForEachBand(bands, band);
}

}  // namespace

void WriteBack() {
    ReadImageDocumentDesc* doc = Document();
    FilterRecord* fr = gSession->filterRecord;
    if (!doc || !doc->targetCompositeChannels || !gSession->renderBuffer) return;
    const int32_t* rr = gSession->renderRect;
    const VRect& bounds = doc->targetCompositeChannels->bounds;
    int32_t top = rr[0] > bounds.top ? rr[0] : bounds.top;
    int32_t left = rr[1] > bounds.left ? rr[1] : bounds.left;
    int32_t bottom = rr[0] + rr[2] < bounds.bottom ? rr[0] + rr[2] : bounds.bottom;
    int32_t right = rr[1] + rr[3] < bounds.right ? rr[1] + rr[3] : bounds.right;
    if (top >= bottom || left >= right) return;
    const Rect16 rect{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
    const int32_t w = right - left, h = bottom - top;
    const int32_t renderWidth = rr[3];
    const size_t plane = size_t(rr[2]) * size_t(renderWidth);
    const size_t offset = size_t(top - rr[0]) * renderWidth + size_t(left - rr[1]);
    const uint8_t* alpha = gSession->renderBuffer + offset;
    auto colorPlane = [&](int k) { return gSession->renderBuffer + plane * size_t(1 + k) + offset; };

    uint8_t* A = AllocateArray<uint8_t>(size_t(w) * size_t(h));
    if (!A) return;
    const int32_t total = CountTargetedChannels(true);
    int32_t done = 0;
    auto progress = [&]() {
        if (fr->progressProc) fr->progressProc(done, total);
    };

    // With a targeted transparency the colours are composited against it, and it is written
    // after them, so that every colour sees the old transparency.
    const ReadChannelDesc* transparency = doc->targetTransparency;
    uint8_t* T = nullptr;
    if (!Failed() && transparency && transparency->target) {
        T = AllocateArray<uint8_t>(size_t(w) * size_t(h));
        if (!T) {
            Dispose(A);
            return;
        }
        progress();
        // A transparency that can't be read can't be composited against either: the
        // colours then go over, and the transparency stays as it is.
        if (!ReadChannel(transparency, T, rect)) Dispose(T);
    }
    const Mode colourMode = T ? Mode::WithTransparency : Mode::Over;
    int k = 0;
    for (const ReadChannelDesc* c = doc->targetCompositeChannels; c && !Failed(); c = c->next) {
        if (!c->target) continue;
        ++done, progress();
        // A channel that can't be read is left alone: A would hold another channel's pixels.
        // Only the colour planes that the render buffer has are composited.
        if (ReadChannel(c, A, rect) && k < gSession->targetColorPlaneCount) {
            CompositeRows(A, alpha, colorPlane(k), T, w, h, renderWidth, colourMode);
            WriteChannel(c, A, rect);
        }
        ++k;
    }
    if (T) {
        if (!Failed()) {
            CompositeRows(T, alpha, nullptr, nullptr, w, h, renderWidth, Mode::AlphaOver);
            WriteChannel(transparency, T, rect);
        }
        Dispose(T);
    }
    for (const ReadChannelDesc* c = doc->alphaChannels; c && !Failed(); c = c->next) {
        if (!c->target) continue;
        ++done, progress();
        if (!ReadChannel(c, A, rect)) continue;
        CompositeRows(A, alpha, nullptr, nullptr, w, h, renderWidth, Mode::AlphaOver);
        WriteChannel(c, A, rect);
    }
    const ReadChannelDesc* mask = doc->targetLayerMask;
    if (!Failed() && mask && mask->target) {
        ++done, progress();
        if (ReadChannel(mask, A, rect)) {
            CompositeRows(A, alpha, nullptr, nullptr, w, h, renderWidth, Mode::AlphaOver);
            WriteChannel(mask, A, rect);
        }
    }
    done = total;
    progress();
    Dispose(A);
}
