// qb_outlines: shows what outline resolution makes of a path. Reads raw 26-byte host path
// records from a file (or builds a named test shape), runs import and resolution in an
// in-process test host, and writes set A and set B side by side as SVG: the even-odd area,
// each outline with arrows along its direction, its start, corner classes, and the vertices
// where outlines meet.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "geometry/outline.h"
#include "support/path_shapes.h"
#include "support/test_host.h"

namespace {

// Returns 2, the exit code for a bad command line; an unknown shape name gives the same code.
int Usage() {
    std::fprintf(stderr,
                 "usage: qb_outlines --shape NAME [-o out.svg|out.mvg]\n"
                 "       qb_outlines --records FILE --size WIDTHxHEIGHT [-o out.svg|out.mvg]\n"
                 "       qb_outlines --list\n"
                 "An .mvg file is ImageMagick's vector format: convert mvg:out.mvg out.png\n");
    return 2;
}

// The few drawing operations of the view, written as SVG or as ImageMagick's MVG.
class Canvas {
public:
    // The canvas borrows the open file and never closes it; main does that after End. The format
    // is fixed here, and each drawing method branches on it.
    Canvas(FILE* f, bool mvg) : f_(f), mvg_(mvg) {}
    void Begin(int w, int h) {
        if (mvg_)
            std::fprintf(f_, "viewbox 0 0 %d %d\nfill white\nrectangle 0,0 %d,%d\n", w, h, w, h);
        else
            std::fprintf(f_, "<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d'>\n"
                             "<rect width='100%%' height='100%%' fill='white'/>\n", w, h);
    }
    // MVG is a plain list of commands and needs no closing line.
    void End() {
        if (!mvg_) std::fprintf(f_, "</svg>\n");
    }
    // Shifts everything drawn until the matching Pop, so a panel can use document coordinates
    // unchanged. Each Push needs its Pop, or the shift carries on into later drawing.
    void Push(double dx) {
        if (mvg_) std::fprintf(f_, "push graphic-context\ntranslate %g,0\n", dx);
        else std::fprintf(f_, "<g transform='translate(%g,0)'>\n", dx);
    }
    void Pop() { std::fprintf(f_, mvg_ ? "pop graphic-context\n" : "</g>\n"); }
    // An empty set yields an empty path string, for which nothing is written. In MVG the fill
    // settings would stay in force for later commands, so here, as in the other shapes, they are
    // enclosed in their own graphic context.
    void Area(const std::string& d, const char* colour) {
        if (d.empty()) return;
        if (mvg_)
            std::fprintf(f_, "push graphic-context\nfill '%s'\nfill-opacity 0.15\nfill-rule evenodd\n"
                             "stroke none\npath '%s'\npop graphic-context\n", colour, d.c_str());
        else
            std::fprintf(f_, "<path fill='%s' fill-opacity='0.15' fill-rule='evenodd' stroke='none' d='%s'/>\n",
                         colour, d.c_str());
    }
    void Line(double x1, double y1, double x2, double y2, const char* colour) {
        if (mvg_)
            std::fprintf(f_, "push graphic-context\nstroke '%s'\nstroke-width 1.5\nfill none\n"
                             "line %g,%g %g,%g\npop graphic-context\n", colour, x1, y1, x2, y2);
        else
            std::fprintf(f_, "<line x1='%g' y1='%g' x2='%g' y2='%g' stroke='%s' stroke-width='1.5'/>\n",
                         x1, y1, x2, y2, colour);
    }
    void Triangle(double ax, double ay, double bx, double by, double cx, double cy, const char* colour) {
        if (mvg_)
            std::fprintf(f_, "push graphic-context\nfill '%s'\nstroke none\npolygon %g,%g %g,%g %g,%g\n"
                             "pop graphic-context\n", colour, ax, ay, bx, by, cx, cy);
        else
            std::fprintf(f_, "<path fill='%s' d='M%g %gL%g %gL%g %gZ'/>\n", colour, ax, ay, bx, by, cx, cy);
    }
    // MVG describes a circle by its centre and a point on its rim, hence x + r, y; SVG takes the
    // radius itself.
    void Circle(double x, double y, double r, const char* fill, const char* stroke) {
        if (mvg_)
            std::fprintf(f_, "push graphic-context\nfill %s\nstroke %s\ncircle %g,%g %g,%g\n"
                             "pop graphic-context\n", fill, stroke, x, y, x + r, y);
        else
            std::fprintf(f_, "<circle cx='%g' cy='%g' r='%g' fill='%s' stroke='%s'/>\n", x, y, r, fill, stroke);
    }
    void Square(double x, double y) {
        if (mvg_)
            std::fprintf(f_, "push graphic-context\nfill black\nstroke none\nrectangle %g,%g %g,%g\n"
                             "pop graphic-context\n", x - 4, y - 4, x + 4, y + 4);
        else
            std::fprintf(f_, "<rect x='%g' y='%g' width='8' height='8' fill='black'/>\n", x - 4, y - 4);
    }
    // The text goes into the markup as it is, so it must not contain < or &. The panel titles and
    // the legend have neither.
    void Text(double x, double y, int size, const std::string& text) {
        // MVG text needs fonts that a build machine may lack; the summary goes to stdout.
        if (!mvg_)
            std::fprintf(f_, "<text x='%g' y='%g' font-family='sans-serif' font-size='%d'>%s</text>\n", x, y,
                         size, text.c_str());
    }

private:
    FILE* f_;
    bool mvg_;
};

// Draws one set in three passes over its outlines: the first joins them into a single path for the
// filled area, the second counts the vertices at each meeting point, the third draws edges and
// marks. The fill goes first so that it lies beneath the lines.
void Panel(Canvas& canvas, const OutlineContour* list, double dx, const char* title, const char* colour) {
    canvas.Push(dx);
    char text[128];
    std::snprintf(text, sizeof text, "%s: %d outline(s)", title, shapes::CountOutlines(list));
    canvas.Text(8, 20, 16, text);
    std::string d;  // the even-odd area of the set
    for (const OutlineContour* oc = list; oc; oc = oc->nextContour) {
        const OutlineVertex* v = oc->firstVertex;
        char step[64];
        // Vertices form a ring, so the walk tests for the first vertex only after a step; a while
        // loop would end before it began. Each outline must therefore have at least one vertex.
        do {
            std::snprintf(step, sizeof step, "%s%g %g", v == oc->firstVertex ? "M" : "L", v->x, v->y);
            d += step;
            v = v->next;
        } while (v != oc->firstVertex);
        // All outlines share one path string, which lets the even-odd rule cut holes where one
        // lies inside another.
        d += "Z";
    }
    canvas.Area(d, colour);
    // Vertices with the same pair of links count as one meeting point. The whole set is counted
    // before any mark is drawn, as otherwise the first vertex of a pair would still see a count of
    // 1 and get no ring.
    std::map<std::pair<intptr_t, intptr_t>, int> uses;
    for (const OutlineContour* oc = list; oc; oc = oc->nextContour) {
        const OutlineVertex* v = oc->firstVertex;
        do {
            ++uses[{v->firstLink, v->secondLink}];
            v = v->next;
        } while (v != oc->firstVertex);
    }
    for (const OutlineContour* oc = list; oc; oc = oc->nextContour) {
        const OutlineVertex* v = oc->firstVertex;
        // Thins the arrows on long outlines to about a dozen: with 100 vertices every 8th edge is
        // a candidate, with 24 or fewer each one is.
        int n = shapes::CountVertices(oc), i = 0, every = n > 24 ? n / 12 : 1;
        do {
            const OutlineVertex* w = v->next;
            canvas.Line(v->x, v->y, w->x, w->y, colour);
            double ex = w->x - v->x, ey = w->y - v->y, len = std::sqrt(ex * ex + ey * ey);
            // The length test keeps arrows off edges too short to hold them, and also keeps a zero
            // length out of the divisions below.
            if (i % every == 0 && len > 6) {  // an arrow head at the middle of the edge
                double ux = ex / len, uy = ey / len, mx = v->x + ex / 2, my = v->y + ey / 2;
                // The tip lies 6 ahead of the middle, the two base corners 4 behind it and 4 to
                // either side. For an edge pointing right that is (mx + 6, my), (mx - 4, my + 4)
                // and (mx - 4, my - 4).
                canvas.Triangle(mx + 6 * ux, my + 6 * uy, mx - 4 * ux - 4 * uy, my - 4 * uy + 4 * ux,
                                mx - 4 * ux + 4 * uy, my - 4 * uy - 4 * ux, colour);
            }
            if (uses[{v->firstLink, v->secondLink}] > 1)  // outlines meet (or one touches itself)
                canvas.Circle(v->x, v->y, 6, "none", "black");
            if (!(v->flags & kOutlineSmooth)) {  // corners by class
                // Straight-through is tested first, so it wins over the turn direction; a corner
                // with neither flag is anticlockwise.
                const char* c = (v->flags & kStraightThrough) ? "gray"
                                : (v->flags & kTurnsClockwise) ? "orange" : "green";
                canvas.Circle(v->x, v->y, 3, c, "none");
            }
            v = w;
            ++i;
        } while (v != oc->firstVertex);
        // Drawn after the outline's other marks, so it covers the dot of radius 3 at the start. A
        // meeting ring of radius 6 stays visible, since the square's corners reach only about 5.7
        // from its centre.
        canvas.Square(oc->firstVertex->x, oc->firstVertex->y);
    }
    canvas.Pop();
}

}  // namespace

int main(int argc, char** argv) {
    std::string shape, recordsFile, output = "outlines.svg";
    int width = 400, height = 400;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--list") {
            for (const std::string& n : shapes::ShapeNames()) std::printf("%s\n", n.c_str());
            return 0;
        } else if (a == "--shape" && i + 1 < argc) {
            shape = argv[++i];
        } else if (a == "--records" && i + 1 < argc) {
            recordsFile = argv[++i];
        } else if (a == "--size" && i + 1 < argc) {
            // Width and height must lie in 1 to 65535, the range of a 16-bit document size.
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 ||
                height <= 0 || width > 65535 || height > 65535)
                return Usage();
        } else if (a == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else {
            return Usage();
        }
    }
    // True when both or neither of the two sources were named; exactly one is needed.
    if (shape.empty() == recordsFile.empty()) return Usage();
    // This shape sets its own width, even over a --size given by the user; the height is kept.
    if (!shape.empty() && shape == "text") width = 620;
    shapes::PathBuilder path(width, height);
    if (!shape.empty()) {
        if (!shapes::BuildShape(shape, &path)) {
            std::fprintf(stderr, "unknown shape %s (try --list)\n", shape.c_str());
            return 2;
        }
    } else {
        std::ifstream in(recordsFile, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", recordsFile.c_str());
            return 1;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        // Only whole records are read: a file of 60 bytes gives two, at 0 and 26, and the last 8
        // bytes are ignored.
        for (size_t at = 0; at + 26 <= bytes.size(); at += 26) {
            int32_t v[6];
            for (int k = 0; k < 6; ++k) {
                const uint8_t* b = &bytes[at + 2 + 4 * k];
                // A record is a 16-bit selector followed by six 32-bit numbers, 2 + 6 x 4 = 26
                // bytes, high byte first. Assembling them by shifts makes the result independent
                // of the machine's byte order, and the unsigned casts keep a high top byte from
                // shifting into a sign bit.
                v[k] = int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
            }
            path.Record(int16_t(bytes[at] << 8 | bytes[at + 1]), v);
        }
    }
    TestHost host;
    shapes::Resolved r = shapes::ImportAndResolve(path);
    int16_t result = host.result();
    FILE* f = std::fopen(output.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", output.c_str());
        return 1;
    }
    // The match is case-sensitive, and any other ending gives SVG, as does a name that is nothing
    // but ".mvg".
    bool mvg = output.size() > 4 && output.compare(output.size() - 4, 4, ".mvg") == 0;
    Canvas canvas(f, mvg);
    // Two panels with a gap of 20 between them: for a width of 400 the picture is 820 wide, the
    // divider stands at 410 and set B starts at 420.
    canvas.Begin(2 * width + 20, height);
    Panel(canvas, r.setA, 0, "set A", "#c0392b");
    canvas.Line(width + 10, 0, width + 10, height, "#999999");
    Panel(canvas, r.setB, width + 20, "set B", "#2060c0");
    char legend[256];
    std::snprintf(legend, sizeof legend,
                  "result %d; area A %.1f, B %.1f; orange: clockwise corner, green: anticlockwise, "
                  "gray: straight, ring: outlines meet, square: start", result,
                  shapes::TotalSignedArea(r.setA), shapes::TotalSignedArea(r.setB));
    // Written outside both panels, so its position is not shifted. An MVG file gets no legend, and
    // the line printed below gives the result and areas instead.
    canvas.Text(8, height - 8, 12, legend);
    canvas.End();
    std::fclose(f);
    std::printf("%s: result %d, set A %d outline(s) area %.2f, set B %d outline(s) area %.2f\n",
                output.c_str(), result, shapes::CountOutlines(r.setA), shapes::TotalSignedArea(r.setA),
                shapes::CountOutlines(r.setB), shapes::TotalSignedArea(r.setB));
    // Both sets are read up to the summary above, so they can be released only now.
    shapes::ReleaseResolved(&r);
    // The picture is written even when the host reports an error, so an exit code of 1 does not
    // mean that there is no output file.
    return result == 0 ? 0 : 1;
}
