// Bump maps as the renderers read them: one layer per bump map of the component being
// rendered, each tilting the surface normal by the gradient of its height plane at the
// layer's current map position. The renderers walk the positions span by span.
#pragma once

#include <cstdint>

#include "render/shading.h"

struct BumpLayer {
    int32_t invert;  // nonzero: gradients are negated
    float cosAngle, sinAngle;
    int32_t colStepRow, colStepCol;    // 16.16 map change for one pixel to the right
    int32_t rowStepRow, rowStepCol;    // for one pixel down
    int32_t rowStartRow, rowStartCol;  // map position of column 0 of the current row
    int32_t posRow, posCol;            // map position of the current pixel
    float amount;                      // the map's amount / 255^2
    int32_t width, height;
    const uint8_t* heightPlane;
    const uint8_t* modulationPlane;  // or null: the amount is not scaled
};

// The facts about a bump map's image that choose its planes (plane addresses: colour image
// red, green, blue, then alpha; gray image gray, then alpha; each width x height bytes).
struct BumpImage {
    uint16_t width, height;
    const uint8_t* planes;
    const uint8_t* intensityPlane;  // or null when it could not be made
    bool colour;
    bool hasAlpha;
};

// A bump map reduced to what a layer needs: its planes, options and placement transform
// (map coordinate of render-rectangle pixel (X, Y) = origin + X colStep + Y rowStep).
struct BumpSource {
    int32_t width, height;
    const uint8_t* heightPlane;
    const uint8_t* modulationPlane;
    bool invert;
    float angle;     // radians
    int32_t amount;  // 0..255
    int32_t colStepRow, colStepCol, rowStepRow, rowStepCol;
    int32_t originRow, originCol;
};

// Whether a map of this flag word is a bump map that applies to the component (0x10000,
// 0x20000 or 0x40000).
bool IsBumpMapFor(uint32_t mapFlags, uint32_t componentFlag);

// The height plane (the intensity plane, or the alpha plane with "Image Alpha as RGB") and the
// modulation plane (none for "Opaque"). False when the image lacks the height plane; such a
// map yields no layer.
bool SelectBumpPlanes(const BumpImage& image, uint32_t mapFlags, const uint8_t** heightPlane,
                      const uint8_t** modulationPlane);

// Fills a layer from its source, with the row start at the component raster's origin
// (left, top within the render rectangle). False, leaving the layer unusable, for an empty
// plane.
bool InitBumpLayer(BumpLayer& layer, const BumpSource& source, int32_t rasterLeft, int32_t rasterTop);

// Layer arrays come from the host's buffer suite. A refusal is not an error (the component is
// rendered without bumps), so it leaves the result code as it was.
BumpLayer* AllocateBumpLayers(int count);
void ReleaseBumpLayers(BumpLayer*& layers);

// Walking the positions: at a span whose first pixel is column x0 of the raster, after each
// pixel, and after each raster row (rows without spans too).
void StartBumpSpan(BumpLayer* layers, int count, int32_t x0);
void StepBumpPixel(BumpLayer* layers, int count);
void NextBumpRow(BumpLayer* layers, int count);
// As many NextBumpRow() calls as rows, at once: where a band that starts further down begins.
void SkipBumpRows(BumpLayer* layers, int count, int32_t rows);

// Tilts a unit normal by every layer at its current position and brings it back to unit
// length; a tilt past the horizontal leaves the normal in the image plane.
void PerturbNormal(SurfaceNormal& n, const BumpLayer* layers, int count);
