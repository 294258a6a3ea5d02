// The three workloads of the stage benchmarks and of the side-by-side comparison with other
// libraries. Each is one path given as SVG path data with absolute M, L, C and Z only, so the
// module (through the host's SVG reader) and every peer program read exactly the same curves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace workloads {

struct Workload {
    std::string name;  // W1, W2, W3, S1, S2
    int width = 0, height = 0;
    int colorPlanes = 3;  // RGB documents
    std::string d;        // SVG path data
};

// A self-crossing five-point star of radius 400 in a 1000 × 1000 document.
Workload Star();
// "Quillbend" over "8@%" in DejaVu Sans Bold at 700 px per em, in a 4000 × 3000 document
// (outlines from bench/w2_glyphs.svg).
Workload Text();
// A closed random walk of `vertices` vertices plus 50 overlapping circles in a 2000 × 2000
// document; fixed by its seed, so every run and every peer sees the same path. A walk of more
// than 65 535 vertices (a subpath's most knots) is cut into closed pieces of equal length.
Workload Walk(int vertices = 10000);
// 34 000 separate 7-px squares on a 10-px grid in a 2000 × 1700 document (S1).
Workload Tiles();
// 8 000 overlapping squares of 3 to 9 px at random places in a 2000 × 2000 document (S2).
Workload Confetti();
// By name: W1, W2, W3, W3-N for a walk of N vertices, S1 or S2; empty name when unknown.
Workload ByName(const std::string& name);

// A standalone SVG document with the path filled even-odd.
std::string PlainSvg(const Workload& w);
// The same path with a standard SVG bevel: the source alpha blurred, lit by
// feSpecularLighting, the highlight kept inside the shape and added onto the filled path.
std::string BevelSvg(const Workload& w);
// The host's path records for the document, as the command line would hand them over.
std::vector<uint8_t> Records(const Workload& w);

// Crossings between edges of the walk's polygons that don't share a vertex (brute force).
long CountWalkCrossings(const Workload& w);

}  // namespace workloads
