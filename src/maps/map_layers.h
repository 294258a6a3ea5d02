// The material layers of the components: every pixel record's bytes 0-6 filled from its
// component's material and then overlaid by the maps that apply to it.
#pragma once

#include <cstdint>

struct MapEntry;

// For each component named in flags (0x10000 Main, 0x20000 Inner Bevel, 0x40000 Outer
// Bevel) whose raster exists: refills the attributes named in the low byte (1 colour,
// 2 opacity, 4 shininess, 8 strength, 16 reflectivity) from the component's own material,
// then applies every map of the style that varies one of them, in list order.
void RebuildMapLayers(uint32_t flags);

// Applies one entry of its own kind over the components it applies to, without refilling
// the material first (for an entry just added at the end of the list).
void ApplyMap(const MapEntry* entry);
