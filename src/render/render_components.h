// The one entry into rendering: renders the requested components into the output words of
// their rasters by the style's render mode, then composites all three rasters into the
// render buffer, with soft or hard edges, masked by the document's selection.
#pragma once

#include <cstdint>

// Reads the document's selection over the render rectangle into a plane of the render
// rectangle's size (the pixel exchange's ReadSelection); the part outside the selection's
// bounds is left as it is.
using SelectionReader = int (*)(uint8_t* plane);

// componentFlags: any of 0x10000 Main, 0x20000 Inner Bevel, 0x40000 Outer Bevel (other bits
// are ignored). Components not named keep their previous words, and the composite always
// takes every raster that exists. The render buffer must be allocated for the render
// rectangle. readSelection is called when the document has a selection; null leaves the
// selection out (for callers without a document).
// False with the result code set: -108 when a bevel renderer or the working plane for hard
// edges or the selection cannot get memory, or the code of a failure while making the bevel
// edges. A bevel failure leaves the render buffer as it was.
bool RenderComponents(uint32_t componentFlags, SelectionReader readSelection);
