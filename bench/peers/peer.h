// What the peer programs share: reading a workload's SVG file (its size and the path data of
// its one path, absolute M, L, C and Z only), flattening for the polygon libraries, and a
// timing loop that prints the median of its runs in milliseconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace peer {

struct Point {
    double x, y;
};

// One segment: a line to p[2] (p[0], p[1] unused) or a cubic through p[0], p[1] to p[2].
struct Segment {
    bool curve;
    Point p[3];
};

struct Subpath {
    Point start;
    std::vector<Segment> segments;
};

struct Workload {
    std::string svg;  // the whole file
    int width = 0, height = 0;
    std::vector<Subpath> path;
};

inline std::string Attribute(const std::string& svg, const std::string& name) {
    const size_t at = svg.find(" " + name + "='");
    if (at == std::string::npos) return {};
    const size_t from = at + name.size() + 3;
    return svg.substr(from, svg.find('\'', from) - from);
}

inline Workload Read(const char* file) {
    Workload w;
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    w.svg = all.str();
    w.width = atoi(Attribute(w.svg, "width").c_str());
    w.height = atoi(Attribute(w.svg, "height").c_str());
    std::istringstream d(Attribute(w.svg, " d").empty() ? Attribute(w.svg, "d") : Attribute(w.svg, " d"));
    std::string command;
    auto point = [&d]() {
        Point p{};
        d >> p.x >> p.y;
        return p;
    };
    while (d >> command) {
        if (command == "M") w.path.push_back(Subpath{point(), {}});
        else if (command == "L") w.path.back().segments.push_back(Segment{false, {{}, {}, point()}});
        else if (command == "C") {
            Segment s{true, {}};
            for (Point& p : s.p) p = point();
            w.path.back().segments.push_back(s);
        }
    }
    if (w.width <= 0 || w.height <= 0 || w.path.empty()) {
        fprintf(stderr, "%s: not a workload file\n", file);
        exit(2);
    }
    return w;
}

// Polygons of the path in units of 1/scale pixel, each cubic cut into pieces of at most
// `tolerance` pixels' deviation (the usual bound from the control polygon's second differences).
inline std::vector<std::vector<Point>> Flatten(const Workload& w, double tolerance) {
    std::vector<std::vector<Point>> out;
    for (const Subpath& s : w.path) {
        std::vector<Point> poly{s.start};
        Point at = s.start;
        for (const Segment& g : s.segments) {
            if (g.curve) {
                const double ddx = std::max(std::fabs(at.x - 2 * g.p[0].x + g.p[1].x), std::fabs(g.p[0].x - 2 * g.p[1].x + g.p[2].x));
                const double ddy = std::max(std::fabs(at.y - 2 * g.p[0].y + g.p[1].y), std::fabs(g.p[0].y - 2 * g.p[1].y + g.p[2].y));
                const int n = std::max(1, int(std::ceil(std::sqrt(0.75 * std::hypot(ddx, ddy) / tolerance))));
                for (int i = 1; i <= n; ++i) {
                    const double t = double(i) / n, u = 1 - t;
                    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
                    poly.push_back({a * at.x + b * g.p[0].x + c * g.p[1].x + e * g.p[2].x,
                                    a * at.y + b * g.p[0].y + c * g.p[1].y + e * g.p[2].y});
                }
            } else {
                poly.push_back(g.p[2]);
            }
            at = g.p[2];
        }
        out.push_back(poly);
    }
    return out;
}

// Runs fn at least three times and for at least minSeconds; prints and returns the median.
inline double Median(const char* label, const std::function<void()>& fn, double minSeconds = 0.5) {
    using clock = std::chrono::steady_clock;
    fn();  // warm-up
    std::vector<double> ms;
    const auto start = clock::now();
    while (ms.size() < 3 || std::chrono::duration<double>(clock::now() - start).count() < minSeconds) {
        const auto t0 = clock::now();
        fn();
        ms.push_back(std::chrono::duration<double, std::milli>(clock::now() - t0).count());
        if (ms.size() >= 1000) break;
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    printf("%s median_ms=%.4f runs=%zu\n", label, median, ms.size());
    return median;
}

}  // namespace peer
