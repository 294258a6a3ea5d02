#include "render/contour_tables.h"

#include <cmath>

#include "style/style.h"

namespace {

// The numbers every primitive of one build is scaled by.
struct Depth {
    float c;   // rise of the straight profile over its 255-entry run
    float r;   // rise of a half-width slope: the same steepness as the straight profile
    float g;   // arc tilt
    float g3;  // tilt of the steep arcs (depth / 33)
};

Depth DepthConstants(uint16_t depth) {
    Depth d;
    d.c = float(int32_t(depth) * 255) * 0.01f;
    d.r = d.c / 2.0f;
    d.g = float(depth) * 0.01f;
    d.g3 = float(depth) * 0.030303031f;
    return d;
}

void Slope(ContourTable& t, int a, int b, float run, float rise) {
    float length = std::sqrt(run * run + rise * rise);
    ContourEntry e{rise / length, run / length};
    for (int i = a; i <= b; ++i) t.entry[i] = e;
}

// One entry of the circle family: (h k, sqrt(1 - h^2)) normalised.
ContourEntry CircleEntry(float h, float k) {
    float hh = h * h;
    float wall = std::sqrt(1.0f - hh);
    float length = std::sqrt(1.0f - hh + hh * k * k);
    // Only h = 1 with k = 0 (an arc at depth 0) has no direction; it is stored as flat,
    // which is what every other entry of a depth-0 arc is as well.
    if (length == 0.0f) return ContourEntry{0.0f, 1.0f};
    return ContourEntry{h * k / length, wall / length};
}

// Convex quarter circle from a vertical wall (first = 0) toward flat.
void Arc(ContourTable& t, int a, int b, int first, float k) {
    float s = 1.0f / float(b - a + 1);
    float h = 1.0f - float(first) * s;
    for (int i = a; i <= b; ++i) {
        t.entry[i] = CircleEntry(h, k);
        h -= s;
    }
}

// The same circle walked from flat toward the wall, 1/m per entry.
void Rise(ContourTable& t, int a, int b, float m, float k) {
    float step = 1.0f / m;
    float f = 0.0f;
    for (int i = a; i <= b; ++i) {
        t.entry[i] = CircleEntry(f, k);
        f += step;
    }
}

void Copy(ContourTable& t, int a, int b, int dest) {
    ContourEntry tmp[kContourEntries];
    for (int i = a; i <= b; ++i) tmp[i - a] = t.entry[i];
    for (int i = a; i <= b; ++i) t.entry[dest + i - a] = tmp[i - a];
}

void Mirror(ContourTable& t, int a, int b) {
    ContourEntry tmp[kContourEntries];
    for (int i = a; i <= b; ++i) tmp[i - a] = t.entry[i];
    for (int i = 0; i <= b - a; ++i) {
        const ContourEntry& from = tmp[b - a - i];
        t.entry[a + i] = ContourEntry{-from.horizontal, from.vertical};
    }
}

enum OpKind : uint8_t {
    kEnd,
    kUp,        // slope run 127.5, rise +r
    kDown,      // slope run 127.5, rise -r
    kFlat,
    kArc,       // first 0, k = g
    kArcFrom1,  // first 1, k = g
    kArcSteep,  // first 0, k = g3
    kRise128,
    kRise256,
    kSteep,   // run 75, rise 0.7 c
    kGentle,  // run 180, rise 0.3 c
    kCopy,
    kMirror,
    kZone,
};

struct Op {
    OpKind kind;
    uint8_t a, b;
    uint8_t dest = 0;  // Copy only
};

constexpr int kOpsPerShape = 6;
using Shape = Op[kOpsPerShape];

// Shapes 1..48, applied in order; a later step overwrites earlier entries of its range.
constexpr Shape kShapes[48] = {
    /*1*/ {{kArc, 0, 255}},
    /*2*/ {{kUp, 0, 127}, {kDown, 128, 255}, {kZone, 128, 255}},
    /*3*/ {{kArc, 0, 127}, {kCopy, 0, 127, 128}, {kMirror, 128, 255}},
    /*4*/ {{kRise128, 0, 127}, {kCopy, 0, 127, 128}, {kMirror, 128, 255}, {kZone, 128, 255}},
    /*5*/ {{kUp, 0, 63}, {kDown, 64, 127}, {kCopy, 0, 127, 128}, {kZone, 64, 127}, {kZone, 192, 255}},
    /*6*/ {{kArc, 0, 63}, {kCopy, 0, 63, 64}, {kMirror, 64, 127}, {kCopy, 0, 127, 128}, {kZone, 128, 255}},
    /*7*/ {{kArc, 64, 127}, {kCopy, 64, 127, 0}, {kMirror, 0, 63}, {kCopy, 0, 127, 128}, {kZone, 0, 63},
           {kZone, 192, 255}},
    /*8*/ {{kRise128, 0, 127}, {kArcFrom1, 128, 255}},
    /*9*/ {{kArc, 0, 127}, {kArc, 128, 255}, {kZone, 128, 255}},
    /*10*/ {{kSteep, 0, 75}, {kGentle, 76, 255}, {kZone, 76, 255}},
    /*11*/ {{kUp, 0, 63}, {kFlat, 64, 191}, {kDown, 192, 255}, {kZone, 64, 191}},
    /*12*/ {{kArc, 0, 63}, {kFlat, 64, 191}, {kCopy, 0, 63, 192}, {kMirror, 192, 255}},
    /*13*/ {{kUp, 0, 191}, {kDown, 192, 255}, {kZone, 192, 255}},
    /*14*/ {{kArc, 0, 191}, {kDown, 192, 255}, {kZone, 192, 255}},
    /*15*/ {{kUp, 0, 191}, {kArc, 192, 255}, {kMirror, 192, 255}, {kZone, 192, 255}},
    /*16*/ {{kArc, 0, 191}, {kArc, 192, 255}, {kMirror, 192, 255}},
    /*17*/ {{kArc, 0, 63}, {kRise128, 64, 191}, {kCopy, 0, 63, 192}},
    /*18*/ {{kArc, 0, 63}, {kFlat, 64, 191}, {kCopy, 0, 63, 192}, {kZone, 192, 255}},
    /*19*/ {{kArc, 0, 63}, {kFlat, 64, 191}, {kUp, 192, 255}, {kZone, 192, 255}},
    /*20*/ {{kUp, 0, 63}, {kFlat, 64, 191}, {kCopy, 0, 63, 192}, {kZone, 64, 191}},
    /*21*/ {{kUp, 0, 63}, {kFlat, 64, 191}, {kArc, 192, 255}, {kZone, 64, 191}},
    /*22*/ {{kArc, 0, 127}, {kDown, 128, 255}, {kZone, 128, 255}},
    /*23*/ {{kArc, 0, 255}, {kUp, 75, 255}},
    /*24*/ {{kArc, 0, 127}, {kFlat, 128, 255}},
    /*25*/ {{kUp, 0, 127}, {kFlat, 128, 255}, {kZone, 128, 255}},
    /*26*/ {{kFlat, 0, 63}, {kArc, 64, 127}, {kCopy, 64, 127, 128}, {kMirror, 128, 191}, {kFlat, 192, 255},
            {kZone, 64, 191}},
    /*27*/ {{kUp, 0, 63}, {kArc, 64, 127}, {kCopy, 64, 127, 128}, {kMirror, 128, 191}, {kFlat, 192, 255},
            {kZone, 64, 191}},
    /*28*/ {{kUp, 0, 63}, {kArc, 64, 127}, {kCopy, 64, 127, 128}, {kMirror, 128, 191}, {kDown, 192, 255},
            {kZone, 64, 191}},
    /*29*/ {{kArc, 0, 255}, {kUp, 0, 75}},
    /*30*/ {{kArc, 0, 127}, {kUp, 0, 37}, {kCopy, 0, 127, 128}, {kMirror, 128, 255}},
    /*31*/ {{kArc, 0, 127}, {kUp, 38, 127}, {kCopy, 0, 127, 128}, {kMirror, 128, 255}, {kZone, 128, 255}},
    /*32*/ {{kArc, 0, 255}, {kRise256, 0, 127}},
    /*33*/ {{kArc, 0, 127}, {kFlat, 128, 191}, {kDown, 192, 255}, {kZone, 192, 255}},
    /*34*/ {{kArc, 0, 127}, {kFlat, 128, 191}, {kUp, 192, 255}, {kZone, 192, 255}},
    /*35*/ {{kArc, 0, 127}, {kFlat, 128, 191}, {kArc, 192, 255}, {kZone, 192, 255}},
    /*36*/ {{kArc, 0, 127}, {kFlat, 128, 191}, {kArc, 192, 255}, {kMirror, 192, 255}},
    /*37*/ {{kUp, 0, 127}, {kFlat, 128, 191}, {kDown, 192, 255}, {kZone, 128, 191}},
    /*38*/ {{kUp, 0, 127}, {kFlat, 128, 191}, {kUp, 192, 255}, {kZone, 128, 191}},
    /*39*/ {{kUp, 0, 127}, {kFlat, 128, 191}, {kArc, 192, 255}, {kZone, 128, 191}},
    /*40*/ {{kUp, 0, 127}, {kFlat, 128, 191}, {kArc, 192, 255}, {kMirror, 192, 255}, {kZone, 128, 255}},
    /*41*/ {{kArc, 0, 31}, {kCopy, 0, 31, 32}, {kMirror, 32, 63}, {kArc, 64, 255}, {kZone, 64, 255}},
    /*42*/ {{kArc, 0, 31}, {kCopy, 0, 31, 32}, {kMirror, 32, 63}, {kUp, 64, 255}, {kZone, 64, 255}},
    // 43 and 44 turn at entry 31, not 32: the falling slope and its zone begin there.
    /*43*/ {{kUp, 0, 31}, {kDown, 31, 63}, {kArc, 64, 255}, {kZone, 31, 63}},
    /*44*/ {{kUp, 0, 31}, {kDown, 31, 63}, {kUp, 64, 255}, {kZone, 31, 63}},
    /*45*/ {{kArc, 0, 31}, {kCopy, 0, 31, 32}, {kMirror, 32, 63}, {kCopy, 0, 63, 192}, {kFlat, 64, 191},
            {kZone, 64, 191}},
    /*46*/ {{kArc, 0, 63}, {kCopy, 0, 63, 64}, {kCopy, 0, 63, 128}, {kCopy, 0, 63, 192}, {kZone, 64, 127},
            {kZone, 192, 255}},
    /*47*/ {{kArc, 0, 191}, {kArcSteep, 192, 255}, {kMirror, 192, 255}, {kZone, 192, 255}},
    /*48*/ {{kUp, 0, 191}, {kArcSteep, 192, 255}, {kMirror, 192, 255}, {kZone, 192, 255}},
};

// Shape 7 is built upside down; the build flips it back unless the user asked for the flip.
constexpr int kShapeBuiltInverted = 7;

void Apply(const Op& op, const Depth& d, ContourTable& t, ZoneTable& z, uint16_t zoneOffset) {
    const float half = 127.5f;
    switch (op.kind) {
    case kEnd: break;
    case kUp: Slope(t, op.a, op.b, half, d.r); break;
    case kDown: Slope(t, op.a, op.b, half, -d.r); break;
    case kFlat: Slope(t, op.a, op.b, 1.0f, 0.0f); break;
    case kArc: Arc(t, op.a, op.b, 0, d.g); break;
    case kArcFrom1: Arc(t, op.a, op.b, 1, d.g); break;
    case kArcSteep: Arc(t, op.a, op.b, 0, d.g3); break;
    case kRise128: Rise(t, op.a, op.b, 128.0f, d.g); break;
    case kRise256: Rise(t, op.a, op.b, 256.0f, d.g); break;
    case kSteep: Slope(t, op.a, op.b, 75.0f, 0.7f * d.c); break;
    case kGentle: Slope(t, op.a, op.b, 180.0f, 0.3f * d.c); break;
    case kCopy: Copy(t, op.a, op.b, op.dest); break;
    case kMirror: Mirror(t, op.a, op.b); break;
    case kZone:
        for (int i = op.a; i <= op.b; ++i) z.zone[i] = zoneOffset;
        break;
    }
}

}  // namespace

void BuildContourTables(ContourTable& contour, ZoneTable& zones, uint16_t contourWord,
                        uint16_t depth, uint16_t zoneOffset) {
    const Depth d = DepthConstants(depth);
    for (uint16_t& z : zones.zone) z = 0;

    const int shape = contourWord & kContourNumberMask;
    if (shape >= 1 && shape <= 48) {
        for (const Op& op : kShapes[shape - 1]) Apply(op, d, contour, zones, zoneOffset);
        if (shape == kShapeBuiltInverted) contourWord ^= kContourInvert;
    } else {
        Slope(contour, 0, 255, 255.0f, d.c);
    }

    if (contourWord & kContourReverse) {
        Mirror(contour, 0, 255);
        for (int i = 0; i < kContourEntries / 2; ++i) {
            uint16_t t = zones.zone[i];
            zones.zone[i] = zones.zone[255 - i];
            zones.zone[255 - i] = t;
        }
    }
    if (contourWord & kContourInvert) {
        for (ContourEntry& e : contour.entry) e.horizontal = -e.horizontal;
    }
}
