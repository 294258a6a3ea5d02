// The cross-section of a bevel as two 256-entry tables indexed by the profile index t
// (255 on the outline, 0 at the bevel's far edge). Pure computation: no session, no host
// memory, so the resource generator can draw the contour pictures from the same code.
#pragma once

#include <cstdint>

constexpr int kContourEntries = 256;

// Unit normal of the cross-section at one profile index: a positive horizontal component
// tilts the surface toward the far edge (it descends from the outline outward).
struct ContourEntry {
    float horizontal;
    float vertical;
};

struct ContourTable {
    ContourEntry entry[kContourEntries];
};

// 0 or the zone offset: sections with different values are never blended inside a pixel.
struct ZoneTable {
    uint16_t zone[kContourEntries];
};

// Fills both tables from the contour word (shape number, flip bits; the join bits are
// ignored), the depth in percent and the zone offset. Cannot fail.
void BuildContourTables(ContourTable& contour, ZoneTable& zones, uint16_t contourWord,
                        uint16_t depth, uint16_t zoneOffset);
