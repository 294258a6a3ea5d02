// A texture map of the style: which image it lays over which components, how it is placed,
// and the transform from render-rectangle pixels to image texels derived from the placement.
#pragma once

#include <cstdint>

struct ImageEntry;
struct MapEntry;

// flagWord bits
constexpr uint32_t kMapKindMask = 0xFF;  // exactly one of the kinds below
constexpr uint32_t kMapColor = 1;
constexpr uint32_t kMapOpacity = 2;
constexpr uint32_t kMapShininess = 4;
constexpr uint32_t kMapStrength = 8;
constexpr uint32_t kMapReflectivity = 16;
constexpr uint32_t kMapBump = 32;
constexpr uint32_t kMapBackground = 0x1000;  // the image is the document's background image
constexpr uint32_t kMapComponentMask = 0xF0000;  // kFlagMain, kFlagInner, kFlagOuter (style.h)
constexpr uint32_t kMapInvert = 0x100000;
constexpr uint32_t kMapAlphaAsRGB = 0x200000;  // the alpha plane is the value source
constexpr uint32_t kMapAlphaOutputMask = 0x3000000;
constexpr int kMapAlphaOutputShift = 24;
constexpr uint32_t kAlphaOutputImageAlpha = 0;
constexpr uint32_t kAlphaOutputIntensity = 1;
constexpr uint32_t kAlphaOutputOpaque = 2;

constexpr uint32_t AlphaOutput(uint32_t flagWord) {
    return (flagWord & kMapAlphaOutputMask) >> kMapAlphaOutputShift;
}
// Whether a map with this flag word samples the image's intensity plane.
constexpr bool MapNeedsIntensity(uint32_t flagWord) {
    return (flagWord & kMapKindMask) != kMapColor || AlphaOutput(flagWord) == kAlphaOutputIntensity;
}

// How the placement is decided.
constexpr uint32_t kMappingCustom = 0;  // the user's placement
constexpr uint32_t kMappingFit = 1;
constexpr uint32_t kMappingTile = 2;
constexpr uint32_t kMappingShared = 3;  // the placement of another entry

// Custom, Fit, Tile, or another entry of the list whose placement this one shares. Files and
// descriptors store a shared placement as 3 + the position of that entry; as read, mode holds
// that number and entry is null until the list is prepared, which sets entry (and mode 3).
struct MapMapping {
    uint32_t mode;
    MapEntry* entry;
};

struct MapEntry {
    // Transform, 16.16: image row and column steps per pixel right and down, and the image
    // coordinates at render-rectangle pixel (0, 0). Derived from the placement, never stored.
    int32_t colStepRow;
    int32_t colStepCol;
    int32_t rowStepRow;
    int32_t rowStepCol;
    int32_t originRow;
    int32_t originCol;
    // Placement: size in pixels, rotation in radians, centre relative to the render
    // rectangle's top-left corner.
    float width;
    float height;
    float angle;
    float centerX, centerY;
    int32_t amount;  // 0..255
    uint32_t flagWord;
    ImageEntry* image;  // an entry of the image list, or null
    MapEntry* next;
    MapMapping mapping;
};

// A new entry with every field zero (Custom, no image, not linked), or null (result -108).
MapEntry* NewMapEntry();
// Links the entry at the end of the list.
void AppendMapEntry(MapEntry** list, MapEntry* entry);
// Releases the entries of the list (not their images) and empties it.
void ReleaseMapList(MapEntry** list);
// The entry at position k (from 0), or null.
MapEntry* MapEntryAt(MapEntry* list, uint32_t k);
// The position of entry in the list, or -1.
int32_t MapPosition(const MapEntry* list, const MapEntry* entry);
// The mapping number written to files and descriptors: 0..2, or 3 + the shared entry's
// position. A shared entry that is no longer in the list is written as Custom.
uint32_t StoredMapping(const MapEntry* list, const MapEntry& entry);
