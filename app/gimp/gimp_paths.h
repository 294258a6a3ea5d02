// The image's vectors as the module's path records: every bezier stroke's control points
// (in-handle, anchor, out-handle) become one knot record each, closed and open strokes as
// such, with the same smoothness rule and the same 8.24 rounding as paths read from SVG files.
#pragma once

#include <cstdint>
#include <vector>

#include "host/svg_path.h"

namespace qbgimp {

// One stroke as GIMP gives its control points: x, y pairs in the order in-handle, anchor,
// out-handle for every anchor.
qbhost::SvgSubpath SubpathFromControlPoints(const double* points, int count, bool closed);

struct ImagePaths {
    std::vector<std::vector<uint8_t>> records;  // one entry per vectors object, in the image's order
    int32_t target = -1;                        // index of the active vectors, -1 for none
};

ImagePaths ReadImagePaths(int32_t image);

}  // namespace qbgimp
