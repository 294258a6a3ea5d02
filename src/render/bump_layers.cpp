/*
 * Perturbs surface normals from the height differences of tiled images. InitBumpLayer places a
 * layer at the raster's corner; after that each layer holds a row start and a current position.
 * StartBumpSpan derives the position from the row start, StepBumpPixel moves it one column, and
 * PerturbNormal reads it without moving it. NextBumpRow and SkipBumpRows move only the row start,
 * so a new span must be started before sampling on the new row.
 */
#include "render/bump_layers.h"

#include <cmath>

#include "core/memory.h"
#include "core/session.h"

namespace {

// Bits of a map's flag word.
constexpr uint32_t kKindBump = 0x20;
constexpr uint32_t kInvertMap = 0x100000;
constexpr uint32_t kAlphaAsRgb = 0x200000;
constexpr int kAlphaOutputShift = 24;
constexpr uint32_t kAlphaOutputRgbIntensity = 1;
constexpr uint32_t kAlphaOutputOpaque = 2;

// Map coordinates are 16.16 values in 32 bits that wrap like the image does; the sums are
// taken modulo 2^32 rather than overflowing.
int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t WrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// Floor modulo: the map repeats without a seam at 0.
int32_t Wrap(int32_t a, int32_t size) {
    // The remainder takes the sign of the dividend: with size 4, -1 gives -1 and is lifted to 3,
    // the last row or column.
    int32_t m = a % size;
    return m < 0 ? m + size : m;
}

}  // namespace

bool IsBumpMapFor(uint32_t mapFlags, uint32_t componentFlag) {
    return (mapFlags & kKindBump) && (mapFlags & componentFlag);
}

bool SelectBumpPlanes(const BumpImage& image, uint32_t mapFlags, const uint8_t** heightPlane,
                      const uint8_t** modulationPlane) {
    const size_t n = size_t(image.width) * image.height;
    // The alpha plane follows the colour planes: in a 4 by 2 colour image n is 8 and alpha starts
    // at byte 24, in a single-plane image at byte 8.
    const uint8_t* alpha =
        image.hasAlpha && image.planes ? image.planes + n * (image.colour ? 3 : 1) : nullptr;
    const uint8_t* height = image.intensityPlane;
    // Without an alpha plane the flag has no effect and the intensity plane stays the height
    // source.
    if ((mapFlags & kAlphaAsRgb) && alpha) height = alpha;
    *heightPlane = height;
    *modulationPlane = nullptr;
    if (!height) return false;
    const uint32_t output = (mapFlags >> kAlphaOutputShift) & 3;
    // Output 2 leaves modulation null, so the amount applies in full everywhere. Output 1
    // modulates by the height plane itself; 0 and 3 use alpha, or the height plane when there is
    // none.
    if (output != kAlphaOutputOpaque)
        *modulationPlane = (output == kAlphaOutputRgbIntensity || !alpha) ? height : alpha;
    return true;
}

bool InitBumpLayer(BumpLayer& layer, const BumpSource& source, int32_t rasterLeft, int32_t rasterTop) {
    layer = BumpLayer{};
    // The sizes must be positive because Wrap divides by them. On failure the layer is left in its
    // default state.
    if (source.width <= 0 || source.height <= 0 || !source.heightPlane) return false;
    layer.invert = source.invert ? 1 : 0;
    // Computed in double and rounded once, so that the two builds' maths libraries agree.
    layer.cosAngle = float(std::cos(double(source.angle)));
    layer.sinAngle = float(std::sin(double(source.angle)));
    // The first half of each name is the raster direction stepped, the second the map coordinate
    // that changes: colStepRow is added to the map row for each raster column.
    layer.colStepRow = source.colStepRow;
    layer.colStepCol = source.colStepCol;
    layer.rowStepRow = source.rowStepRow;
    layer.rowStepCol = source.rowStepCol;
    layer.rowStartRow = WrapAdd(source.originRow, WrapAdd(WrapMul(rasterLeft, source.colStepRow),
                                                          WrapMul(rasterTop, source.rowStepRow)));
    layer.rowStartCol = WrapAdd(source.originCol, WrapAdd(WrapMul(rasterLeft, source.colStepCol),
                                                          WrapMul(rasterTop, source.rowStepCol)));
    layer.posRow = layer.rowStartRow;
    layer.posCol = layer.rowStartCol;
    // With amount 255 and no modulation, a height difference of 255 shifts the normal by 255 * 255
    // / 65025 = 1.
    layer.amount = float(source.amount) * (1.0f / 65025.0f);
    layer.width = source.width;
    layer.height = source.height;
    layer.heightPlane = source.heightPlane;
    layer.modulationPlane = source.modulationPlane;
    return true;
}

BumpLayer* AllocateBumpLayers(int count) {
    if (count <= 0) return nullptr;
    // A failed allocation puts the earlier result code back, so the caller sees no layers rather
    // than an error.
    const int16_t before = Result();
    BumpLayer* layers = AllocateArray<BumpLayer>(size_t(count));
    if (!layers) SetResult(before);
    return layers;
}

void ReleaseBumpLayers(BumpLayer*& layers) { Dispose(layers); }

void StartBumpSpan(BumpLayer* layers, int count, int32_t x0) {
    for (int i = 0; i < count; ++i) {
        BumpLayer& l = layers[i];
        // x0 counts columns from the raster's left edge. Working from the row start lets spans of
        // one row begin at any column, in any order.
        l.posRow = WrapAdd(l.rowStartRow, WrapMul(x0, l.colStepRow));
        l.posCol = WrapAdd(l.rowStartCol, WrapMul(x0, l.colStepCol));
    }
}

void StepBumpPixel(BumpLayer* layers, int count) {
    for (int i = 0; i < count; ++i) {
        layers[i].posRow = WrapAdd(layers[i].posRow, layers[i].colStepRow);
        layers[i].posCol = WrapAdd(layers[i].posCol, layers[i].colStepCol);
    }
}

void NextBumpRow(BumpLayer* layers, int count) {
    for (int i = 0; i < count; ++i) {
        layers[i].rowStartRow = WrapAdd(layers[i].rowStartRow, layers[i].rowStepRow);
        layers[i].rowStartCol = WrapAdd(layers[i].rowStartCol, layers[i].rowStepCol);
    }
}

void SkipBumpRows(BumpLayer* layers, int count, int32_t rows) {
    for (int i = 0; i < count; ++i) {
        // Gives the same row start as calling NextBumpRow that many times, since both wrap modulo
        // 2^32.
        layers[i].rowStartRow = WrapAdd(layers[i].rowStartRow, WrapMul(rows, layers[i].rowStepRow));
        layers[i].rowStartCol = WrapAdd(layers[i].rowStartCol, WrapMul(rows, layers[i].rowStepCol));
    }
}

// Layers apply in order, each tilting the normal the previous one left. The incoming z is never
// read: it is rebuilt from x and y, and with no layers the normal is unchanged.
void PerturbNormal(SurfaceNormal& n, const BumpLayer* layers, int count) {
    for (int i = 0; i < count; ++i) {
        const BumpLayer& l = layers[i];
        // Shift and mask agree below zero: a position of -0x8000 gives row -1 and fraction 0x8000,
        // halfway from row -1 to row 0.
        const int32_t r = l.posRow >> 16;  // floor
        const int32_t c = l.posCol >> 16;
        const int32_t fr = l.posRow & 0xFFFF;
        const int32_t fc = l.posCol & 0xFFFF;
        const size_t w = size_t(l.width);
        const size_t r0 = size_t(Wrap(r, l.height)), rUp = size_t(Wrap(r - 1, l.height));
        const size_t rDown = size_t(Wrap(r + 1, l.height));
        const size_t c0 = size_t(Wrap(c, l.width)), cLeft = size_t(Wrap(c - 1, l.width));
        const size_t cRight = size_t(Wrap(c + 1, l.width));

        float k = l.amount;
        if (const uint8_t* M = l.modulationPlane) {
            // Weights add up to 65535 in two stages: a plane of 255 reads as 253.
            const int32_t top = (M[r0 * w + c0] * (65535 - fc) + M[r0 * w + cRight] * fc) >> 16;
            const int32_t bottom = (M[rDown * w + c0] * (65535 - fc) + M[rDown * w + cRight] * fc) >> 16;
            const int32_t m = (top * (65535 - fr) + bottom * fr) >> 16;
            k = l.amount * float(m) / 255.0f;
        }

        const uint8_t* G = l.heightPlane;
        // Differences span the two neighbours of the whole texel; the fractions blend only the
        // modulation. A left height of 200 against 100 on the right gives gx = 100, pushing x
        // upwards at angle 0.
        int32_t gx = int32_t(G[r0 * w + cLeft]) - int32_t(G[r0 * w + cRight]);
        int32_t gy = int32_t(G[rUp * w + c0]) - int32_t(G[rDown * w + c0]);
        if (l.invert) {
            gx = -gx;
            gy = -gy;
        }
        const float fx = float(gx), fy = float(gy);
        n.x += k * (fx * l.cosAngle - fy * l.sinAngle);
        n.y += k * (fx * l.sinAngle + fy * l.cosAngle);

        const float s = n.x * n.x + n.y * n.y;
        // A tilt longer than 1 leaves no room for z, and the square root below would get a
        // negative argument. The vector is scaled back to about unit length and lies flat: x = 3,
        // y = 4 becomes roughly 0.6, 0.8, with z = 0.
        if (s > 1.0f) {
            const float f = FastInvSqrt(s);
            n.x *= f;
            n.y *= f;
            n.z = 0.0f;
        } else {
            // Restores unit length: x = 0.6 and y = 0 give z = 0.8.
            n.z = std::sqrt(1.0f - s);
        }
    }
}
