// Cubic Bézier curves become vertices by halving at t = 1/2 with integer shifts until the
// curve's midpoint lies within sqrt(0.001) pixels of its chord.
#include "core/session.h"
#include "geometry/contour.h"

namespace {

constexpr double kFlatness = 0.001;  // square pixels
constexpr double kUnit = 1.0 / 16777216.0;

struct Flattener {
    SubpathContour* contour;
    double width, height;

    bool Flatten(Point824 p0, Point824 p1, Point824 p2, Point824 p3) {
        // Halving stays exact in 32 bits: coordinates are within ±16.0, so sums fit.
        Point824 l1{(p0.x + p1.x) >> 1, (p0.y + p1.y) >> 1};
        Point824 r2{(p2.x + p3.x) >> 1, (p2.y + p3.y) >> 1};
        int32_t sx = (p1.x + p2.x) >> 1, sy = (p1.y + p2.y) >> 1;
        Point824 l2{(l1.x + sx) >> 1, (l1.y + sy) >> 1};
        Point824 r1{(r2.x + sx) >> 1, (r2.y + sy) >> 1};
        Point824 c{(l2.x + r1.x) >> 1, (l2.y + r1.y) >> 1};

        double cx = width * (double(p3.x) - p0.x) * kUnit;
        double cy = height * (double(p3.y) - p0.y) * kUnit;
        double chord = cx * cx + cy * cy;
        if (chord != 0.0) {
            double mx = width * (double(c.x) - p0.x) * kUnit;
            double my = height * (double(c.y) - p0.y) * kUnit;
            double w = (mx * cx + my * cy) / chord;
            double dx = mx - cx * w, dy = my - cy * w;
            if (dx * dx + dy * dy > kFlatness) {
                // Each halving shrinks the control polygon, so within about 30 levels every
                // sub-curve spans a few units and passes the test: the recursion ends.
                return Flatten(p0, l1, l2, c) && Flatten(c, r1, r2, p3);
            }
        }
        if (!AppendLine(contour, p0, true)) return false;
        contour->firstVertex->previous->flags |= kCurveVertex;
        return true;
    }
};

}  // namespace

bool AppendCurve(SubpathContour* contour, Point824 p0, Point824 p1, Point824 p2, Point824 p3,
                 bool smooth) {
    PathVertex* lastBefore = contour->firstVertex ? contour->firstVertex->previous : nullptr;
    Flattener f{contour, gSession ? double(gSession->documentWidth) : 0.0,
                gSession ? double(gSession->documentHeight) : 0.0};
    bool ok = f.Flatten(p0, p1, p2, p3);
    // The vertex at p0 is the one behind the old last vertex (or the first of a new ring).
    PathVertex* atStart = lastBefore ? lastBefore->next : contour->firstVertex;
    bool appended = lastBefore ? atStart != contour->firstVertex : atStart != nullptr;
    if (!smooth && appended) atStart->flags &= ~kSmoothVertex;
    return ok;
}
