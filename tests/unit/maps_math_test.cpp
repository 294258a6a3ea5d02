/*
 * Checks the arithmetic behind editing maps: labels, which maps may share a placement, the frame
 * around a map, and the steps of resizing, rotating and panning. The functions work on values
 * passed in, so no session is needed; entries are locals, linked by hand where a list is wanted.
 * The zoom takes a frame from document to view pixels, a hit on it gives a part code, and the same
 * codes tell ResizePlacement which sides move. Rotation keeps its state between calls in
 * RotationDrag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "style/style.h"
#include "ui/model/maps_math.h"

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180;

TEST(MapLabels, KindAndBaseName) {
    ImageEntry brick{}, dotted{}, plain{};
    strcpy(brick.path, "C:\\Maps\\brick.tif");
    strcpy(dotted.path, "D:\\x.y\\tex.v2.tif");
    strcpy(plain.path, "stone");
    struct Case {
        uint32_t flagWord;
        ImageEntry* image;
        const char* label;
    };
    const Case cases[] = {
        {kMapBump, &brick, "Bump Map - brick"},
        {kMapColor | kMapBackground, &plain, "Background"},
        {kMapColor, nullptr, "Color Map - "},
        {kMapStrength, &dotted, "Shin. Strength Map - tex"},
        {kMapShininess, &plain, "Shininess Map - stone"},
        {0x40, &brick, "Background"},  // no kind of its own
    };
    for (const Case& c : cases) {
        MapEntry m{};
        m.flagWord = c.flagWord | 0xF0000;
        m.image = c.image;
        char text[300];
        // The name runs from the last backslash to the first dot after it, so the dot in the
        // folder x.y doesn't count and tex.v2.tif gives tex. Background wins over the kind, and a
        // missing image leaves the name empty.
        MapLabel(m, text, sizeof text);
        EXPECT_STREQ(text, c.label);
    }
}

// A, B sharing A, C sharing B, D a Background map, E on its own, and a ring X <-> Y that a
// file could hold.
struct SharingList {
    // The entries point to each other by address, so a copy of the list would still link into the
    // original.
    MapEntry a{}, b{}, c{}, d{}, e{}, x{}, y{};
    SharingList() {
        MapEntry* order[] = {&a, &b, &c, &d, &e, &x, &y};
        for (int k = 0; k < 6; ++k) order[k]->next = order[k + 1];
        b.mapping = {kMappingShared, &a};
        c.mapping = {kMappingShared, &b};
        d.flagWord = kMapColor | kMapBackground;
        x.mapping = {kMappingShared, &y};
        y.mapping = {kMappingShared, &x};
    }
};

TEST(MapSharing, OffersOnlyChainsThatNeverLeadBack) {
    SharingList l;
    struct Case {
        const MapEntry *map, *candidate;
        bool offered;
    };
    const Case cases[] = {
        {&l.a, &l.a, false}, {&l.a, &l.b, false}, {&l.a, &l.c, false}, {&l.a, &l.d, false},
        {&l.a, &l.e, true},  {&l.a, &l.x, false}, {&l.b, &l.a, true},  {&l.b, &l.c, false},
        {&l.c, &l.b, true},  {&l.e, &l.c, true},  {&l.d, &l.a, true},
    };
    // The candidate's chain is followed: C leads through B to A, so A can't take C. X never
    // reaches A but never ends either, and is refused too. Background bars D as the candidate, not
    // as the map that shares.
    for (const Case& c : cases) EXPECT_EQ(MayShareWith(&l.a, c.map, c.candidate), c.offered);
}

TEST(MapSharing, DeletingTheOwnerUntiesItsSharers) {
    SharingList l;
    l.c.mapping = {kMappingShared, &l.a};  // B and C share A's placement
    l.e.mapping = {kMappingShared, &l.c};
    // B, the first sharer in the list, becomes an owner, and C, which comes later, is tied to B
    // instead of A.
    UntieSharers(&l.a, &l.a);
    EXPECT_EQ(l.b.mapping.mode, kMappingCustom);
    EXPECT_EQ(l.b.mapping.entry, nullptr);
    EXPECT_EQ(l.c.mapping.entry, &l.b);
    EXPECT_EQ(l.c.mapping.mode, kMappingShared);
    EXPECT_EQ(l.e.mapping.entry, &l.c);  // not A's: stays
}

TEST(MapSharing, OnlyTheOutermostComponentReplacesAFitMap) {
    struct Case {
        uint32_t flagWord, toggled;
        bool replaces;
    };
    const Case cases[] = {
        {kFlagMain | kFlagOuter, kFlagMain, false}, {kFlagOuter, kFlagMain, false},
        {kFlagMain | kFlagInner, kFlagMain, false}, {0, kFlagMain, true},
        {kFlagMain, kFlagMain, true},               {kFlagInner, kFlagInner, true},
        {kFlagInner | kFlagOuter, kFlagInner, false}, {kFlagMain, kFlagOuter, true},
    };
    // Components count outward as Main, Inner, Outer. The toggle replaces the map unless the map
    // is on a component further out than the toggled one: on Main and Inner, toggling Main
    // replaces nothing.
    for (const Case& c : cases) EXPECT_EQ(ToggleReplacesMap(c.flagWord, c.toggled), c.replaces) << c.flagWord;
}

// 100 x 50 centred on (200, 100): corners (150, 75) .. (250, 125).
const Placement kBox{100, 50, 0, 200, 100};

TEST(MapFrame, HitTestOrderAndCatchBox) {
    struct Case {
        Placement p;
        double z;
        int32_t x, y;
        int part;
    };
    const Placement tiny{4, 4, 0, 100, 100}, mirrored{-100, 50, 0, 200, 100}, line{0, 50, 0, 200, 100};
    const Placement turned{100, 50, 90 * kDegree, 200, 100};
    const Case cases[] = {
        {kBox, 1, 150, 75, 36},  {kBox, 1, 153, 78, 36}, {kBox, 1, 147, 72, 36}, {kBox, 1, 146, 75, 0},
        {kBox, 1, 250, 75, 48},  {kBox, 1, 250, 125, 24}, {kBox, 1, 150, 125, 12}, {kBox, 1, 200, 72, 32},
        {kBox, 1, 253, 100, 16}, {kBox, 1, 200, 128, 8}, {kBox, 1, 150, 100, 4},  {kBox, 1, 200, 100, 1},
        {kBox, 1, 154, 79, 1},   {kBox, 1, 300, 100, 0}, {kBox, 2, 300, 150, 36}, {kBox, 2, 150, 75, 0},
        // Every point of a tiny frame is in the box: corners come first, in their order.
        {tiny, 1, 100, 100, 36}, {tiny, 1, 102, 101, 48}, {tiny, 1, 98, 104, 12},
        // A mirrored frame: its +x corner is on the left; inside still counts.
        {mirrored, 1, 150, 75, 48}, {mirrored, 1, 180, 110, 1},
        // Rotated by 90 degrees: the +x edge points down.
        {turned, 1, 200, 150, 16}, {turned, 1, 215, 60, 1}, {turned, 1, 240, 100, 0},
        // No area, no inside.
        {line, 1, 200, 90, 0},
    };
    // Part codes add up sides in the frame's own axes: 4 left, 8 bottom, 16 right and 32 top, so
    // the top-left corner is 36; 1 is inside and 0 a miss. The catch box reaches 3 view pixels
    // each way: (153, 78) hits the corner, (154, 79) doesn't. For (102, 101) the tiny frame's
    // top-left corner (98, 98) is 4 away, so the top-right one at (102, 98) is taken.
    for (const Case& c : cases) EXPECT_EQ(HitTestFrame(c.p, c.z, c.x, c.y), c.part) << c.x << "," << c.y << " z " << c.z;
}

TEST(MapFrame, DrawnPointsAreTruncatedAndMidpointsMeans) {
    FramePoint pts[8];
    FramePixels(Placement{101, 51, 0, 200.7, 100.2}, 1, pts);
    // Corners at 150.2 / 251.2 and 74.7 / 125.7.
    const FramePoint want[8] = {{150, 74}, {251, 74}, {251, 125}, {150, 125}, {200, 74}, {251, 99}, {200, 125}, {150, 99}};
    // Corners are truncated first and midpoints taken from the results: (74 + 125) / 2 gives 99,
    // where the true middle 100.2 would give 100. The order is the corners clockwise from top
    // left, then top, right, bottom and left.
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(pts[k].x, want[k].x) << k;
        EXPECT_EQ(pts[k].y, want[k].y) << k;
    }
}

TEST(MapResize, HandlesAndModifiers) {
    struct Case {
        const char* what;
        Placement before;
        int handle;
        double px, py;
        bool shift, ctrl;
        Placement after;
    };
    const Case cases[] = {
        {"corner, opposite corner stays", kBox, 24, 270, 135, false, false, {120, 60, 0, 210, 105}},
        {"corner with Shift keeps the aspect", kBox, 24, 290, 130, true, false, {134, 67, 0, 217, 108.5}},
        {"corner with Ctrl keeps the centre", kBox, 24, 270, 135, false, true, {140, 70, 0, 200, 100}},
        {"top-left corner", kBox, 36, 140, 70, false, false, {110, 55, 0, 195, 97.5}},
        {"right edge changes only the width", kBox, 16, 260, 120, false, false, {110, 50, 0, 205, 100}},
        {"right edge past the left edge mirrors", kBox, 16, 130, 100, false, false, {-20, 50, 0, 140, 100}},
        {"bottom edge with Ctrl", kBox, 8, 0, 140, false, true, {100, 80, 0, 200, 100}},
        {"rotated right edge", {100, 50, 90 * kDegree, 200, 100}, 16, 200, 160, false, false,
         {110, 50, 90 * kDegree, 200, 105}},
        {"a drag to the opposite side's line keeps the size", kBox, 16, 150, 100, false, false, kBox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Placement p = c.before;
        // With Shift the pull is projected on the diagonal: (140, 55) on (100, 50) is 16750 /
        // 12500 = 1.34, hence 134 x 67. Ctrl grows both sides, so 70 from the centre makes 140. An
        // edge handle ignores the pointer's position along that edge, and a size that would become
        // 0 is kept though the step succeeds.
        ASSERT_TRUE(ResizePlacement(&p, c.handle, c.px, c.py, c.shift, c.ctrl));
        EXPECT_NEAR(p.width, c.after.width, 1e-9);
        EXPECT_NEAR(p.height, c.after.height, 1e-9);
        EXPECT_NEAR(p.centerX, c.after.centerX, 1e-9);
        EXPECT_NEAR(p.centerY, c.after.centerY, 1e-9);
        EXPECT_EQ(p.angle, c.after.angle);
    }
}

TEST(MapResize, StepsWithoutAFiniteResultAreRefused) {
    const Placement flat{0, 50, 0, 200, 100}, empty{0, 0, 0, 200, 100}, huge{3e38, 50, 0, 0, 0};
    struct Case {
        Placement p;
        int handle;
        bool shift;
    };
    for (const Case& c : {Case{flat, 16, false}, Case{flat, 24, false}, Case{empty, 24, true}, Case{huge, 16, false}}) {
        Placement p = c.p;
        // 1e300 is a finite double but lies beyond the float limit of about 3.4e38.
        EXPECT_FALSE(ResizePlacement(&p, c.handle, 1e300, 300, c.shift, false));
        // Comparing the whole struct shows that a refused step leaves no field half changed.
        EXPECT_EQ(memcmp(&p, &c.p, sizeof p), 0);
    }
    // Height 0 still lets the width change through an edge handle of x.
    Placement p = flat;
    p.width = 10, p.height = 0;
    // The left edge stays at 200 - 5 = 195, so the width becomes 215 - 195 = 20.
    EXPECT_TRUE(ResizePlacement(&p, 16, 215, 100, false, false));
    EXPECT_NEAR(p.width, 20, 1e-9);
}

TEST(MapRotate, ShiftStepsAndTheHalfTurnLine) {
    auto at = [](double degrees, double* x, double* y) { *x = 50 * std::cos(degrees * kDegree), *y = 50 * std::sin(degrees * kDegree); };
    double px, py, qx, qy;
    RotationDrag d{10 * kDegree, 10 * kDegree};
    at(37, &px, &py), at(0, &qx, &qy);
    // The pointer now comes first, then the pointer before, both relative to the centre. The
    // running angle is 10 + 37 = 47; Shift cuts the turn since the start, 37, to 30 and adds it to
    // the start's 10, so the result is 40 and not the multiple 45.
    EXPECT_NEAR(RotateStep(&d, px, py, qx, qy, true) / kDegree, 40, 1e-9);
    // Shift released: the same position again gives the running angle.
    EXPECT_NEAR(RotateStep(&d, px, py, px, py, false) / kDegree, 47, 1e-9);
    // Toward negative angles, rounded toward zero: 10 - 20 gives 10 - 15.
    d = RotationDrag{10 * kDegree, 10 * kDegree};
    at(-20, &px, &py), at(0, &qx, &qy);
    EXPECT_NEAR(RotateStep(&d, px, py, qx, qy, true) / kDegree, -5, 1e-9);

    // From 175 to -175 degrees is 10 degrees on, not 350 back.
    d = RotationDrag{170 * kDegree, 170 * kDegree};
    at(-175, &px, &py), at(175, &qx, &qy);
    EXPECT_NEAR(RotateStep(&d, px, py, qx, qy, false) / kDegree, 180, 1e-9);
    at(-165, &qx, &qy);
    // The angle isn't brought back into one turn: it goes on to 190 rather than -170, and the next
    // step returns across the line to 170.
    EXPECT_NEAR(RotateStep(&d, qx, qy, px, py, false) / kDegree, 190, 1e-9);
    at(175, &px, &py);
    EXPECT_NEAR(RotateStep(&d, px, py, qx, qy, false) / kDegree, 170, 1e-9);
}

TEST(HandTool, PanRangeAndSmallMoves) {
    // Zoom 1, a 400-pixel view over 1000 document pixels: the source starts from 0 to 600.
    struct Case {
        int32_t start, step;
        double z;
        int32_t document, client, expected;
    };
    const Case cases[] = {
        {0, 1, 1, 1000, 400, 1},      {1, -1, 1, 1000, 400, 0},  {0, -1, 1, 1000, 400, 0},
        {599, 1, 1, 1000, 400, 600},  {600, 1, 1, 1000, 400, 600}, {590, 20, 1, 1000, 400, 590},
        {10, 0, 1, 1000, 400, 10},    {0, 5, 1, 300, 400, 0},     {50, 50, 4, 200, 400, 100},
        {100, 1, 4, 200, 400, 100},   {3, 2, 0.5, 1000, 400, 5},
    };
    // The last start is document - client / zoom, such as 200 - 400 / 4 = 100. A step that would
    // pass it is dropped whole: 590 + 20 stays at 590 and isn't moved to 600. A document smaller
    // than the view stays at 0.
    for (const Case& c : cases)
        EXPECT_EQ(PanAxis(c.start, c.step, c.z, c.document, c.client), c.expected) << c.start << " + " << c.step;

    // At zoom 4 a move of 3 view pixels pans nothing; two of them add up to one pixel.
    int32_t px, py;
    EXPECT_FALSE(HandStep(3, 0, 4, &px, &py));
    // 6 view pixels are 1.5 document pixels and give 1; -2 are -0.5 and give 0, as the result is
    // cut toward zero. No remainder is held between calls, so the 6 has to be passed as one move.
    EXPECT_TRUE(HandStep(6, -2, 4, &px, &py));
    EXPECT_EQ(px, 1);
    EXPECT_EQ(py, 0);
    EXPECT_TRUE(HandStep(-5, 9, 4, &px, &py));
    EXPECT_EQ(px, -1);
    EXPECT_EQ(py, 2);
}

}  // namespace
