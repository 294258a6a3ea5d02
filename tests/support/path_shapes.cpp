/*
 * Builds test paths as big-endian path records and runs them through the importer and resolver.
 * The shape functions append knots in document pixels, which PathBuilder scales to 8.24 fractions
 * of its own width and height. ImportAndResolve hands those bytes to the test host and returns the
 * outlines, which the area and counting helpers then walk. Session, test host and geometry pools
 * are global, so a result has to be released once it has been examined and before the next test
 * builds on the same pools.
 */
#include "support/path_shapes.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "core/session.h"
#include "geometry/outline.h"
#include "geometry/pools.h"
#include "geometry/raster.h"
#include "geometry/resolve.h"
#include "geometry/scan_edges.h"
#include "host/path_import.h"
#include "support/test_host.h"

namespace shapes {

// Every other append ends here: two type bytes and six 32-bit values make 26 bytes, high byte
// first. The value 0x00800000, one half in 8.24, is stored as 00 80 00 00.
PathBuilder& PathBuilder::Record(int16_t type, const int32_t (&values)[6]) {
    bytes_.push_back(uint8_t(uint16_t(type) >> 8));
    bytes_.push_back(uint8_t(type));
    // The cast to unsigned before the shift keeps a negative coordinate's bit pattern, so points
    // left of or above the document encode correctly.
    for (int32_t v : values)
        for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(uint8_t(uint32_t(v) >> shift));
    return *this;
}

PathBuilder& PathBuilder::Length(int16_t type, uint16_t knots) {
    // The knot count takes the upper half of the first value and so lands in the two bytes right
    // after the type: 4 knots give 00 04 00 00.
    return Record(type, {int32_t(uint32_t(knots) << 16), 0, 0, 0, 0, 0});
}

// Vertical comes before horizontal in each pair, the reverse of Pixel's order; Corner and Smooth
// do the swap.
PathBuilder& PathBuilder::Knot(int16_t type, int32_t beforeY, int32_t beforeX, int32_t y,
                               int32_t x, int32_t afterY, int32_t afterX) {
    return Record(type, {beforeY, beforeX, y, x, afterY, afterX});
}

// 1.0 is the whole side and 2^24 = 16777216 its 8.24 form: pixel 100 in a document 400 wide is
// 0.25, stored as 4194304. The result must fit 32 bits, so a point has to stay within about 128
// document sides.
int32_t PathBuilder::X(double px) const { return int32_t(std::lround(px / width_ * 16777216.0)); }
int32_t PathBuilder::Y(double py) const { return int32_t(std::lround(py / height_ * 16777216.0)); }

PathBuilder& PathBuilder::Corner(int16_t type, Pixel p) {
    // Both handles sit on the anchor, which makes the edges between two corners straight.
    return Knot(type, Y(p.y), X(p.x), Y(p.y), X(p.x), Y(p.y), X(p.x));
}

// Nothing checks that the three points lie on one line; the caller sees to that when it passes a
// linked type.
PathBuilder& PathBuilder::Smooth(int16_t type, Pixel before, Pixel anchor, Pixel after) {
    return Knot(type, Y(before.y), X(before.x), Y(anchor.y), X(anchor.x), Y(after.y), X(after.x));
}

// The length record has to come first and announce exactly the knots that follow. The closed type
// joins the last point to the first, so the first isn't repeated. The count is 16 bits wide.
PathBuilder& PathBuilder::Polygon(const std::vector<Pixel>& points) {
    Length(kClosedLength, uint16_t(points.size()));
    for (Pixel p : points) Corner(kClosedUnlinked, p);
    return *this;
}

PathBuilder& PathBuilder::Circle(Pixel c, double r, bool clockwise) {
    // The usual handle length for a quarter circle drawn as one cubic; for r = 100 it is about
    // 55.2.
    const double k = 0.5522847498 * r;
    // s mirrors the vertical offsets only: the walk still starts at the right, and with -1 it
    // reaches the top second, which reverses the direction.
    double s = clockwise ? 1 : -1;  // on screen y grows downward
    Length(kClosedLength, 4);
    // Start at the right, then bottom (clockwise) or top.
    Smooth(kClosedLinked, {c.x + r, c.y - s * k}, {c.x + r, c.y}, {c.x + r, c.y + s * k});
    Smooth(kClosedLinked, {c.x + k, c.y + s * r}, {c.x, c.y + s * r}, {c.x - k, c.y + s * r});
    Smooth(kClosedLinked, {c.x - r, c.y + s * k}, {c.x - r, c.y}, {c.x - r, c.y - s * k});
    Smooth(kClosedLinked, {c.x - k, c.y - s * r}, {c.x, c.y - s * r}, {c.x + k, c.y - s * r});
    return *this;
}

// Each name here has its branch in BuildShape; keep the two in step when adding a shape.
std::vector<std::string> ShapeNames() {
    return {"square", "square-anticlockwise", "figure-eight", "two-circles", "square-twice",
            "shared-edge", "shared-edge-opposite", "spike", "off-grid", "touching",
            "square-with-hole", "text"};
}

// Appends to whatever p already holds. An unknown name returns false and leaves p untouched.
bool BuildShape(const std::string& name, PathBuilder* p) {
    if (name == "square") {
        p->Polygon({{100, 100}, {300, 100}, {300, 300}, {100, 300}});
    } else if (name == "square-anticlockwise") {
        p->Polygon({{100, 100}, {100, 300}, {300, 300}, {300, 100}});
    } else if (name == "figure-eight") {
        // The diagonals cross at (200,200), leaving two triangles of 10000 square pixels wound in
        // opposite directions, so the raw signed area is 0.
        p->Polygon({{100, 100}, {300, 300}, {300, 100}, {100, 300}});
    } else if (name == "two-circles") {
        // The centres are 120 apart and the radii 100, so the circles overlap in a lens 80 wide.
        p->Circle({160, 200}, 100).Circle({280, 200}, 100);
    } else if (name == "square-twice") {
        p->Polygon({{100, 100}, {300, 100}, {300, 300}, {100, 300}});
        // Each edge lies exactly on its twin and runs the same way, so the inside is wound twice.
        p->Polygon({{100, 100}, {300, 100}, {300, 300}, {100, 300}});
    } else if (name == "shared-edge") {  // both clockwise: the shared part runs both ways
        // The common stretch is x = 200 from y = 150 to 200; the first square runs down it, the
        // second up.
        p->Polygon({{100, 100}, {200, 100}, {200, 200}, {100, 200}});
        p->Polygon({{200, 150}, {300, 150}, {300, 250}, {200, 250}});
    } else if (name == "shared-edge-opposite") {  // the shared part runs the same way twice
        p->Polygon({{100, 100}, {200, 100}, {200, 200}, {100, 200}});
        p->Polygon({{200, 150}, {200, 250}, {300, 250}, {300, 150}});
    } else if (name == "spike") {
        // The edge goes from (200,300) to (200,380) and straight back, a spike of no width that
        // adds no area.
        p->Polygon({{100, 100}, {300, 100}, {300, 300}, {200, 300}, {200, 380}, {200, 300},
                    {100, 300}});
    } else if (name == "off-grid") {  // the crossing of the diagonals isn't on the 8.24 grid
        p->Polygon({{100, 100}, {300.3, 290.1}, {300, 100}, {100.7, 300.2}});
    } else if (name == "touching") {  // two squares meeting at one corner
        p->Polygon({{100, 100}, {200, 100}, {200, 200}, {100, 200}});
        p->Polygon({{200, 200}, {300, 200}, {300, 300}, {200, 300}});
    } else if (name == "square-with-hole") {
        // Both squares run clockwise, so the inner one is a hole only when crossings are counted
        // even-odd. The raw signed areas add to 40000 + 10000 = 50000, while the region with its
        // hole covers 30000.
        p->Polygon({{100, 100}, {300, 100}, {300, 300}, {100, 300}});
        p->Polygon({{150, 150}, {250, 150}, {250, 250}, {150, 250}});
    } else if (name == "text") {
        TextLike(p);
    } else {
        return false;
    }
    return true;
}

void RandomPolygon(uint32_t seed, int n, PathBuilder* p) {
    // A seed repeats its polygon with the same standard library; the distributions may yield other
    // numbers in another one.
    std::mt19937 rng(seed);
    // The 10 pixel margin needs a document more than 20 pixels wide and high.
    std::uniform_real_distribution<double> x(10, p->width() - 10), y(10, p->height() - 10);
    std::vector<Pixel> points;
    // Coordinates are cut down to eighths of a pixel: 123.47 becomes 987 / 8 = 123.375. The braces
    // fix the order of the draws, x before y.
    for (int i = 0; i < n; ++i) points.push_back({std::floor(x(rng) * 8) / 8, std::floor(y(rng) * 8) / 8});
    p->Polygon(points);
}

void TextLike(PathBuilder* p) {
    // "OBO8"-like letters: rings with holes, a bowl on a stem, and a self-crossing eight.
    for (int i = 0; i < 4; ++i) {
        // Letters start at x = 60, 200, 340 and 480. The first ring reaches x = 210, so it runs
        // into the stem of the second letter.
        double ox = 60 + i * 140;
        if (i == 1) {
            p->Polygon({{ox, 100}, {ox + 30, 100}, {ox + 30, 300}, {ox, 300}});
            // The bowl reaches back to ox + 10, inside the 30 pixel stem. This counter runs
            // against its bowl, the lower one along with it, so both windings of a hole occur in
            // one letter.
            p->Circle({ox + 60, 150}, 50).Circle({ox + 60, 150}, 25, false);
            p->Circle({ox + 60, 250}, 50).Circle({ox + 60, 250}, 25);
        } else if (i == 3) {
            p->Length(kClosedLength, 4);
            // This knot and the third share the anchor (ox + 50, 200) with differently sloped
            // handles; the curve crosses itself there, and its two loops wind in opposite
            // directions.
            p->Smooth(kClosedLinked, {ox + 100, 100}, {ox + 50, 200}, {ox, 300});
            p->Smooth(kClosedLinked, {ox - 40, 300}, {ox + 50, 300}, {ox + 140, 300});
            p->Smooth(kClosedLinked, {ox + 100, 300}, {ox + 50, 200}, {ox, 100});
            p->Smooth(kClosedLinked, {ox - 40, 100}, {ox + 50, 100}, {ox + 140, 100});
        } else {
            // The first letter has a clockwise ring and an anticlockwise counter, the third the
            // reverse.
            p->Circle({ox + 50, 200}, 100, i == 0).Circle({ox + 50, 200}, 60, i != 0);
        }
    }
}

namespace {

// An axis-parallel ellipse of four smooth knots.
void Ellipse(PathBuilder* p, Pixel c, double rx, double ry, bool clockwise) {
    // The same knots and order as a circle, but each axis needs a handle length of its own.
    const double kx = 0.5522847498 * rx, ky = 0.5522847498 * ry;
    double s = clockwise ? 1 : -1;
    p->Length(kClosedLength, 4);
    p->Smooth(kClosedLinked, {c.x + rx, c.y - s * ky}, {c.x + rx, c.y}, {c.x + rx, c.y + s * ky});
    p->Smooth(kClosedLinked, {c.x + kx, c.y + s * ry}, {c.x, c.y + s * ry}, {c.x - kx, c.y + s * ry});
    p->Smooth(kClosedLinked, {c.x - rx, c.y + s * ky}, {c.x - rx, c.y}, {c.x - rx, c.y - s * ky});
    p->Smooth(kClosedLinked, {c.x - kx, c.y - s * ry}, {c.x, c.y - s * ry}, {c.x + kx, c.y - s * ry});
}

// A ring: outer ellipse clockwise, counter the other way.
void Ring(PathBuilder* p, Pixel c, double rx, double ry, double thickness) {
    Ellipse(p, c, rx, ry, true);
    // The thickness has to stay below both radii for a counter to remain.
    Ellipse(p, c, rx - thickness, ry - thickness, false);
}

// A rectangle with quarter-ellipse corners of radius r: eight knots, corners smooth.
void RoundRect(PathBuilder* p, double x0, double y0, double x1, double y1, double r) {
    // Handles reach only into the corner arcs; toward a side the handle sits on its anchor, which
    // keeps the sides straight. The walk starts at the end of the top left arc and runs clockwise.
    const double k = 0.5522847498 * r;
    p->Length(kClosedLength, 8);
    p->Smooth(kClosedLinked, {x0 + r - k, y0}, {x0 + r, y0}, {x0 + r, y0});
    p->Smooth(kClosedLinked, {x1 - r, y0}, {x1 - r, y0}, {x1 - r + k, y0});
    p->Smooth(kClosedLinked, {x1, y0 + r - k}, {x1, y0 + r}, {x1, y0 + r});
    p->Smooth(kClosedLinked, {x1, y1 - r}, {x1, y1 - r}, {x1, y1 - r + k});
    p->Smooth(kClosedLinked, {x1 - r + k, y1}, {x1 - r, y1}, {x1 - r, y1});
    p->Smooth(kClosedLinked, {x0 + r, y1}, {x0 + r, y1}, {x0 + r - k, y1});
    p->Smooth(kClosedLinked, {x0, y1 - r + k}, {x0, y1 - r}, {x0, y1 - r});
    p->Smooth(kClosedLinked, {x0, y0 + r}, {x0, y0 + r}, {x0, y0 + r - k});
}

}  // namespace

void GlyphRows(double em, PathBuilder* p) {
    // Glyph sizes are written in thousandths of an em, so em = 100 makes a unit 0.1 pixel and a
    // stem 9 pixels.
    const double u = em / 1000;  // font units
    const double stem = 90 * u;
    // Glyphs are built from overlapping pieces that are not merged here, so the resolver meets
    // many crossings. x is the pen position and moves on by each glyph's advance.
    auto glyphs = [&](const char* text, double x, double baseline) {
        for (const char* g = text; *g; ++g) {
            // y grows downward, so heights above the baseline are subtracted from it.
            double xh = baseline - 520 * u, asc = baseline - 740 * u;
            // Used by the glyphs that set no advance of their own: u, e and n.
            double advance = 560 * u;
            switch (*g) {
            case 'Q':
                Ring(p, {x + 370 * u, baseline - 360 * u}, 340 * u, 370 * u, stem);
                // The tail starts inside the counter, cuts through the ring and ends outside it.
                p->Polygon({{x + 420 * u, baseline - 120 * u}, {x + 500 * u, baseline - 150 * u},
                            {x + 720 * u, baseline + 140 * u}, {x + 640 * u, baseline + 170 * u}});
                advance = 760 * u;
                break;
            case 'u':
                RoundRect(p, x + 40 * u, xh, x + 40 * u + stem, baseline - 60 * u, 40 * u);
                RoundRect(p, x + 400 * u, xh, x + 400 * u + stem, baseline, 30 * u);
                RoundRect(p, x + 40 * u, baseline - 200 * u, x + 420 * u, baseline, 180 * u);
                break;
            case 'i':
                RoundRect(p, x + 40 * u, xh, x + 40 * u + stem, baseline, 30 * u);
                Ellipse(p, {x + 40 * u + stem / 2, asc + 40 * u}, 60 * u, 60 * u, true);
                advance = 250 * u;
                break;
            case 'l':
                RoundRect(p, x + 40 * u, asc, x + 40 * u + stem, baseline, 40 * u);
                advance = 250 * u;
                break;
            case 'b':
            case 'd': {
                bool b = *g == 'b';
                // Stem at 40 for b and 420 for d; the bowl spans 40 to 520 for both, so the stem
                // lies over its left or right side.
                RoundRect(p, x + (b ? 40 : 420) * u, asc, x + (b ? 40 : 420) * u + stem, baseline,
                          30 * u);
                Ring(p, {x + 280 * u, baseline - 260 * u}, 240 * u, 260 * u, stem);
                advance = 600 * u;
                break;
            }
            case 'e':
                Ring(p, {x + 260 * u, baseline - 260 * u}, 240 * u, 260 * u, stem);
                // The bar ends within the ring's band on both sides, so it divides the counter
                // without sticking out.
                RoundRect(p, x + 60 * u, baseline - 300 * u, x + 460 * u, baseline - 230 * u, 20 * u);
                break;
            case 'n':
                RoundRect(p, x + 40 * u, xh, x + 40 * u + stem, baseline, 30 * u);
                RoundRect(p, x + 400 * u, xh + 60 * u, x + 400 * u + stem, baseline, 30 * u);
                RoundRect(p, x + 60 * u, xh, x + 490 * u, xh + 200 * u, 180 * u);
                break;
            case '8':
                Ring(p, {x + 280 * u, baseline - 550 * u}, 200 * u, 190 * u, stem);
                // The upper ring reaches down to 360 units above the baseline and this one up to
                // 420, an overlap of 60.
                Ring(p, {x + 280 * u, baseline - 210 * u}, 240 * u, 210 * u, stem);
                advance = 600 * u;
                break;
            case '@':
                Ring(p, {x + 450 * u, baseline - 330 * u}, 420 * u, 420 * u, 70 * u);
                Ring(p, {x + 430 * u, baseline - 330 * u}, 180 * u, 200 * u, stem);
                RoundRect(p, x + 560 * u, baseline - 520 * u, x + 560 * u + stem,
                          baseline - 120 * u, 40 * u);
                advance = 920 * u;
                break;
            case '%':
                Ring(p, {x + 200 * u, baseline - 560 * u}, 150 * u, 170 * u, 70 * u);
                Ring(p, {x + 600 * u, baseline - 170 * u}, 150 * u, 170 * u, 70 * u);
                p->Polygon({{x + 640 * u, asc}, {x + 720 * u, asc}, {x + 160 * u, baseline},
                            {x + 80 * u, baseline}});
                advance = 820 * u;
                break;
            }
            x += advance;
        }
    };
    // The nine advances add up to 4390 units, so this row takes about 4.4 em from 5% of the width;
    // nothing clips it, and em has to be chosen to fit.
    glyphs("Quillbend", 0.05 * p->width(), 0.1 * p->height() + em);
    // This baseline lies 1.4 em below the first.
    glyphs("8@%", 0.05 * p->width(), 0.1 * p->height() + 2.4 * em);
}

void RandomWalk(uint32_t seed, int steps, double stepLength, PathBuilder* p) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> angle(0, 2 * 3.14159265358979323846), length(0, stepLength);
    // All steps are drawn before any point is placed, because the mean to take off each one is
    // known only at the end.
    std::vector<Pixel> d(static_cast<size_t>(steps));
    Pixel mean{0, 0};
    for (Pixel& s : d) {
        double a = angle(rng), l = length(rng);
        s = {l * std::cos(a), l * std::sin(a)};
        mean.x += s.x / steps;
        mean.y += s.y / steps;
    }
    std::vector<Pixel> points;
    Pixel at{p->width() / 2.0, p->height() / 2.0};
    for (const Pixel& s : d) {
        // Just the stored point is cut to eighths; at keeps its full precision, so the rounding
        // doesn't build up along the walk.
        points.push_back({std::floor(at.x * 8) / 8, std::floor(at.y * 8) / 8});
        // Less their mean, the steps sum to zero and the walk comes back to the centre, making the
        // closing edge no longer than an ordinary step. A step stopped at the 10 pixel margin
        // breaks that balance.
        at.x = std::min(std::max(at.x + s.x - mean.x, 10.0), p->width() - 10.0);
        at.y = std::min(std::max(at.y + s.y - mean.y, 10.0), p->height() - 10.0);
    }
    p->Polygon(points);
}

void RandomCircles(uint32_t seed, int count, PathBuilder* p) {
    std::mt19937 rng(seed);
    // The largest radius is 0.15 of the shorter side and centres keep 0.2 away from the borders,
    // so circles stay inside. The radius range needs a shorter side of at least 134 pixels, as
    // 0.15 * 134 = 20.1.
    std::uniform_real_distribution<double> x(0.2 * p->width(), 0.8 * p->width()),
        y(0.2 * p->height(), 0.8 * p->height()), r(20, 0.15 * std::min(p->width(), p->height()));
    for (int i = 0; i < count; ++i) {
        // Draw order is x, y, radius, direction; changing it changes the picture for every seed.
        Pixel c{x(rng), y(rng)};
        double radius = r(rng);
        p->Circle(c, radius, (rng() & 1) != 0);
    }
}

Resolved ImportAndResolve(const PathBuilder& path) {
    Resolved r;
    // The session must have the size the builder scaled by, or the fractions would map back to
    // other pixels.
    gSession->documentWidth = uint16_t(path.width());
    gSession->documentHeight = uint16_t(path.height());
    // The test host offers this single path as number 0, the one ReadPath asks for.
    TestHost::Paths().count = 1;
    TestHost::Paths().target = 0;
    TestHost::Paths().contents = path.bytes();
    SubpathContour* contours = ReadPath(0);
    // A path that can't be read returns here, before the resolver has run.
    if (!contours) return r;
    r.ok = ResolveOutlines(&contours, &r.setA, &r.setB, path.width(), path.height());
    return r;
}

// The pools are emptied whole, not just of what r used, so keep one Resolved alive at a time. Both
// lists go before the pools.
void ReleaseResolved(Resolved* r) {
    ReleaseOutlineList(&r->setA);
    ReleaseOutlineList(&r->setB);
    EmptyPool(gOutlineVertexPool);
    EmptyPool(gPathVertexPool);
}

// For tests that leave outlines and rasters in the session itself; ReleaseResolved covers outlines
// held in a Resolved.
void ReleaseSessionGeometry() {
    Session& s = *gSession;
    ReleaseRaster(s.mainRaster);
    ReleaseRaster(s.innerRaster);
    ReleaseRaster(s.outerRaster);
    ReleaseOutlineList(&s.setA);
    ReleaseOutlineList(&s.setB);
    for (RecordPool* pool : {&gScanEdgePool, &gFaceEdgePool, &gOutlineVertexPool, &gInnerOutlineVertexPool,
                             &gOuterOutlineVertexPool, &gPathVertexPool})
        EmptyPool(*pool);
    DropAllKeptBevelEdges();
}

// Half the sum of cross products around the ring. The clockwise square from 100 to 300 gives
// -20000 + 60000 + 60000 - 20000 = 80000, so 40000. The vertices form a closed ring with at least
// one member; the loop ends on returning to the first.
double SignedArea(const OutlineContour* oc) {
    double sum = 0;
    const OutlineVertex* v = oc->firstVertex;
    do {
        sum += v->x * v->next->y - v->next->x * v->y;
        v = v->next;
    } while (v != oc->firstVertex);
    return sum / 2;  // y down: clockwise on screen is positive
}

// Contours wound the other way, such as holes, subtract from the total; an empty list gives 0.
double TotalSignedArea(const OutlineContour* list) {
    double sum = 0;
    for (; list; list = list->nextContour) sum += SignedArea(list);
    return sum;
}

int CountOutlines(const OutlineContour* list) {
    int n = 0;
    for (; list; list = list->nextContour) ++n;
    return n;
}

// Walks the same closed ring as SignedArea, so firstVertex must not be null.
int CountVertices(const OutlineContour* oc) {
    int n = 0;
    const OutlineVertex* v = oc->firstVertex;
    do {
        ++n;
        v = v->next;
    } while (v != oc->firstVertex);
    return n;
}

}  // namespace shapes
