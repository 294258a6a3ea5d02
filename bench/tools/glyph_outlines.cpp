// Writes the outlines of two lines of text, set in one font at a given size, as the path data
// of a single SVG path (absolute M, L, C and Z only, so that every reader of the benchmark's
// workloads needs only those four). TrueType's quadratic segments are raised to cubics.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Pen {
    std::string d;
    double scale = 1, originX = 0, baseline = 0;
    double lastX = 0, lastY = 0;  // in font units, for raising conics
    bool open = false;

    double X(double u) const { return originX + u * scale; }
    double Y(double u) const { return baseline - u * scale; }
    void Point(double x, double y) {
        char buf[64];
        snprintf(buf, sizeof buf, " %.2f %.2f", X(x), Y(y));
        d += buf;
    }
};

int MoveTo(const FT_Vector* to, void* user) {
    auto* p = static_cast<Pen*>(user);
    if (p->open) p->d += " Z";
    p->d += " M";
    p->Point(to->x, to->y);
    p->lastX = to->x, p->lastY = to->y;
    p->open = true;
    return 0;
}
int LineTo(const FT_Vector* to, void* user) {
    auto* p = static_cast<Pen*>(user);
    p->d += " L";
    p->Point(to->x, to->y);
    p->lastX = to->x, p->lastY = to->y;
    return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* p = static_cast<Pen*>(user);
    p->d += " C";
    p->Point(c1->x, c1->y);
    p->Point(c2->x, c2->y);
    p->Point(to->x, to->y);
    p->lastX = to->x, p->lastY = to->y;
    return 0;
}
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
    auto* p = static_cast<Pen*>(user);
    // The same curve as a cubic: control points two thirds of the way to the conic's one.
    FT_Vector c1{FT_Pos(p->lastX + 2.0 * (c->x - p->lastX) / 3.0), FT_Pos(p->lastY + 2.0 * (c->y - p->lastY) / 3.0)};
    FT_Vector c2{FT_Pos(to->x + 2.0 * (c->x - to->x) / 3.0), FT_Pos(to->y + 2.0 * (c->y - to->y) / 3.0)};
    return CubicTo(&c1, &c2, to, user);
}

// The advance of a line in font units, with the font's pair kerning.
double LineAdvance(FT_Face face, const char* text) {
    double w = 0;
    FT_UInt previous = 0;
    for (const char* c = text; *c; ++c) {
        FT_UInt g = FT_Get_Char_Index(face, FT_ULong(*c));
        if (previous) {
            FT_Vector k;
            FT_Get_Kerning(face, previous, g, FT_KERNING_UNSCALED, &k);
            w += k.x;
        }
        FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE);
        w += face->glyph->advance.x;
        previous = g;
    }
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        fprintf(stderr, "usage: glyph_outlines FONT PX_PER_EM WIDTH HEIGHT BASELINE_GAP LINE1 LINE2\n");
        return 2;
    }
    const double em = atof(argv[2]);
    const int width = atoi(argv[3]), height = atoi(argv[4]);
    const double gap = atof(argv[5]);
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face)) {
        fprintf(stderr, "glyph_outlines: cannot open %s\n", argv[1]);
        return 1;
    }
    Pen pen;
    pen.scale = em / face->units_per_EM;
    const char* lines[2] = {argv[6], argv[7]};
    // Both lines centred; the block of two baselines centred on the page's middle, shifted by
    // the ascender and descender so that the ink, not the baselines, sits in the middle.
    const double ascent = face->ascender * pen.scale, descent = -face->descender * pen.scale;
    const double top = (height - (ascent + gap + descent)) / 2 + ascent;
    FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
    for (int line = 0; line < 2; ++line) {
        pen.baseline = top + line * gap;
        double x = (width - LineAdvance(face, lines[line]) * pen.scale) / 2;
        FT_UInt previous = 0;
        for (const char* c = lines[line]; *c; ++c) {
            FT_UInt g = FT_Get_Char_Index(face, FT_ULong(*c));
            if (previous) {
                FT_Vector k;
                FT_Get_Kerning(face, previous, g, FT_KERNING_UNSCALED, &k);
                x += k.x * pen.scale;
            }
            if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE)) return 1;
            pen.originX = x;
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &pen);
            if (pen.open) pen.d += " Z";
            pen.open = false;
            x += face->glyph->advance.x * pen.scale;
            previous = g;
        }
    }
    printf("<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d'>\n", width, height);
    printf("<!-- %s, %s and %s at %g px per em -->\n", face->family_name, lines[0], lines[1], em);
    printf("<path fill-rule='evenodd' d='%s'/>\n</svg>\n", pen.d.c_str() + 1);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return 0;
}
