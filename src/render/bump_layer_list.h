// The bump layers of one component, made from the style's map list just before the
// component is rendered and released right after.
#pragma once

#include <cstdint>

#include "render/bump_layers.h"

// One layer per bump map of the component (0x10000, 0x20000 or 0x40000) that has an image
// with a height plane, in list order, placed at the component raster's origin. Returns the
// count and the array (release with ReleaseBumpLayers), or 0 and no array when there are none
// or memory runs out; neither is an error.
int BuildBumpLayers(uint32_t componentFlag, BumpLayer** layers);
