// Shapes for the bevel geometry's tests, benchmark and viewer: polygons and cubic curves in
// document pixels, turned into subpath contours and resolved into the session's set A and
// set B outlines; and raster helpers that read a component's coverage at a document pixel.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/session.h"
#include "geometry/contour.h"
#include "geometry/crossing.h"
#include "geometry/outline.h"
#include "geometry/pools.h"
#include "geometry/raster.h"
#include "geometry/resolve.h"
#include "geometry/scan_edges.h"

namespace bevelshapes {

struct Pt {
    double x, y;
};

class ShapeBuilder {
public:
    // Sets the session's document size, which the flattening of curves uses.
    ShapeBuilder(int width, int height) : width_(width), height_(height) {
        gSession->documentWidth = uint16_t(width);
        gSession->documentHeight = uint16_t(height);
    }
    ~ShapeBuilder() {
        ReleaseContourList(&contours_);
        EmptyPool(gPathVertexPool);
    }

    void MoveTo(Pt p) {
        SubpathContour* c = CreateContour();
        if (!c) return;
        c->nextContour = contours_;
        contours_ = c;
        at_ = p;
    }
    void LineTo(Pt p) {
        if (contours_) AppendLine(contours_, P824(at_), false);
        at_ = p;
    }
    void CurveTo(Pt c1, Pt c2, Pt p) {
        if (contours_) AppendCurve(contours_, P824(at_), P824(c1), P824(c2), P824(p), false);
        at_ = p;
    }
    void Close() { LineTo(at_); }

    void Polygon(const std::vector<Pt>& points) {
        MoveTo(points[0]);
        for (size_t i = 1; i < points.size(); ++i) LineTo(points[i]);
        Close();
    }
    void Rect(double x0, double y0, double x1, double y1) {
        Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    }
    void Circle(Pt c, double r) {
        const double k = 0.5522847498 * r;
        MoveTo({c.x + r, c.y});
        CurveTo({c.x + r, c.y + k}, {c.x + k, c.y + r}, {c.x, c.y + r});
        CurveTo({c.x - k, c.y + r}, {c.x - r, c.y + k}, {c.x - r, c.y});
        CurveTo({c.x - r, c.y - k}, {c.x - k, c.y - r}, {c.x, c.y - r});
        CurveTo({c.x + k, c.y - r}, {c.x + r, c.y - k}, {c.x + r, c.y});
        Close();
    }

    // Resolves everything added into the session's set A and set B.
    bool Resolve() {
        CrossingGroupList groups{nullptr, nullptr};
        MergeCloseVertices(&contours_, &groups);
        gCurrentOutlineVertexPool = &gOutlineVertexPool;
        return ResolveOutlines(&contours_, &gSession->setA, &gSession->setB, width_, height_);
    }

private:
    Point824 P824(Pt p) const {
        return Point824{int32_t(std::llround(p.x / width_ * 16777216.0)),
                        int32_t(std::llround(p.y / height_ * 16777216.0))};
    }
    int width_, height_;
    SubpathContour* contours_ = nullptr;
    Pt at_{0, 0};
};

// Letters L, O, A and D of height h from (x, y): corners, curves, counters (holes), concave
// corners and sharp tips, as in a line of text.
inline void TextLike(ShapeBuilder& b, double x, double y, double h) {
    double s = h / 100.0;
    auto P = [&](double u, double v) { return Pt{x + u * s, y + v * s}; };
    b.Polygon({P(0, 0), P(20, 0), P(20, 80), P(60, 80), P(60, 100), P(0, 100)});
    b.Circle(P(120, 50), 50 * s);
    b.Circle(P(120, 50), 28 * s);
    b.Polygon({P(180, 100), P(210, 0), P(235, 0), P(265, 100), P(243, 100), P(236, 74),
               P(209, 74), P(202, 100)});
    b.Polygon({P(215, 56), P(230, 56), P(222.5, 28)});
    b.MoveTo(P(280, 0));
    b.LineTo(P(320, 0));
    b.CurveTo(P(385, 0), P(385, 100), P(320, 100));
    b.LineTo(P(280, 100));
    b.Close();
    b.MoveTo(P(300, 20));
    b.LineTo(P(318, 20));
    b.CurveTo(P(358, 20), P(358, 80), P(318, 80));
    b.LineTo(P(300, 80));
    b.Close();
}

// The viewer's and the tests' named shapes in a document of at least 512 × 512 pixels.
inline std::vector<std::string> ShapeNames() { return {"text", "thin", "ring", "square"}; }
inline bool BuildShape(const std::string& name, ShapeBuilder& b) {
    if (name == "text") {
        TextLike(b, 40, 60, 110);
    } else if (name == "thin") {  // thinner than twice a usual inner bevel
        b.Polygon({{60, 60}, {66, 60}, {66, 300}, {60, 300}});
        b.Polygon({{100, 300}, {180, 80}, {188, 83}, {108, 303}});
        b.Polygon({{220, 100}, {400, 140}, {220, 112}});
    } else if (name == "ring") {
        b.Circle({200, 200}, 120);
        b.Circle({200, 200}, 60);
    } else if (name == "square") {
        b.Rect(100, 100, 200, 200);
    } else {
        return false;
    }
    return true;
}

// The coverage of a raster (in document pixels) at document pixel (x, y), 0 outside spans.
inline int CoverageAt(const ComponentRaster* r, int x, int y) {
    if (!r || y < r->top || y >= r->top + r->height) return 0;
    for (Span* s = r->rows[y - r->top]; s; s = NextSpan(s))
        if (x >= r->left + s->start && x < r->left + s->end)
            return PixelRecord(s, x - r->left - s->start)[kCoverageByte];
    return 0;
}

// Walks every span pixel of a raster: f(document x, document y, coverage).
template <class F>
void ForEachPixel(const ComponentRaster* r, F f) {
    if (!r) return;
    for (int y = 0; y < r->height; ++y)
        for (Span* s = r->rows[y]; s; s = NextSpan(s))
            for (int i = 0; i < s->end - s->start; ++i)
                f(r->left + s->start + i, r->top + y, int(PixelRecord(s, i)[kCoverageByte]));
}

// What the start flow's release of the geometry does for these stages: rasters, span, edge and
// vertex pools, and both outline lists.
inline void ReleaseGeometry() {
    ReleaseSessionRasters();
    EmptyPool(gScanEdgePool);
    DropAllKeptBevelEdges();
    EmptyPool(gFaceEdgePool);
    ReleaseOutlineList(&gSession->setA);
    ReleaseOutlineList(&gSession->setB);
    EmptyPool(gOutlineVertexPool);
    EmptyPool(gInnerOutlineVertexPool);
    EmptyPool(gOuterOutlineVertexPool);
}

}  // namespace bevelshapes
