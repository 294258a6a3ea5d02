#include "maps/map_layers.h"

#include <cstring>

#include "core/bands.h"
#include "core/session.h"
#include "geometry/raster.h"
#include "maps/map_entry.h"
#include "maps/map_samplers.h"
#include "style/style.h"

namespace {

constexpr int32_t kMinBandRows = 16;
constexpr uint64_t kMinBandPixels = 65536;  // a thread's start costs about as many records

ComponentRaster* RasterOf(int component) {
    switch (component) {
    case kMain: return gSession->mainRaster;
    case kInnerBevel: return gSession->innerRaster;
    default: return gSession->outerRaster;
    }
}

void FillMaterial(ComponentRaster& raster, const MaterialRecord& m, uint32_t attributes) {
    if (!raster.rows) return;
    const uint8_t bytes[7] = {uint8_t(m.colorWord >> 16), uint8_t(m.colorWord >> 8),
                              uint8_t(m.colorWord),       uint8_t(m.colorWord >> 24),
                              m.shininess,                m.strength,
                              m.reflectivity};
    // Which record bytes each attribute owns.
    const uint8_t owner[7] = {kAttrColor,     kAttrColor,    kAttrColor,       kAttrOpacity,
                              kAttrShininess, kAttrStrength, kAttrReflectivity};
    // The owned bytes as one mask over the 8-byte record, in memory order; the coverage byte
    // is never among them.
    uint8_t maskBytes[8] = {}, valueBytes[8] = {};
    for (int b = 0; b < 7; ++b)
        if (attributes & owner[b]) {
            maskBytes[b] = 0xFF;
            valueBytes[b] = bytes[b];
        }
    uint64_t mask, value;
    memcpy(&mask, maskBytes, sizeof mask);
    memcpy(&value, valueBytes, sizeof value);
    if (mask == 0) return;
    // In bands of about the same pixels, each writing only its own rows' records.
    auto rowPixels = [&](int32_t y) { return uint64_t(RowPixels(raster, y)) + 1; };
    int bands = BandCount(raster.height, kMinBandRows);
    int32_t starts[kMostThreads + 1] = {0, raster.height};
    if (bands > 1) {
        uint64_t pixels = 0;
        for (int32_t y = 0; y < raster.height; ++y) pixels += rowPixels(y);
        if (pixels / kMinBandPixels < uint64_t(bands)) bands = pixels / kMinBandPixels > 1 ? int(pixels / kMinBandPixels) : 1;
        if (bands > 1) SplitByWork(raster.height, bands, rowPixels, starts);
    }
    auto band = [&](int b) {
        for (int32_t i = starts[b]; i < starts[b + 1]; ++i)
            for (Span* s = raster.rows[i]; s; s = NextSpan(s))
                for (int k = 0; k < SpanLength(s); ++k) {
                    uint8_t* record = PixelRecord(s, k);
                    uint64_t r;
                    memcpy(&r, record, sizeof r);
                    r = (r & ~mask) | value;
                    memcpy(record, &r, sizeof r);
                }
    };
    if (bands > 1) ForEachBand(bands, band);
    else band(0);
}

// The samplers of the attributes: colour on bytes 0-2, the single values on bytes 3-6.
void ApplyAttributes(ComponentRaster& raster, const MapEntry& e, uint32_t attributes) {
    if (attributes & kAttrColor) SampleColorMap(raster, e);
    if (attributes & kAttrOpacity) SampleValueMap(raster, e, 3);
    if (attributes & kAttrShininess) SampleValueMap(raster, e, 4);
    if (attributes & kAttrStrength) SampleValueMap(raster, e, 5);
    if (attributes & kAttrReflectivity) SampleValueMap(raster, e, 6);
}

}  // namespace

void RebuildMapLayers(uint32_t flags) {
    StyleParameters* style = Style();
    if (!gSession || !style) return;
    for (int c = 0; c < kComponentCount; ++c) {
        ComponentRaster* raster = RasterOf(c);
        if (!raster || !(flags & ComponentFlag(c))) continue;
        // Linked components hold a copy of the material they use in their own record.
        FillMaterial(*raster, style->materials[c], flags & kAttrAllMaterial);
        // The order of the list counts, since a later map works on records an earlier one has
        // already changed. Only attributes present in both flags and the map's own word are
        // sampled, matching the bytes just refilled.
        for (const MapEntry* e = style->maps; e; e = e->next)
            if ((e->flagWord & ComponentFlag(c)) && e->image)
                ApplyAttributes(*raster, *e, flags & e->flagWord & kAttrAllMaterial);
    }
}

// The material is not laid down again, so this suits a map that goes on top of the present
// records; changing one lower in the list takes RebuildMapLayers.
void ApplyMap(const MapEntry* e) {
    if (!gSession || !e || !e->image) return;
    for (int c = 0; c < kComponentCount; ++c) {
        ComponentRaster* raster = RasterOf(c);
        if (raster && (e->flagWord & ComponentFlag(c)))
            ApplyAttributes(*raster, *e, e->flagWord & kAttrAllMaterial);
    }
}
