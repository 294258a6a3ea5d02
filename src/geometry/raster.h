// Component rasters: a rectangle of document pixels with, for every row, the spans of
// covered pixels. Every pixel of a span carries its rendered output word and its 8-byte pixel
// record (material bytes 0-6, coverage 0..32 in byte 7).
//
// The spans of a row live in one block: their headers side by side, left to right, then the
// pixels of each span in turn (its output words, then its records). A row's entry points at
// the block, which is its first span; a row without spans has none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory.h"

// Columns are relative to the raster and reach its whole width, so they are unsigned: a
// raster may be up to 65535 columns wide (paths at both sides of the document's origin).
struct Span {
    uint16_t end;    // column after the last pixel, relative to the raster
    uint16_t start;  // first column
    uint32_t link;  // bytes from this header to its pixels; kLastSpan on the row's last span
};

constexpr uint32_t kLastSpan = 0x80000000u;

struct ComponentRaster {
    // Document pixels while built, then relative to the render rectangle (so up to a whole
    // raster's width from its corner).
    int32_t left;
    int32_t top;
    uint16_t width;
    uint16_t height;
    Span** rows;  // height row blocks (null for a row without spans), none when height is 0
};

constexpr int kPixelRecordSize = 8;
constexpr int kCoverageByte = 7;
constexpr int kSamplesPerPixel = 32;
constexpr int kSpanPixelSize = 4 + kPixelRecordSize;

inline int SpanLength(const Span* s) { return s->end - s->start; }
// The span after s in its row, or none.
inline Span* NextSpan(const Span* s) {
    return (s->link & kLastSpan) ? nullptr : const_cast<Span*>(s + 1);
}
inline uint32_t* SpanWords(Span* s) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(s) + (s->link & ~kLastSpan));
}
inline const uint32_t* SpanWords(const Span* s) { return SpanWords(const_cast<Span*>(s)); }
inline uint8_t* SpanRecords(Span* s) {
    return reinterpret_cast<uint8_t*>(SpanWords(s) + SpanLength(s));
}
inline const uint8_t* SpanRecords(const Span* s) { return SpanRecords(const_cast<Span*>(s)); }
inline uint8_t* PixelRecord(Span* s, int i) { return SpanRecords(s) + size_t(i) * kPixelRecordSize; }

// The covered pixels of row y (none below the raster's last row): the work of a band's row.
inline int32_t RowPixels(const ComponentRaster& raster, int32_t y) {
    int32_t n = 0;
    if (y < raster.height)
        for (const Span* s = raster.rows[y]; s; s = NextSpan(s)) n += SpanLength(s);
    return n;
}

// The bytes of a row block of `spans` spans holding `pixels` pixels in all.
inline size_t RowBlockSize(size_t spans, size_t pixels) {
    return spans * sizeof(Span) + pixels * kSpanPixelSize;
}

// A raster record with the given rectangle and its row array (cleared), or null (-108).
ComponentRaster* NewRaster(int32_t left, int32_t top, uint16_t width, uint16_t height);
// Appends a span of pixels [start, end), cleared, to the row whose entry is *row (the spans of
// a row go left to right). The row's block is made again one span larger, so spans taken from
// the row before are no longer valid. Returns the new span, or null on memory failure (-108)
// with the row as it was.
Span* AppendSpan(Span** row, uint16_t start, uint16_t end);
// Disposes every row block, the row array and the record; clears the pointer.
void ReleaseRaster(ComponentRaster*& raster);
// Releases the session's three rasters.
void ReleaseSessionRasters();
