#include "support/path_shapes.h"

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

PathBuilder& PathBuilder::Record(int16_t type, const int32_t (&values)[6]) {
    bytes_.push_back(uint8_t(uint16_t(type) >> 8));
    bytes_.push_back(uint8_t(type));
    for (int32_t v : values)
        for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(uint8_t(uint32_t(v) >> shift));
    return *this;
}

PathBuilder& PathBuilder::Length(int16_t type, uint16_t knots) {
    return Record(type, {int32_t(uint32_t(knots) << 16), 0, 0, 0, 0, 0});
}

PathBuilder& PathBuilder::Knot(int16_t type, int32_t beforeY, int32_t beforeX, int32_t y,
                               int32_t x, int32_t afterY, int32_t afterX) {
    return Record(type, {beforeY, beforeX, y, x, afterY, afterX});
}

int32_t PathBuilder::X(double px) const { return int32_t(std::lround(px / width_ * 16777216.0)); }
int32_t PathBuilder::Y(double py) const { return int32_t(std::lround(py / height_ * 16777216.0)); }

PathBuilder& PathBuilder::Corner(int16_t type, Pixel p) {
    return Knot(type, Y(p.y), X(p.x), Y(p.y), X(p.x), Y(p.y), X(p.x));
}

PathBuilder& PathBuilder::Smooth(int16_t type, Pixel before, Pixel anchor, Pixel after) {
    return Knot(type, Y(before.y), X(before.x), Y(anchor.y), X(anchor.x), Y(after.y), X(after.x));
}

PathBuilder& PathBuilder::Polygon(const std::vector<Pixel>& points) {
    Length(kClosedLength, uint16_t(points.size()));
    for (Pixel p : points) Corner(kClosedUnlinked, p);
    return *this;
}

PathBuilder& PathBuilder::Circle(Pixel c, double r, bool clockwise) {
    const double k = 0.5522847498 * r;
    double s = clockwise ? 1 : -1;  // on screen y grows downward
    Length(kClosedLength, 4);
    // Start at the right, then bottom (clockwise) or top.
    Smooth(kClosedLinked, {c.x + r, c.y - s * k}, {c.x + r, c.y}, {c.x + r, c.y + s * k});
    Smooth(kClosedLinked, {c.x + k, c.y + s * r}, {c.x, c.y + s * r}, {c.x - k, c.y + s * r});
    Smooth(kClosedLinked, {c.x - r, c.y + s * k}, {c.x - r, c.y}, {c.x - r, c.y - s * k});
    Smooth(kClosedLinked, {c.x - k, c.y - s * r}, {c.x, c.y - s * r}, {c.x + k, c.y - s * r});
    return *this;
}

std::vector<std::string> ShapeNames() {
    return {"square", "square-anticlockwise", "figure-eight", "two-circles", "square-twice",
            "shared-edge", "shared-edge-opposite", "spike", "off-grid", "touching",
            "square-with-hole", "text"};
}

bool BuildShape(const std::string& name, PathBuilder* p) {
    if (name == "square") {
        p->Polygon({{100, 100}, {300, 100}, {300, 300}, {100, 300}});
    } else if (name == "square-anticlockwise") {
        p->Polygon({{100, 100}, {100, 300}, {300, 300}, {300, 100}});
    } else if (name == "figure-eight") {
        p->Polygon({{100, 100}, {300, 300}, {300, 100}, {100, 300}});
    } else if (name == "two-circles") {
        p->Circle({160, 200}, 100).Circle({280, 200}, 100);
    } else if (name == "square-twice") {
        p->Polygon({{100, 100}, {300, 100}, {300, 300}, {100, 300}});
        p->Polygon({{100, 100}, {300, 100}, {300, 300}, {100, 300}});
    } else if (name == "shared-edge") {  // both clockwise: the shared part runs both ways
        p->Polygon({{100, 100}, {200, 100}, {200, 200}, {100, 200}});
        p->Polygon({{200, 150}, {300, 150}, {300, 250}, {200, 250}});
    } else if (name == "shared-edge-opposite") {  // the shared part runs the same way twice
        p->Polygon({{100, 100}, {200, 100}, {200, 200}, {100, 200}});
        p->Polygon({{200, 150}, {200, 250}, {300, 250}, {300, 150}});
    } else if (name == "spike") {
        p->Polygon({{100, 100}, {300, 100}, {300, 300}, {200, 300}, {200, 380}, {200, 300},
                    {100, 300}});
    } else if (name == "off-grid") {  // the crossing of the diagonals isn't on the 8.24 grid
        p->Polygon({{100, 100}, {300.3, 290.1}, {300, 100}, {100.7, 300.2}});
    } else if (name == "touching") {  // two squares meeting at one corner
        p->Polygon({{100, 100}, {200, 100}, {200, 200}, {100, 200}});
        p->Polygon({{200, 200}, {300, 200}, {300, 300}, {200, 300}});
    } else if (name == "square-with-hole") {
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
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> x(10, p->width() - 10), y(10, p->height() - 10);
    std::vector<Pixel> points;
    for (int i = 0; i < n; ++i) points.push_back({std::floor(x(rng) * 8) / 8, std::floor(y(rng) * 8) / 8});
    p->Polygon(points);
}

void TextLike(PathBuilder* p) {
    // "OBO8"-like letters: rings with holes, a bowl on a stem, and a self-crossing eight.
    for (int i = 0; i < 4; ++i) {
        double ox = 60 + i * 140;
        if (i == 1) {
            p->Polygon({{ox, 100}, {ox + 30, 100}, {ox + 30, 300}, {ox, 300}});
            p->Circle({ox + 60, 150}, 50).Circle({ox + 60, 150}, 25, false);
            p->Circle({ox + 60, 250}, 50).Circle({ox + 60, 250}, 25);
        } else if (i == 3) {
            p->Length(kClosedLength, 4);
            p->Smooth(kClosedLinked, {ox + 100, 100}, {ox + 50, 200}, {ox, 300});
            p->Smooth(kClosedLinked, {ox - 40, 300}, {ox + 50, 300}, {ox + 140, 300});
            p->Smooth(kClosedLinked, {ox + 100, 300}, {ox + 50, 200}, {ox, 100});
            p->Smooth(kClosedLinked, {ox - 40, 100}, {ox + 50, 100}, {ox + 140, 100});
        } else {
            p->Circle({ox + 50, 200}, 100, i == 0).Circle({ox + 50, 200}, 60, i != 0);
        }
    }
}

Resolved ImportAndResolve(const PathBuilder& path) {
    Resolved r;
    gSession->documentWidth = uint16_t(path.width());
    gSession->documentHeight = uint16_t(path.height());
    TestHost::Paths().count = 1;
    TestHost::Paths().target = 0;
    TestHost::Paths().contents = path.bytes();
    SubpathContour* contours = ReadPath(0);
    if (!contours) return r;
    r.ok = ResolveOutlines(&contours, &r.setA, &r.setB, path.width(), path.height());
    return r;
}

void ReleaseResolved(Resolved* r) {
    ReleaseOutlineList(&r->setA);
    ReleaseOutlineList(&r->setB);
    EmptyPool(gOutlineVertexPool);
    EmptyPool(gPathVertexPool);
}

void ReleaseSessionGeometry() {
    Session& s = *gSession;
    ReleaseRaster(s.mainRaster);
    ReleaseRaster(s.innerRaster);
    ReleaseRaster(s.outerRaster);
    ReleaseOutlineList(&s.setA);
    ReleaseOutlineList(&s.setB);
    for (RecordPool* pool : {&gMainSpanPool, &gInnerSpanPool, &gOuterSpanPool, &gScanEdgePool,
                             &gFaceEdgePool, &gOutlineVertexPool, &gInnerOutlineVertexPool,
                             &gOuterOutlineVertexPool, &gPathVertexPool})
        EmptyPool(*pool);
}

double SignedArea(const OutlineContour* oc) {
    double sum = 0;
    const OutlineVertex* v = oc->firstVertex;
    do {
        sum += v->x * v->next->y - v->next->x * v->y;
        v = v->next;
    } while (v != oc->firstVertex);
    return sum / 2;  // y down: clockwise on screen is positive
}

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
