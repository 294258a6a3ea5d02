// Sampling a map's image into the pixel records of a component raster: the bilinear sample
// of one plane, the colour sampler (bytes 0-2) and the single-value sampler (one byte).
#pragma once

#include <cstdint>

struct ComponentRaster;
struct MapEntry;

// The plane (width x height bytes, rows top to bottom) at image row and column in 16.16,
// both wrapped, with the weights 65535 - f and f of its two interpolation stages.
uint32_t BilinearSample(const uint8_t* plane, int32_t width, int32_t height, int32_t row,
                        int32_t column);

// Blends the entry's colour over bytes 0-2 of every pixel record of the raster.
void SampleColorMap(ComponentRaster& raster, const MapEntry& entry);
// Blends the entry's single value over byte k (3..6) of every pixel record of the raster.
void SampleValueMap(ComponentRaster& raster, const MapEntry& entry, int k);
