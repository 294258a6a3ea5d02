// Hand-made host path records and named test shapes, for the geometry's tests, benchmarks and
// the outline viewer. Coordinates are given in document pixels and stored as 8.24 fractions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OutlineContour;

namespace shapes {

struct Pixel {
    double x, y;
};

// Record types of the host's path format.
enum : int16_t {
    kClosedLength = 0, kClosedLinked = 1, kClosedUnlinked = 2,
    kOpenLength = 3, kOpenLinked = 4, kOpenUnlinked = 5, kFillRule = 6,
};

class PathBuilder {
public:
    PathBuilder(int width, int height) : width_(width), height_(height) {}
    // A raw record: type and six 32-bit values (a length record uses only the first 16 bits
    // of the body for its count).
    PathBuilder& Record(int16_t type, const int32_t (&values)[6]);
    PathBuilder& Length(int16_t type, uint16_t knots);
    // A knot with 8.24 values in the record's order (vertical before horizontal).
    PathBuilder& Knot(int16_t type, int32_t beforeY, int32_t beforeX, int32_t y, int32_t x,
                      int32_t afterY, int32_t afterX);
    // A corner knot (handles on the anchor) at a pixel position.
    PathBuilder& Corner(int16_t type, Pixel p);
    // A knot with handles, all in pixels.
    PathBuilder& Smooth(int16_t type, Pixel before, Pixel anchor, Pixel after);
    // A closed polygon of corner knots.
    PathBuilder& Polygon(const std::vector<Pixel>& points);
    // A closed circle of four smooth knots; clockwise on screen unless asked otherwise.
    PathBuilder& Circle(Pixel centre, double radius, bool clockwise = true);

    int32_t X(double px) const;
    int32_t Y(double py) const;
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_, height_;
    std::vector<uint8_t> bytes_;
};

// Named shapes for the viewer and the tests.
std::vector<std::string> ShapeNames();
bool BuildShape(const std::string& name, PathBuilder* out);  // out sized by the caller
// A closed polygon of n random corner knots inside the document (fixed by the seed).
void RandomPolygon(uint32_t seed, int n, PathBuilder* out);
// A text-like path: a row of letter outlines with counters (holes) and curves.
void TextLike(PathBuilder* out);
// Large glyph-like outlines: the rows "Quillbend" and "8@%" built from curved rings, rounded
// stems, dots and slashes at `em` pixels per em, with a few overlaps between a glyph's parts.
// Thousands of flattened vertices, few crossings.
void GlyphRows(double em, PathBuilder* out);
// A closed random walk of `steps` corner knots (steps of up to `stepLength` pixels, the drift
// taken out so that it ends near its start, kept inside the document): thousands of crossings.
void RandomWalk(uint32_t seed, int steps, double stepLength, PathBuilder* out);
// `count` random circles as curves, each either way round, overlapping each other.
void RandomCircles(uint32_t seed, int count, PathBuilder* out);

// Import and resolution in the current session (the TestHost's): sets the document size,
// hands the records to the host's path property, reads the path and resolves it. The result
// code of the session tells the outcome.
struct Resolved {
    OutlineContour* setA = nullptr;
    OutlineContour* setB = nullptr;
    bool ok = false;
};
Resolved ImportAndResolve(const PathBuilder& path);
// Empties the geometry pools and disposes the outline lists.
void ReleaseResolved(Resolved* r);
// After the raster builders: releases the session's three rasters and both outline sets, and
// empties every pool of the geometry.
void ReleaseSessionGeometry();

// Even-odd area helpers: the signed shoelace area of an outline in document pixels (positive
// when clockwise on screen) and the sum over a list.
double SignedArea(const OutlineContour* oc);
double TotalSignedArea(const OutlineContour* list);
int CountOutlines(const OutlineContour* list);
int CountVertices(const OutlineContour* oc);

}  // namespace shapes
