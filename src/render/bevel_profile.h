// How a bevel sample's value becomes an index into the contour tables, and how samples are
// told apart for shading: by the piece of surface they lie on.
#pragma once

#include <cstdint>

// The inner bevel rounds its 16.16 value to the nearest index, halves up.
inline int InnerProfileIndex(int32_t value) {
    const int64_t t = (int64_t(value) + 32768) >> 16;
    return t < 0 ? 0 : t > 255 ? 255 : int(t);
}

// The outer bevel truncates; anything at or past 256.0 is the outline's own index.
inline int OuterProfileIndex(int32_t value) {
    if (value < 0) return 0;
    if (value >= (int32_t(256) << 16)) return 255;
    return value >> 16;
}

// Samples of one pixel are shaded together only when they lie on the same quad (segment)
// and in the same zone of the contour. A zone table entry is 0 or the zone offset; only
// whether it is 0 tells anything, so the identifier is 2 × segment + zone bit + 1: distinct
// for every pair, never 0, and not bound to 16 bits when outlines have 32768 or more vertices.
inline uint32_t ZoneIdentifier(uint16_t zoneEntry, uint32_t segment) {
    return segment * 2u + (zoneEntry != 0 ? 1u : 0u) + 1u;
}
