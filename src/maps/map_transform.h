// The affine transform from render-rectangle pixels to image texels, derived from a map's
// placement, and the wrap that makes every image repeat without a seam.
#pragma once

#include <cstdint>

struct MapEntry;

// a mod size by floor modulo: 0..size - 1 for negative a as well (0 for an empty size).
int32_t WrapCoordinate(int32_t a, int32_t size);

// Derives the six transform fields from the placement and the image size. An entry without
// an image keeps its fields; one whose placement has no area gets an all-zero transform and
// is never sampled (MapIsSampled).
void ComputeMapTransform(MapEntry* entry);

// Whether the entry has an image with texels and a placement with an area, so that its
// transform means something. The samplers and bump layers skip every other entry.
bool MapIsSampled(const MapEntry& entry);
