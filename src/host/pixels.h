// Pixel exchange with the host: the document's channels through the channel ports suite, the
// render buffer, the selection, and the write-back of the rendered style.
#pragma once

#include <cstdint>

#include "core/exact_division.h"
#include "hostapi/hostapi.h"

// 16-bit rectangle of the module: top, left, bottom, right.
using Rect16 = hostapi::Rect16;

// Targeted target composite channels; with all, also targeted alpha channels, a targeted
// transparency and a targeted layer mask.
int32_t CountTargetedChannels(bool all);

// Unscaled reads and writes of one 8-bit channel over a document rectangle; the buffer's
// rows are the rectangle's width apart. A missing channel or port, or a port that can't be
// read or written, is skipped; a port error leaves -30900. ReadChannel tells whether the
// buffer now holds the channel's pixels.
bool ReadChannel(const hostapi::ReadChannelDesc* channel, uint8_t* buffer, const Rect16& rect);
void WriteChannel(const hostapi::ReadChannelDesc* channel, uint8_t* buffer, const Rect16& rect);
// Scaled read of the source rectangle into a destination of width × height pixels (the
// preview). Errors of the scaled read itself are not reported.
void ReadChannelScaled(const hostapi::ReadChannelDesc* channel, uint8_t* buffer,
                       const hostapi::VRect& source, int32_t width, int32_t height);

// Releases both render buffers, then allocates (C + 1) × w × h bytes (-108 on failure).
bool AllocateRenderBuffer(int32_t width, int32_t height);
void ReleaseRenderBuffers();

// Reads the document's selection over the render rectangle into plane (rows of render
// width); 1 when something was read, 0 when nothing overlaps or memory runs out.
int ReadSelection(uint8_t* plane);

// Composites the render buffer into the target layer, with progress.
void WriteBack();

// The three per-pixel compositing formulas, shared with the preview.
inline uint8_t CompositeOver(uint8_t d, uint8_t a, uint8_t c) {
    return uint8_t(c + Div255(uint32_t(d) * (255u - a)));
}
inline uint8_t CompositeAlphaOver(uint8_t d, uint8_t a) {
    return uint8_t(a + Div255(uint32_t(d) * (255u - a)));
}
// With transparency t (the old one): the new colour; the new transparency is
// CompositeAlphaOver(t, a). All the quotients are truncated ones: (c + b × (d × t / 255) / 255)
// × 255 / o, where o = a + t × b / 255.
inline uint8_t CompositeWithTransparency(uint8_t d, uint8_t t, uint8_t a, uint8_t c) {
    const uint32_t b = 255u - a;
    const uint32_t o = a + Div255(uint32_t(t) * b);
    if (o == 0) return d;
    const uint32_t v = DivSmall((c + Div255(b * Div255(uint32_t(d) * t))) * 255u, o);
    return uint8_t(v > 255 ? 255 : v);
}
