/*
 * Builds benchmark shapes as SVG path data and turns them into the forms a run needs. A workload
 * holds a name, a page size and one path string; apart from the text, read from a committed file,
 * the strings are computed here, with fixed seeds where places are random, so repeated runs
 * measure the same geometry. That string then goes either into a complete SVG document, plain or
 * with a lighting filter, or through the host's path reader into path records. The crossing count
 * parses the walk's string again, and so depends on the exact token layout the small writers at
 * the top produce.
 */
#include "workloads.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/path_records.h"
#include "host/svg_path.h"

#ifndef QB_BENCH_DIR
#error QB_BENCH_DIR names the folder of the committed workload files
#endif

namespace workloads {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kMostKnots = 65535;

// The separating space is left out only when the string is empty, so path data starts directly
// with its command. Letter and numbers are separate tokens, which CountWalkCrossings relies on.
void Point(std::string& d, char command, double x, double y) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s%c %.3f %.3f", d.empty() ? "" : " ", command, x, y);
    d += buf;
}

void Curve(std::string& d, double x1, double y1, double x2, double y2, double x, double y) {
    char buf[128];
    snprintf(buf, sizeof buf, " C %.3f %.3f %.3f %.3f %.3f %.3f", x1, y1, x2, y2, x, y);
    d += buf;
}

// Four cubic quarter arcs, the usual circle approximation.
void Circle(std::string& d, double cx, double cy, double r) {
    // The handle length for a quarter arc, 4/3 * (sqrt(2) - 1) of the radius: 55.23 for a radius
    // of 100.
    const double k = 0.5522847498 * r;
    Point(d, 'M', cx + r, cy);
    Curve(d, cx + r, cy + k, cx + k, cy + r, cx, cy + r);
    Curve(d, cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    Curve(d, cx - r, cy - k, cx - k, cy - r, cx, cy - r);
    Curve(d, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    d += " Z";
}

// A small fixed generator (not the standard library's distributions, whose output differs
// between implementations).
struct Random {
    uint64_t state;
    double Next() {  // [0, 1)
        // Unsigned overflow wraps, which gives the generator its modulus of 2^64.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits fit a double exactly, and dividing by 2^53 keeps the result below 1.
        return double(state >> 11) * (1.0 / 9007199254740992.0);
    }
};

// The start point is stored before the first step and each step draws one number, so a shorter
// walk is a prefix of a longer one.
std::vector<std::pair<double, double>> WalkPoints(int vertices) {
    Random rng{20240611};
    std::vector<std::pair<double, double>> p;
    double x = 1000, y = 1000;
    const double lo = 60, hi = 1940, step = 14;
    for (int i = 0; i < vertices; ++i) {
        p.push_back({x, y});
        const double a = rng.Next() * 2 * kPi;
        x += step * std::cos(a);
        y += step * std::sin(a);
        // Reflected at the margins so that the walk stays well inside the document.
        if (x < lo) x = 2 * lo - x;
        // One reflection is enough because a step is at most 14: 1945 becomes 1935.
        if (x > hi) x = 2 * hi - x;
        if (y < lo) y = 2 * lo - y;
        if (y > hi) y = 2 * hi - y;
    }
    return p;
}

std::string Svg(const Workload& w, const std::string& defs, const std::string& pathAttributes) {
    std::ostringstream s;
    s << "<svg xmlns='http://www.w3.org/2000/svg' width='" << w.width << "' height='" << w.height
      << "'>\n" << defs << "<path fill-rule='evenodd' " << pathAttributes << " d='" << w.d << "'/>\n</svg>\n";
    return s.str();
}

}  // namespace

Workload Star() {
    Workload w{"W1", 1000, 1000, 3, ""};
    for (int k = 0; k < 5; ++k) {
        // Starts at the top, (500, 100), and steps 144 degrees, passing over one corner each time.
        // The edges therefore cross, and the even-odd rule leaves the central pentagon unfilled.
        const double a = (-90 + 144 * k) * kPi / 180;
        Point(w.d, k ? 'L' : 'M', 500 + 400 * std::cos(a), 500 + 400 * std::sin(a));
    }
    w.d += " Z";
    return w;
}

Workload Text() {
    Workload w{"W2", 4000, 3000, 3, ""};
    std::ifstream in(QB_BENCH_DIR "/w2_glyphs.svg");
    std::stringstream all;
    all << in.rdbuf();
    const std::string svg = all.str();
    // The leading space keeps an attribute such as id=' from matching. If the file or the
    // attribute is absent, both positions are npos and the path stays empty.
    const size_t start = svg.find(" d='");
    const size_t end = start == std::string::npos ? start : svg.find('\'', start + 4);
    if (end != std::string::npos) w.d = svg.substr(start + 4, end - start - 4);
    return w;
}

Workload Walk(int vertices) {
    Workload w{vertices == 10000 ? "W3" : "W3-" + std::to_string(vertices), 2000, 2000, 3, ""};
    const auto p = WalkPoints(vertices);
    // A subpath's length record counts its knots in 16 bits: a longer walk is cut into closed
    // pieces of equal length, one after the other.
    const size_t pieces = (p.size() + kMostKnots - 1) / kMostKnots, length = (p.size() + pieces - 1) / pieces;
    // With 70 000 vertices there are 2 pieces of 35 000: moves at 0 and 35 000, closes after 34
    // 999 and 69 999. The second test closes a last piece that comes out shorter.
    for (size_t i = 0; i < p.size(); ++i) {
        Point(w.d, i % length ? 'L' : 'M', p[i].first, p[i].second);
        if (i % length == length - 1 || i + 1 == p.size()) w.d += " Z";
    }
    // A generator of its own keeps the circles the same whatever the walk's length.
    Random rng{77};
    for (int i = 0; i < 50; ++i) {
        const double cx = 300 + 1400 * rng.Next(), cy = 300 + 1400 * rng.Next();
        // Radii run from 60 to 250 and centres from 300 to 1700, so the circles stay between 50
        // and 1950 on the page.
        Circle(w.d, cx, cy, 60 + 190 * rng.Next());
    }
    return w;
}

void Square(std::string& d, double x, double y, double side) {
    Point(d, 'M', x, y);
    Point(d, 'L', x + side, y);
    Point(d, 'L', x + side, y + side);
    Point(d, 'L', x, y + side);
    d += " Z";
}

Workload Tiles() {
    // 34 000 squares of 7 px on a 10 px grid, 200 columns by 170 rows: a pattern fill's worth
    // of separate subpaths (about 1 MB of path data), none touching another.
    Workload w{"S1", 2000, 1700, 3, ""};
    // The last column ends at 1998.5 and the last row at 1698.5, just inside the page.
    for (int row = 0; row < 170; ++row)
        for (int column = 0; column < 200; ++column) Square(w.d, 1.5 + 10 * column, 1.5 + 10 * row, 7);
    return w;
}

Workload Confetti() {
    // 8 000 squares of 3 to 9 px at random places, overlapping each other.
    Workload w{"S2", 2000, 2000, 3, ""};
    Random rng{8000};
    for (int i = 0; i < 8000; ++i) {
        // The order of the draws (x, y, then side) is part of the workload; changing it gives
        // another picture.
        const double x = 20 + 1950 * rng.Next(), y = 20 + 1950 * rng.Next();
        Square(w.d, x, y, 3 + 6 * rng.Next());
    }
    return w;
}

Workload ByName(const std::string& name) {
    if (name == "W1") return Star();
    if (name == "S1") return Tiles();
    if (name == "S2") return Confetti();
    if (name == "W2") return Text();
    if (name == "W3") return Walk();
    // "W3-500" gives a walk of 500 vertices, matching the name Walk makes; std::stoi throws if no
    // number follows the dash.
    if (name.rfind("W3-", 0) == 0) return Walk(std::stoi(name.substr(3)));
    return {};
}

std::string PlainSvg(const Workload& w) { return Svg(w, "", "fill='#c8a040'"); }

// The highlight is first clipped to the shape's alpha; the last composite, with k2 and k3 at 1 and
// the others at 0, then adds it to the fill.
std::string BevelSvg(const Workload& w) {
    // The lighting example filter from the SVG standard, scaled to a 20-pixel bevel.
    const std::string defs =
        "<defs><filter id='bevel' filterUnits='userSpaceOnUse' x='0' y='0' width='" + std::to_string(w.width) +
        "' height='" + std::to_string(w.height) +
        "'>\n"
        "<feGaussianBlur in='SourceAlpha' stdDeviation='8' result='blur'/>\n"
        "<feSpecularLighting in='blur' surfaceScale='5' specularConstant='0.75' specularExponent='20' "
        "lighting-color='#bbbbbb' result='specOut'><fePointLight x='-5000' y='-10000' z='20000'/>"
        "</feSpecularLighting>\n"
        "<feComposite in='specOut' in2='SourceAlpha' operator='in' result='specOut'/>\n"
        "<feComposite in='SourceGraphic' in2='specOut' operator='arithmetic' k1='0' k2='1' k3='1' k4='0'/>\n"
        "</filter></defs>\n";
    return Svg(w, defs, "fill='#c8a040' filter='url(#bevel)'");
}

std::vector<uint8_t> Records(const Workload& w) {
    std::vector<qbhost::SvgSubpath> subpaths;
    size_t errorOffset = 0;
    std::string message;
    // Path data that can't be read gives an empty vector; the error's offset and message are
    // dropped.
    if (!qbhost::ReadPathData(w.d.data(), w.d.size(), &subpaths, &errorOffset, &message)) return {};
    qbhost::SvgPathSet set;
    set.viewWidth = w.width;
    set.viewHeight = w.height;
    return qbhost::PathRecords(subpaths, set, w.width, w.height);
}

// Tests each pair of edges once, so time grows with the square of the vertex count: about 50
// million pairs for 10 000 vertices.
long CountWalkCrossings(const Workload& w) {
    // The walk is the subpaths before the first circle (the first curve): read back their
    // vertices from the path data, each piece a closed polygon.
    std::vector<double> v;
    std::vector<std::pair<size_t, size_t>> edges;  // vertex indices
    std::istringstream in(w.d.substr(0, w.d.find('C')));
    size_t first = 0;
    // Joins the vertices from first onwards into a polygon. The closing edge needs at least three
    // vertices, since with two it would repeat the only edge.
    auto close = [&] {
        const size_t n = v.size() / 2;
        for (size_t i = first; i + 1 < n; ++i) edges.push_back({i, i + 1});
        if (n > first + 2) edges.push_back({n - 1, first});
        first = n;
    };
    for (std::string token; in >> token;) {
        if (token == "Z") close();
        else if (token == "M") v.resize(2 * first);  // a circle's move, or the walk's next piece
        else if (token != "L") v.push_back(std::stod(token));
    }
    // Positive or negative according to the side of the line from a to b on which c lies, zero
    // when it is on the line.
    auto cross = [&](size_t a, size_t b, size_t c) {
        return (v[2 * b] - v[2 * a]) * (v[2 * c + 1] - v[2 * a + 1]) - (v[2 * b + 1] - v[2 * a + 1]) * (v[2 * c] - v[2 * a]);
    };
    long count = 0;
    for (size_t i = 0; i < edges.size(); ++i) {
        const auto [a, b] = edges[i];
        for (size_t j = i + 1; j < edges.size(); ++j) {
            const auto [c, d] = edges[j];
            // Edges sharing a vertex index meet there without crossing.
            if (a == c || a == d || b == c || b == d) continue;
            // Each edge must have its ends on different sides of the other: (0,0)-(2,2) and
            // (0,2)-(2,0) give 4 and -4, then -4 and 4, and count.
            if ((cross(a, b, c) > 0) != (cross(a, b, d) > 0) && (cross(c, d, a) > 0) != (cross(c, d, b) > 0)) ++count;
        }
    }
    return count;
}

}  // namespace workloads
