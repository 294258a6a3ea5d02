// Component rasters built by hand for the renderer tests: spans of given pixel records (and,
// where a test needs them, given output words).
#pragma once

#include <cstring>
#include <vector>

#include "core/session.h"
#include "geometry/raster.h"

struct TestPixel {
    uint8_t red, green, blue, opacity, shininess, strength, reflectivity, coverage;
};

// Appends a span of the pixels at column start of the raster's row (spans of a row are added
// left to right); words, when given, are its output words.
inline Span* AddSpan(ComponentRaster& raster, int row, int start, const std::vector<TestPixel>& pixels,
                     const std::vector<uint32_t>& words = {}) {
    Span* span = AppendSpan(&raster.rows[row], uint16_t(start), uint16_t(start + int(pixels.size())));
    if (!span) return nullptr;
    for (size_t i = 0; i < pixels.size(); ++i) memcpy(PixelRecord(span, int(i)), &pixels[i], kPixelRecordSize);
    for (size_t i = 0; i < words.size() && i < pixels.size(); ++i) SpanWords(span)[i] = words[i];
    return span;
}

inline uint32_t WordAt(const ComponentRaster& raster, int row, int index, int spanIndex = 0) {
    Span* span = raster.rows[row];
    while (spanIndex-- > 0) span = NextSpan(span);
    return SpanWords(span)[index];
}

