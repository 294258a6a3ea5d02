// Component rasters: a rectangle of document pixels with, for every row, the spans of
// covered pixels. Every pixel of a span carries its rendered output word and its 8-byte pixel
// record (material bytes 0-6, coverage 0..32 in byte 7).
#pragma once

#include <cstdint>

#include "core/memory.h"

struct Span {
    int16_t end;       // column after the last pixel, relative to the raster
    int16_t start;     // first column
    uint8_t* buffer;   // 12 bytes a pixel, owned by the span
    uint8_t* records;  // buffer + 4 × length: the pixel records
    Span* next;        // following span of the row, left to right
};

struct ComponentRaster {
    int16_t left;  // document pixels while built, then relative to the render rectangle
    int16_t top;
    uint16_t width;
    uint16_t height;
    Span** rows;  // height span-list heads, none when height is 0
};

constexpr int kPixelRecordSize = 8;
constexpr int kCoverageByte = 7;
constexpr int kSamplesPerPixel = 32;

inline int SpanLength(const Span* s) { return s->end - s->start; }
inline uint32_t* SpanWords(Span* s) { return reinterpret_cast<uint32_t*>(s->buffer); }
inline uint8_t* PixelRecord(Span* s, int i) { return s->records + size_t(i) * kPixelRecordSize; }

// The span pools of the three components (128 spans a block).
extern RecordPool gMainSpanPool;
extern RecordPool gInnerSpanPool;
extern RecordPool gOuterSpanPool;

// A raster record with the given rectangle and its row array (cleared), or null (-108).
ComponentRaster* NewRaster(int16_t left, int16_t top, uint16_t width, uint16_t height);
// A span of pixels [start, end) taken from pool, its buffer allocated and cleared, appended
// after *tail (or as the row's head when *tail is null); null on memory failure (-108).
Span* NewSpan(RecordPool& pool, Span** head, Span** tail, int16_t start, int16_t end);
// Disposes every span buffer of every row, the row array and the record; clears the pointer.
// The spans themselves go with their pool.
void ReleaseRaster(ComponentRaster*& raster);
// Releases the session's three rasters and empties their span pools.
void ReleaseSessionRasters();
