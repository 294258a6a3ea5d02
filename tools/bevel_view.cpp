// qb_bevel_view: shows the coverage of the three components for a path and bevel settings.
// Reads raw 26-byte host path records from a file (or builds a named shape), resolves the
// outlines and builds the rasters in an in-process test host, then writes one colour picture
// (main face grey, inner bevel green, outer bevel red, intensity = coverage) as PPM and one
// binary PGM per component: maxval 32, the coverage of every pixel of the raster's own
// rectangle, with a comment "# origin LEFT TOP" giving that rectangle's top-left corner.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geometry/build_rasters.h"
#include "host/path_import.h"
#include "style/style.h"
#include "support/bevel_shapes.h"
#include "support/test_host.h"

namespace {

// Returns 2, so that main can pass a bad command line on as its exit code; failures after parsing
// exit with 1.
int Usage() {
    std::fprintf(stderr,
                 "usage: qb_bevel_view (--shape NAME | --records FILE --size WIDTHxHEIGHT)\n"
                 "         [--inner N] [--outer N] [--join round|bevel|miter] [--limit N]\n"
                 "         [-o PREFIX]\n"
                 "writes PREFIX.ppm and PREFIX-main.pgm, PREFIX-inner.pgm, PREFIX-outer.pgm\n"
                 "shapes: text, thin, ring, square (512 x 512)\n");
    return 2;
}

bool WritePgm(const std::string& name, const ComponentRaster* r) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return false;
    // A component without a raster still gets its file, with a 0 x 0 header and no pixel rows.
    int w = r ? r->width : 0, h = r ? r->height : 0;
    std::fprintf(f, "P5\n# origin %d %d\n%d %d\n32\n", r ? r->left : 0, r ? r->top : 0, w, h);
    std::vector<uint8_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        std::fill(row.begin(), row.end(), 0);
        // Spans lie within the raster's width; the row is not written beyond it whatever
        // they say.
        for (Span* s = r->rows[y]; s; s = NextSpan(s))
            for (int x = s->start; x < s->end && x < w; ++x)
                row[size_t(x)] = PixelRecord(s, x - s->start)[kCoverageByte];
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

bool WritePpm(const std::string& name, int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3, 0);
    // Adds a component's colour, scaled by coverage out of 32, to what is already there, so
    // components sharing an edge pixel blend. With main and inner at 16 each, the pixel gets 80,
    // 80 + 110 = 190 and 80. Sums are limited to 255 before they are narrowed to a byte.
    auto paint = [&](const ComponentRaster* r, int red, int green, int blue) {
        bevelshapes::ForEachPixel(r, [&](int x, int y, int c) {
            // Clips to the picture, whose size is the document's and not the raster's.
            if (x < 0 || y < 0 || x >= width || y >= height) return;
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(std::min(255, p[0] + red * c / 32));
            p[1] = uint8_t(std::min(255, p[1] + green * c / 32));
            p[2] = uint8_t(std::min(255, p[2] + blue * c / 32));
        });
    };
    paint(gSession->mainRaster, 160, 160, 160);
    paint(gSession->innerRaster, 0, 220, 0);
    paint(gSession->outerRaster, 230, 0, 0);
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    std::fwrite(rgb.data(), 1, rgb.size(), f);
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string shape, records, prefix = "bevel";
    int width = 512, height = 512;
    int inner = 10, outer = 10, limit = 10;
    // 0 is round, 0x100 bevel and 0x200 miter; 0xFFFF below only marks an unknown name and never
    // reaches the style record.
    uint16_t join = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the following argument and moves i past it. At the end of the line it yields "",
        // which --size and --join reject and the numeric options read as 0.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--shape") shape = next();
        else if (a == "--records") records = next();
        else if (a == "--size") {
            if (std::sscanf(next(), "%dx%d", &width, &height) != 2) return Usage();
        } else if (a == "--inner") inner = std::atoi(next());
        else if (a == "--outer") outer = std::atoi(next());
        else if (a == "--limit") limit = std::atoi(next());
        else if (a == "--join") {
            std::string j = next();
            join = j == "bevel" ? 0x100 : j == "miter" ? 0x200 : j == "round" ? 0 : 0xFFFF;
            if (join == 0xFFFF) return Usage();
        } else if (a == "-o") prefix = next();
        else return Usage();
    }
    // Equal emptiness means that neither or both sources were given; exactly one is required.
    if (shape.empty() == records.empty() || width <= 0 || height <= 0) return Usage();

    // The host must exist before the style record, which is allocated through the host's handle
    // procs.
    TestHost host;
    if (!EnsureStyleRecord()) return 1;
    Style()->bevels[kBevelInner] = BevelRecord{uint16_t(inner), 100, join, uint16_t(limit)};
    Style()->bevels[kBevelOuter] = BevelRecord{uint16_t(outer), 100, join, uint16_t(limit)};
    bool resolved;
    if (!shape.empty()) {
        bevelshapes::ShapeBuilder b(width, height);
        if (!bevelshapes::BuildShape(shape, b)) return Usage();
        resolved = b.Resolve();
    } else {
        std::ifstream in(records, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", records.c_str());
            return 1;
        }
        // ReadPath is given only a path index, so the document size and the file's bytes are put
        // into the session and the host beforehand.
        gSession->documentWidth = uint16_t(width);
        gSession->documentHeight = uint16_t(height);
        TestHost::Paths().count = 1;
        TestHost::Paths().target = 0;
        TestHost::Paths().contents.assign(std::istreambuf_iterator<char>(in), {});
        SubpathContour* contours = ReadPath(0);
        // A failed import gives null, and && then skips the resolution.
        resolved = contours &&
                   ResolveOutlines(&contours, &gSession->setA, &gSession->setB, width, height);
    }
    // Resolution may succeed and still leave set A empty; with no outline to build from, that also
    // ends here.
    if (!resolved || !gSession->setA) {
        std::fprintf(stderr, "the path gives no outlines (result %d)\n", host.result());
        return 1;
    }
    if (!BuildOuter() || !BuildInner()) {
        std::fprintf(stderr, "building the rasters failed (result %d)\n", host.result());
        return 1;
    }
    // Stops at the first file that fails, so earlier files may already be on disk when the tool
    // reports an error.
    bool ok = WritePpm(prefix + ".ppm", width, height) &&
              WritePgm(prefix + "-main.pgm", gSession->mainRaster) &&
              WritePgm(prefix + "-inner.pgm", gSession->innerRaster) &&
              WritePgm(prefix + "-outer.pgm", gSession->outerRaster);
    // The writers read the rasters through the session, so the geometry is released only after the
    // last of them, whether or not writing succeeded.
    bevelshapes::ReleaseGeometry();
    if (!ok) std::fprintf(stderr, "cannot write %s.*\n", prefix.c_str());
    return ok ? 0 : 1;
}
