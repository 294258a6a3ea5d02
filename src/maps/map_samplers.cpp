#include "maps/map_samplers.h"

#include "geometry/raster.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "maps/map_transform.h"

namespace {

// The planes one sampler reads: up to three value planes and an optional mask.
struct Planes {
    const uint8_t* value[3];
    const uint8_t* mask;
    bool complete;  // every plane the entry needs is there
};

const uint8_t* IntensityPlane(const ImageEntry& image) {
    return (image.imageFlags & kImageIntensity) ? image.intensityPlane : nullptr;
}

const uint8_t* MaskPlane(const MapEntry& e, bool* needed) {
    const ImageEntry& image = *e.image;
    *needed = true;
    switch (AlphaOutput(e.flagWord)) {
    case kAlphaOutputImageAlpha:
        return AlphaPlane(image) ? AlphaPlane(image) : IntensityPlane(image);
    case kAlphaOutputIntensity:
        return IntensityPlane(image);
    default:  // Opaque, and the unused fourth value
        *needed = false;
        return nullptr;
    }
}

Planes SelectPlanes(const MapEntry& e, bool color) {
    const ImageEntry& image = *e.image;
    Planes p{};
    const size_t n = PlaneSize(image);
    if (e.flagWord & kMapAlphaAsRGB) {
        p.value[0] = p.value[1] = p.value[2] = AlphaPlane(image);
    } else if (!color) {
        p.value[0] = IntensityPlane(image);
    } else if (image.imageFlags & kImageColor) {
        for (int i = 0; i < 3; ++i) p.value[i] = image.planes + i * n;
    } else {
        p.value[0] = p.value[1] = p.value[2] = image.planes;
    }
    bool maskNeeded = false;
    p.mask = MaskPlane(e, &maskNeeded);
    p.complete = p.value[0] && (!color || (p.value[1] && p.value[2])) && (p.mask || !maskNeeded);
    return p;
}

// The amount as the blends expect it; a value from a file outside 0..255 is held to it so
// the products stay within a byte.
int32_t Amount(const MapEntry& e) { return e.amount < 0 ? 0 : e.amount > 255 ? 255 : e.amount; }

// Mixes the sample v into byte b: by the amount alone, or by the mask's weight u.
struct Blend {
    int32_t amount;
    bool masked;
    uint8_t operator()(uint32_t b, uint32_t v, uint32_t u) const {
        if (!masked) return uint8_t((((256 - amount) * b) >> 8) + (((amount + 1) * v) >> 8));
        return uint8_t((((257 - u) * b) >> 8) + ((u * v) >> 8));
    }
};

// Calls visit(record, row, column) for every pixel of the raster with the image coordinates
// of that pixel. Coordinates are 16.16 and wrap in 32 bits as they are stepped.
template <class Visit>
void WalkRaster(ComponentRaster& raster, const MapEntry& e, Visit visit) {
    if (!raster.rows) return;
    for (uint16_t i = 0; i < raster.height; ++i) {
        const int32_t y = raster.top + i;
        for (Span* s = raster.rows[i]; s; s = NextSpan(s)) {
            const int32_t x = raster.left + s->start;
            uint32_t row = uint32_t(e.originRow) + uint32_t(x) * uint32_t(e.colStepRow) +
                           uint32_t(y) * uint32_t(e.rowStepRow);
            uint32_t col = uint32_t(e.originCol) + uint32_t(x) * uint32_t(e.colStepCol) +
                           uint32_t(y) * uint32_t(e.rowStepCol);
            const int length = SpanLength(s);
            for (int k = 0; k < length; ++k) {
                visit(PixelRecord(s, k), int32_t(row), int32_t(col));
                row += uint32_t(e.colStepRow);
                col += uint32_t(e.colStepCol);
            }
        }
    }
}

// Blends count bytes of every pixel record, from byte first on, each from its value plane.
void SampleBytes(ComponentRaster& raster, const MapEntry& e, const Planes& p, int first, int count) {
    if (!p.complete) return;
    const int32_t w = e.image->width, h = e.image->height;
    const bool invert = e.flagWord & kMapInvert;
    const Blend blend{Amount(e), p.mask != nullptr};
    WalkRaster(raster, e, [&](uint8_t* record, int32_t row, int32_t col) {
        // The mask is never inverted.
        const uint32_t u =
            p.mask ? (uint32_t(blend.amount + 1) * BilinearSample(p.mask, w, h, row, col)) >> 8 : 0;
        for (int i = 0; i < count; ++i) {
            uint32_t v = BilinearSample(p.value[i], w, h, row, col);
            if (invert) v = 255 - v;
            record[first + i] = blend(record[first + i], v, u);
        }
    });
}

}  // namespace

uint32_t BilinearSample(const uint8_t* plane, int32_t width, int32_t height, int32_t row,
                        int32_t column) {
    const int32_t r = row >> 16, c = column >> 16;  // floor
    const uint32_t fr = uint32_t(row) & 0xFFFF, fc = uint32_t(column) & 0xFFFF;
    const int32_t r0 = WrapCoordinate(r, height), r1 = WrapCoordinate(r + 1, height);
    const int32_t c0 = WrapCoordinate(c, width), c1 = WrapCoordinate(c + 1, width);
    const uint8_t* row0 = plane + size_t(r0) * size_t(width);
    const uint8_t* row1 = plane + size_t(r1) * size_t(width);
    const uint32_t top = (row0[c0] * (65535 - fc) + row0[c1] * fc) >> 16;
    const uint32_t bottom = (row1[c0] * (65535 - fc) + row1[c1] * fc) >> 16;
    return (top * (65535 - fr) + bottom * fr) >> 16;
}

void SampleColorMap(ComponentRaster& raster, const MapEntry& e) {
    if (MapIsSampled(e)) SampleBytes(raster, e, SelectPlanes(e, true), 0, 3);
}

void SampleValueMap(ComponentRaster& raster, const MapEntry& e, int k) {
    if (MapIsSampled(e) && k >= 3 && k <= 6) SampleBytes(raster, e, SelectPlanes(e, false), k, 1);
}
