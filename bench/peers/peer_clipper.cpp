// Clipper (polyclipping 6): the even-odd simplification of a workload's flattened path (the
// peer of import and resolution), and the offset of the simplified polygons outward by 20 and
// inward by 10 pixels with a round, square or miter join (the peer of offsetting both sets).
// Coordinates in 1/256 pixel; curves flattened to 0.1 pixel, arcs to 0.1 pixel.
#include <polyclipping/clipper.hpp>

#include <cstring>

#include "peer.h"

using namespace ClipperLib;

namespace {

constexpr double kScale = 256;

Paths ToPaths(const std::vector<std::vector<peer::Point>>& polygons) {
    Paths paths;
    for (const auto& poly : polygons) {
        Path p;
        for (const peer::Point& q : poly) p.push_back(IntPoint(cInt(std::lround(q.x * kScale)), cInt(std::lround(q.y * kScale))));
        paths.push_back(p);
    }
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fprintf(stderr, "usage: peer_clipper WORKLOAD.svg simplify|offset-round|offset-bevel|offset-miter\n"), 2;
    const peer::Workload w = peer::Read(argv[1]);
    const Paths input = ToPaths(peer::Flatten(w, 0.1));
    const std::string mode = argv[2];
    if (mode == "simplify") {
        peer::Median("clipper_simplify", [&] {
            Paths out;
            SimplifyPolygons(input, out, pftEvenOdd);
        });
        return 0;
    }
    Paths simple;
    SimplifyPolygons(input, simple, pftEvenOdd);
    JoinType join = mode == "offset-round" ? jtRound : mode == "offset-bevel" ? jtSquare : jtMiter;
    if (mode != "offset-round" && mode != "offset-bevel" && mode != "offset-miter") return fprintf(stderr, "unknown mode\n"), 2;
    peer::Median(("clipper_" + mode).c_str(), [&] {
        // The module's miter limit is 100 pixels beyond the offset; Clipper's is a multiple of it.
        Paths outer, inner;
        ClipperOffset a((20.0 + 100) / 20, 0.1 * kScale);
        a.AddPaths(simple, join, etClosedPolygon);
        a.Execute(outer, 20 * kScale);
        ClipperOffset b((10.0 + 100) / 10, 0.1 * kScale);
        b.AddPaths(simple, join, etClosedPolygon);
        b.Execute(inner, -10 * kScale);
    });
    return 0;
}
