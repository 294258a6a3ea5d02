// The main face renderers: the area inside the path is a plane facing the viewer, so every
// pixel is coloured from its pixel record alone, with the normal (0, 0, 1) unless bump layers
// tilt it. Each member writes the output word of every span pixel of the raster; none
// allocates and none fails.
#pragma once

#include <cstdint>

#include "render/bump_layers.h"
#include "render/shading.h"

struct ComponentRaster;

// Normal mode without bump layers: the lights' factors and the reflection at the image
// centre are worked out once, so all pixels of equal material get equal words.
bool ShadeFlatFace(ComponentRaster& raster, const ShadeInputs& inputs);
// Normal mode with bump layers: the lit colour at the normal tilted by every layer.
bool ShadeBumpedFace(ComponentRaster& raster, const ShadeInputs& inputs, BumpLayer* layers,
                     int layerCount);
// Colour, reflection, or both, unlit; alpha weighted by opacity only withOpacity. The layers
// tilt the reflection lookup and are walked only when there is a sampler.
bool ShadeFaceUnlit(ComponentRaster& raster, BumpLayer* layers, int layerCount,
                    const ReflectionSampler* sampler, bool withColour, bool withOpacity);
// One pixel record byte (3..6) as gray over the coverage.
bool ShowFaceChannel(ComponentRaster& raster, int byteIndex);

constexpr uint32_t kFillWhite = 0xFFFFFFFF;
constexpr uint32_t kFillNothing = 0;
// The fill word scaled by each pixel's coverage; serves any component.
bool FillSolid(ComponentRaster& raster, uint32_t fill);
