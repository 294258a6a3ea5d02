// Reads the path data of an SVG file: every <path d="..."> element, commands M L H V C S Q T A Z
// in absolute and relative form. Quadratic segments are raised to cubics and arcs are turned
// into cubics, so every path comes out as subpaths of cubic knots. A pure function over a byte
// buffer: no files, no globals, so a fuzzer can drive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qbhost {

struct SvgKnot {
    double inX, inY;    // preceding control point
    double x, y;        // anchor
    double outX, outY;  // leaving control point
    bool smooth;        // the two control points are in line through the anchor
};

// The rule every importer of paths uses for a knot's smoothness: both control points away from
// the anchor and on one line through it, on opposite sides.
bool SmoothKnot(const SvgKnot& k);

struct SvgSubpath {
    std::vector<SvgKnot> knots;
    bool closed = false;
};

struct SvgPathSet {
    std::vector<std::vector<SvgSubpath>> paths;  // one entry per <path> element, in file order
    bool hasViewBox = false;
    double viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;  // the viewBox, or width and height
};

struct SvgError {
    size_t line = 0, column = 0;  // from 1
    std::string message;
};

bool ReadSvgPaths(const uint8_t* data, size_t size, SvgPathSet* out, SvgError* error);

// Just the path data of one d attribute (offset is where it starts in the file, for errors).
bool ReadPathData(const char* d, size_t size, std::vector<SvgSubpath>* out, size_t* errorOffset,
                  std::string* message);

}  // namespace qbhost
