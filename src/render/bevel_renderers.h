// The bevel renderers and the bevel scan they consume, as the render dispatcher calls them.
// Each bevel is rendered from its bevel edges made again at render time (the sweep consumes
// them), sampled 32 times per pixel by the same sweep that built the bevel's raster: samples
// on the same piece of surface are shaded together, different pieces apart, and blended by
// their share of the pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/bump_layers.h"
#include "render/contour_tables.h"
#include "render/shading.h"
#include "style/style.h"

struct BevelEdge;
struct ComponentRaster;

// One bevel's edges in its box's sample grid: sample row 0 and sample column 0 are the box's
// top-left corner, which is also the bevel raster's row 0 and column 0.
struct BevelScan {
    BevelEdge* edges;
    int32_t columns;
    int32_t rows;
    uint16_t zoneOffset;  // one more than the last segment number, at most 0xFFFF
    // One more than the last segment number where every owner has a number of its own (as
    // MakeBevelScan numbers them), else 0: the bands then look at every owner.
    uint32_t segments = 0;
};

// Makes the bevel edges of the inner (set B) or outer (set A) outlines with the bevel's size,
// keeping the offsets the raster builder computed; numbers the segments from 1; takes the box
// from the widened bounds and shifts the edges into it. The scan edge pool is emptied first.
// False with the result code of the failure (the caller empties the pool).
bool MakeBevelScan(Bevel bevel, BevelScan& scan);
// Empties the scan edge pool; the scan's edges are gone afterwards.
void ReleaseBevelScan();

// What every member receives: the scan, the bevel's tables and its component raster; and
// bytes it may take its per-column working arrays from instead of the buffer suite, with as
// many bands as they hold arrays for (the dispatcher lends the render buffer, which the
// composite clears and fills afterwards); their contents are lost. None: the arrays are
// allocated, one set per band.
struct BevelTarget {
    const BevelScan* scan;
    const ContourTable* contour;
    const ZoneTable* zones;
    ComponentRaster* raster;
    uint8_t* scratch = nullptr;
    size_t scratchBytes = 0;
};

// Each returns false only when its working buffers cannot be allocated, before writing
// anything but the target's scratch. The lit members shade with the inputs' lights, ambient
// and sampler.
bool ShadeInnerBevel(const BevelTarget& target, const ShadeInputs& inputs);
bool ShadeOuterBevel(const BevelTarget& target, const ShadeInputs& inputs);
bool ShadeInnerBevelBumped(const BevelTarget& target, const ShadeInputs& inputs,
                           BumpLayer* layers, int layerCount);
bool ShadeOuterBevelBumped(const BevelTarget& target, const ShadeInputs& inputs,
                           BumpLayer* layers, int layerCount);
bool ShadeInnerBevelUnlit(const BevelTarget& target, BumpLayer* layers, int layerCount,
                          const ReflectionSampler* sampler, bool withColour, bool withOpacity);
bool ShadeOuterBevelUnlit(const BevelTarget& target, BumpLayer* layers, int layerCount,
                          const ReflectionSampler* sampler, bool withColour, bool withOpacity);
// byteIndex is the pixel record byte shown as gray, 3..6.
bool ShowInnerBevelChannel(const BevelTarget& target, int byteIndex);
bool ShowOuterBevelChannel(const BevelTarget& target, int byteIndex);
bool ShowInnerDistance(const BevelTarget& target);
bool ShowOuterDistance(const BevelTarget& target);

// Watches the members at work, for tests and benchmarks; null in a run.
struct BevelRenderProbe {
    // Every pixel a member finishes: raster row and column, the counted samples met there and
    // the groups shaded (0 for the channel and distance members, which shade none).
    void (*pixel)(void* context, int32_t row, int32_t column, int32_t samples, int32_t groups);
    // Samples met in a pixel that no span of the raster holds; they are dropped.
    void (*stray)(void* context, int32_t row, int32_t column, int32_t samples);
    void* context;
};
extern BevelRenderProbe* gBevelRenderProbe;
