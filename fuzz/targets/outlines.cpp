// Resolution, offsetting and the rasters of arbitrary contours. The input is a compact list
// of knots that becomes host path records (so the contours are what the import would give),
// then the whole geometry of a run follows: resolution into sets A and B, the outer bevel
// from set A, the inner bevel and the main face from set B. It must end on every input; the
// run script gives libFuzzer a timeout for that.
//
// Layout: width and height (16 bits each, little-endian), outer and inner bevel size, join
// bits (outer 0-1, inner 2-3), miter limit / 10; then knots of one op byte and two 16-bit
// coordinates (x, y), a curve knot followed by its two handles (before, after). Op bit 0
// starts a new subpath, bits 1-2 pick the grid (coarse grids make crossings and coincident
// edges likely), bit 3 marks a curve knot, bit 4 an open subpath, bit 5 an unlinked knot.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/build_rasters.h"
#include "geometry/contour.h"
#include "geometry/outline.h"
#include "geometry/pools.h"
#include "geometry/raster.h"
#include "geometry/resolve.h"
#include "geometry/scan_edges.h"
#include "host/path_import.h"
#include "module_harness.h"
#include "style/style.h"
#include "support/path_shapes.h"

namespace {

struct Knot {
    int32_t before[2], anchor[2], after[2];  // x, y in 8.24
    bool unlinked;
};
struct Subpath {
    std::vector<Knot> knots;
    bool open = false;
};

struct Input {
    const uint8_t* p;
    size_t n;
    bool Byte(uint8_t* v) {
        if (!n) return false;
        *v = *p++, --n;
        return true;
    }
    bool Coordinate(int shift, int64_t limit, int32_t* v) {
        uint8_t lo, hi;
        if (!Byte(&lo) || !Byte(&hi)) return false;
        int64_t c = int64_t(int16_t(uint16_t(lo | hi << 8))) * (int64_t(1) << shift);
        *v = int32_t(c < -limit ? -limit : c > limit ? limit : c);
        return true;
    }
};

// The largest 8.24 magnitude the import accepts for a side of the document.
int64_t Limit(int dimension) {
    int64_t byPixels = (int64_t(30000) << 24) / dimension;
    return byPixels < 0x0FFFFFFF ? byPixels : 0x0FFFFFFF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const int width = 1 + (data[0] | data[1] << 8) % 4096;
    const int height = 1 + (data[2] | data[3] << 8) % 4096;
    const uint16_t outer = data[4] % (kMaxBevelSize + 1), inner = data[5] % (kMaxBevelSize + 1);
    const uint16_t joins = data[6], miter = uint16_t(data[7] * 10);
    Input in{data + 8, size - 8};
    const int64_t limitX = Limit(width), limitY = Limit(height);

    std::vector<Subpath> subpaths;
    uint8_t op;
    while (in.Byte(&op)) {
        static constexpr int kShifts[4] = {6, 10, 13, 15};
        int shift = kShifts[(op >> 1) & 3];
        Knot k{};
        if (!in.Coordinate(shift, limitX, &k.anchor[0]) || !in.Coordinate(shift, limitY, &k.anchor[1]))
            break;
        k.before[0] = k.after[0] = k.anchor[0];
        k.before[1] = k.after[1] = k.anchor[1];
        if ((op & 8) &&
            !(in.Coordinate(shift, limitX, &k.before[0]) && in.Coordinate(shift, limitY, &k.before[1]) &&
              in.Coordinate(shift, limitX, &k.after[0]) && in.Coordinate(shift, limitY, &k.after[1])))
            break;
        k.unlinked = op & 32;
        if ((op & 1) || subpaths.empty()) {
            subpaths.emplace_back();
            subpaths.back().open = op & 16;
        }
        subpaths.back().knots.push_back(k);
    }
    if (subpaths.empty()) return 0;

    shapes::PathBuilder records(width, height);
    for (const Subpath& sp : subpaths) {
        records.Length(sp.open ? shapes::kOpenLength : shapes::kClosedLength, uint16_t(sp.knots.size()));
        for (const Knot& k : sp.knots) {
            int16_t type = int16_t((sp.open ? shapes::kOpenLinked : shapes::kClosedLinked) + (k.unlinked ? 1 : 0));
            records.Knot(type, k.before[1], k.before[0], k.anchor[1], k.anchor[0], k.after[1], k.after[0]);
        }
    }

    // Rasters of a path that spans the import's whole range would take gigabytes; a smaller
    // budget refuses them sooner, which keeps the sweeps short and the runs many. Most
    // mutated paths reach far beyond their document (the import allows 30000 px), and every
    // raster covers its whole shape: the sweeps over those pixels were most of the time of
    // an input, so the budget holds rasters of a few hundred thousand pixels, no more.
    fuzz::ModuleHarness h(4u << 20);
    Session& s = h.host().session();
    s.documentWidth = uint16_t(width);
    s.documentHeight = uint16_t(height);
    TestHost::Paths().count = 1;
    TestHost::Paths().target = 0;
    TestHost::Paths().contents = records.bytes();
    if (!EnsureStyleRecord()) abort();
    StyleParameters* style = Style();
    style->bevels[kBevelOuter].size = outer;
    style->bevels[kBevelOuter].contourWord = uint16_t((joins & 3) << 8);
    style->bevels[kBevelOuter].miterLimit = miter;
    style->bevels[kBevelInner].size = inner;
    style->bevels[kBevelInner].contourWord = uint16_t((joins >> 2 & 3) << 8);
    style->bevels[kBevelInner].miterLimit = miter;

    SubpathContour* contours = ReadPath(0);
    if (contours && ResolveOutlines(&contours, &s.setA, &s.setB, width, height) && s.setA) {
        if (BuildOuter() && BuildInner()) SetRenderRectFromRasters();
    }
    shapes::ReleaseSessionGeometry();
    h.ExpectNothingLive("outlines");
    return 0;
}
