// The SVG path reader and the path records made from it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "host/descriptors.h"
#include "host/path_records.h"
#include "host/svg_path.h"

using namespace qbhost;

namespace {

// strlen leaves the terminating zero out, so the reader gets just the literal's characters and a
// position after the last of them means the end of the text.
bool Read(const char* svg, SvgPathSet* set, SvgError* e) {
    return ReadSvgPaths(reinterpret_cast<const uint8_t*>(svg), strlen(svg), set, e);
}

TEST(SvgPaths, MalformedFilesNameThePosition) {
    struct Case {
        const char* svg;
        size_t line, column;
        const char* says;
    };
    // Lines and columns count from 1. In the first case the svg tag fills columns 1 to 5, the path
    // data starts at 15 and the stray x stands at 28. An unclosed quote or comment is reported
    // where it opens (14 and 6), and a text without a path one column past its 11 characters, at
    // 12.
    const Case cases[] = {
        {"<svg><path d=\"M 10 10 L 20 x\"/></svg>", 1, 28, "expected a number"},
        {"<svg>\n<path d=\"L 1 2\"/></svg>", 2, 10, "must start with a move"},
        {"<svg><path d=\"M1 2 K 3\"/></svg>", 1, 20, "unknown path command 'K'"},
        {"<svg><path d=\"M1 2 A 5 5 0 2 0 3 3\"/></svg>", 1, 28, "arc flag"},
        {"<svg><path d=\"M1 2 L 1e999 0\"/></svg>", 1, 22, "out of range"},
        {"<svg><path d=\"M1 2/></svg>", 1, 14, "no closing quote"},
        {"<svg><path id=\"p\"/></svg>", 1, 6, "without a d attribute"},
        {"<svg></svg>", 1, 12, "no <path"},
        {"<path d=\"M0 0\"/>", 1, 1, "no <svg>"},
        {"<svg><!-- <path d=\"M0 0\"/>", 1, 6, "comment is not closed"},
    };
    for (const Case& c : cases) {
        // Fresh objects for each case, so a position or message left by the case before can't
        // satisfy this one.
        SvgPathSet set;
        SvgError e;
        EXPECT_FALSE(Read(c.svg, &set, &e)) << c.svg;
        EXPECT_EQ(e.line, c.line) << c.svg;
        EXPECT_EQ(e.column, c.column) << c.svg << ": " << e.message;
        EXPECT_NE(e.message.find(c.says), std::string::npos) << c.svg << ": " << e.message;
    }
}

TEST(SvgPaths, CommandsBecomeCubicKnots) {
    SvgPathSet set;
    SvgError e;
    // Relative lines with implicit repetition, H/V, a smooth cubic pair, a quadratic, a close.
    ASSERT_TRUE(Read("<svg viewBox='0 0 100 50'><path d='m10,10 10 0h10v10 C 40 20 40 30 30 30 S 20 40 20 30 "
                     "Q 10 30 10 20z'/><path d='M0 0L1 1'/></svg>", &set, &e)) << e.message;
    ASSERT_EQ(set.paths.size(), 2u);
    ASSERT_EQ(set.paths[0].size(), 1u);
    const SvgSubpath& sp = set.paths[0][0];
    EXPECT_TRUE(sp.closed);
    // The knots are (10,10), (20,10), (30,10), (30,20), (30,30), (20,30) and (10,20); z closes the
    // subpath without adding another knot at the start point.
    ASSERT_EQ(sp.knots.size(), 7u);
    EXPECT_EQ(sp.knots[1].x, 20);  // the implicit relative line
    EXPECT_EQ(sp.knots[3].y, 20);  // v10
    const SvgKnot& joint = sp.knots[4];  // where S reflects C's second control point
    EXPECT_EQ(joint.x, 30);
    EXPECT_EQ(joint.y, 30);
    // C ends at (30,30) with its second control at (40,30). Mirrored through the joint that gives
    // (20,30), so both handles lie on one line and the knot counts as smooth.
    EXPECT_EQ(joint.inX, 40);
    EXPECT_EQ(joint.outX, 20);
    EXPECT_TRUE(joint.smooth);
    EXPECT_NEAR(sp.knots[5].outX, 20 - 10.0 * 2 / 3, 1e-12) << "Q's control raised to two thirds";
    // S arrives from the control (20,40) while the raised Q leaves horizontally, so the handles
    // don't line up.
    EXPECT_FALSE(sp.knots[5].smooth);
    EXPECT_FALSE(sp.knots[1].smooth) << "line joints are corners";
    EXPECT_FALSE(set.paths[1][0].closed);
    EXPECT_EQ(set.paths[1][0].knots.size(), 2u);
}

TEST(SvgPaths, ArcsBecomeQuarterCubics) {
    SvgPathSet set;
    SvgError e;
    ASSERT_TRUE(Read("<svg><path d='M 0 10 A 10 10 0 1 1 0 -10 A 10 10 0 1 1 0 10 Z'/></svg>", &set, &e)) << e.message;
    const SvgSubpath& circle = set.paths[0][0];
    // Each half-circle arc is cut into two quarters. The last quarter ends at (0,10), where the
    // first knot already is, and closing must merge the two instead of leaving a fifth knot.
    ASSERT_EQ(circle.knots.size(), 4u);
    for (const SvgKnot& k : circle.knots) {
        EXPECT_NEAR(std::hypot(k.x, k.y), 10, 1e-9);
        // A cubic quarter circle has handles of 4/3 * (sqrt(2) - 1) = 0.5522847 times the radius.
        EXPECT_NEAR(std::hypot(k.outX - k.x, k.outY - k.y), 10 * 0.5522847, 1e-5);
        EXPECT_TRUE(k.smooth);
    }
}

// An arc whose radii are far out of scale with its chord: the centre's arithmetic loses every
// digit and the sweep comes out not a number. It is drawn as a line, as a zero radius is,
// rather than counting its pieces from a NaN.
TEST(SvgPaths, ArcOutOfScaleBecomesALine) {
    // The chord from (4,0) to (160,208) is 260 long, against radii that differ from it or from
    // each other by many powers of ten; the last case has a tiny chord instead.
    for (const char* d : {"M4 0A 27090616 10 0 1 0 160 208", "M4 0A 1e9 1e-9 0 1 0 160 208",
                          "M4 0A 1e-9 1e9 45 0 1 160 208", "M0 0A 1e9 1e9 30 1 1 1e-9 0"}) {
        SvgPathSet set;
        SvgError e;
        const std::string svg = std::string("<svg><path d='") + d + "'/></svg>";
        ASSERT_TRUE(Read(svg.c_str(), &set, &e)) << d << ": " << e.message;
        for (const SvgSubpath& s : set.paths[0])
            for (const SvgKnot& k : s.knots)
                EXPECT_TRUE(std::isfinite(k.x) && std::isfinite(k.y) && std::isfinite(k.inX) &&
                            std::isfinite(k.inY) && std::isfinite(k.outX) && std::isfinite(k.outY))
                    << d;
    }
}

TEST(PathRecords, AreBigEndian824FractionsOfTheViewBox) {
    SvgPathSet set;
    SvgError e;
    ASSERT_TRUE(Read("<svg viewBox='10 20 100 200'><path d='M60 120 L 110 20'/></svg>", &set, &e)) << e.message;
    // The 999 x 999 document size must give way to the viewBox: measured against it, the anchor at
    // x = 60 would not come out as one half.
    std::vector<uint8_t> r = PathRecords(set.paths[0], set, 999, 999);
    // One fill rule record, one subpath length record and two knots, 26 bytes each.
    ASSERT_EQ(r.size(), 4 * kPathRecordSize);
    EXPECT_EQ(r[1], kFillRule);
    EXPECT_EQ(r[26 + 1], kOpenLength);
    EXPECT_EQ(r[26 + 3], 2);
    // The first knot starts at 2 * 26 = 52. After its two type bytes come the handle before, the
    // anchor and the handle after, each as vertical then horizontal, so the anchor is 8 bytes
    // further in.
    const uint8_t* knot = &r[52];
    EXPECT_EQ(knot[1], kOpenKnotUnlinked);
    // anchor vertical (120-20)/200 = 0.5, horizontal (60-10)/100 = 0.5
    const uint8_t half[] = {0x00, 0x80, 0x00, 0x00};
    EXPECT_EQ(memcmp(knot + 2 + 8, half, 4), 0);
    EXPECT_EQ(memcmp(knot + 2 + 12, half, 4), 0);
    // An 8.24 number reaches from -128 to just under 128; anything beyond is held at the ends of
    // the 32-bit range instead of wrapping.
    EXPECT_EQ(ToFixed824(1e12), INT32_MAX);
    EXPECT_EQ(ToFixed824(-1e12), INT32_MIN);
}

TEST(DescriptorText, RoundTripsEveryKindAndRejectsBadLines) {
    std::vector<DescriptorEntry> in(4);
    in[0].key = hostapi::Code("ieSZ"), in[0].integer = -300;
    in[1].key = hostapi::Code("l1PX"), in[1].kind = DescriptorEntry::Float, in[1].real = 0.1;
    // A quote and a control byte inside a string have to survive the text form, where the quote is
    // also the delimiter.
    in[2].key = hostapi::Code("rfMP"), in[2].kind = DescriptorEntry::String, in[2].bytes = {'a', '"', 0x01};
    in[3].key = hostapi::Code("maPS"), in[3].kind = DescriptorEntry::Text, in[3].bytes = {0, 0};
    std::vector<DescriptorEntry> out;
    std::string error;
    ASSERT_TRUE(ParseDescriptor(FormatDescriptor(in), &out, &error)) << error;
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].integer, -300);
    EXPECT_EQ(out[1].real, 0.1);
    EXPECT_EQ(out[2].bytes, in[2].bytes);
    EXPECT_EQ(out[3].bytes, in[3].bytes);
    // In turn: no header line, an integer beyond 32 bits, a real that is not a number, a text
    // value of a single digit, and a string whose quote is never closed.
    for (const char* bad : {"", "quillbend-descriptor 1\nieSZ long 9999999999\n", "quillbend-descriptor 1\nieSZ doub nan\n",
                            "quillbend-descriptor 1\nmaPS text 0\n", "quillbend-descriptor 1\nrfMP str \"a\n"}) {
        std::vector<uint8_t> b(bad, bad + strlen(bad));
        EXPECT_FALSE(ParseDescriptor(b, &out, &error)) << bad;
    }
}

}  // namespace
