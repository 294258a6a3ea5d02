/*
 * Checks the 256-entry tables that hold a surface normal, as a horizontal and a vertical part, and
 * a zone value for each step across a bevel profile. They are built from a word with the shape
 * number in its low byte and join and flip bits above it, a depth, and a zone offset. Build runs
 * the builder over garbage memory and returns both tables, so tests can compare single entries
 * with worked values or whole results byte by byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "render/contour_tables.h"
#include "style/style.h"

namespace {

// Must not be 0, which is the other zone value, or the tests could not tell the two apart.
constexpr uint16_t kZ = 77;

struct Tables {
    ContourTable contour;
    ZoneTable zones;
};

Tables Build(uint16_t word, uint16_t depth, uint16_t zoneOffset = kZ) {
    Tables t;
    // Fill with garbage first: the builder must set every entry of both tables.
    memset(&t, 0xA5, sizeof t);
    BuildContourTables(t.contour, t.zones, word, depth, zoneOffset);
    return t;
}

// Compares bits, which is stricter than comparing floats: 0.0 and -0.0 would count as different.
bool SameTables(const Tables& a, const Tables& b) { return memcmp(&a, &b, sizeof a) == 0; }

TEST(ContourTables, EveryEntryOfEveryShapeIsAUnitVector) {
    for (uint16_t depth : {0, 1, 100, 1000, 65535}) {
        for (int shape = 0; shape <= 48; ++shape) {
            for (uint16_t flips : {0, 0x400, 0x800, 0xC00}) {
                Tables t = Build(uint16_t(shape | flips), depth);
                for (int i = 0; i < kContourEntries; ++i) {
                    const ContourEntry& e = t.contour.entry[i];
                    float norm = e.horizontal * e.horizontal + e.vertical * e.vertical;
                    // Finite, unit length, never facing away from the viewer, zones 0 or Z.
                    bool good = std::isfinite(e.horizontal) && std::isfinite(e.vertical) &&
                                std::fabs(norm - 1.0f) <= 2e-6f && e.vertical >= 0.0f &&
                                (t.zones.zone[i] == 0 || t.zones.zone[i] == kZ);
                    ASSERT_TRUE(good) << "depth " << depth << " shape " << shape << " flips " << flips
                                      << " entry " << i << ": (" << e.horizontal << ", " << e.vertical
                                      << ") zone " << t.zones.zone[i];
                }
            }
        }
    }
}

TEST(ContourTables, DepthZeroIsFlatEverywhere) {
    // Includes the first entry of every arc, whose direction (0, 0) is stored as flat.
    for (int shape = 0; shape <= 48; ++shape) {
        Tables t = Build(uint16_t(shape), 0);
        for (int i = 0; i < kContourEntries; ++i) {
            EXPECT_EQ(t.contour.entry[i].horizontal, 0.0f) << shape << " " << i;
            EXPECT_EQ(t.contour.entry[i].vertical, 1.0f) << shape << " " << i;
        }
    }
}

TEST(ContourTables, StraightProfileAtDepth100IsFortyFiveDegrees) {
    Tables t = Build(0, 100);
    for (const ContourEntry& e : t.contour.entry) {
        EXPECT_FLOAT_EQ(e.horizontal, float(1 / std::numbers::sqrt2));
        EXPECT_FLOAT_EQ(e.vertical, float(1 / std::numbers::sqrt2));
    }
    for (uint16_t z : t.zones.zone) EXPECT_EQ(z, 0);
    // Depth 300: rise / run = 3 everywhere.
    Tables steep = Build(0, 300);
    // A normal of (3, 1) scaled to unit length is about (0.949, 0.316). The ratio undoes the
    // scaling, and on a straight profile one entry speaks for the rest.
    EXPECT_FLOAT_EQ(steep.contour.entry[17].horizontal / steep.contour.entry[17].vertical, 3.0f);
}

TEST(ContourTables, ShapeNumbersOutsideTheBuiltInsAreStraight) {
    const Tables straight = Build(0, 250);
    for (int shape : {49, 50, 128, 255}) EXPECT_TRUE(SameTables(Build(uint16_t(shape), 250), straight)) << shape;
    // Flips apply to the straight profile as well.
    EXPECT_TRUE(SameTables(Build(0x800 | 49, 250), Build(0x800, 250)));
}

// Join bits share the word with the shape number, so they must be masked off before the shape is
// chosen: shape 2 with 0x100 is 258, and must still build shape 2.
TEST(ContourTables, JoinBitsChangeNothing) {
    for (int shape : {0, 2, 7, 43, 48}) {
        for (uint16_t join : {0x100, 0x200, 0x300}) {
            for (uint16_t flips : {0, 0xC00}) {
                EXPECT_TRUE(SameTables(Build(uint16_t(shape | join | flips), 100), Build(uint16_t(shape | flips), 100)))
                    << shape << " " << join << " " << flips;
            }
        }
    }
}

// Entry i of this arc has h = 1 - i / 256, and its normal is (h * k, sqrt(1 - h * h)) divided by
// its length. Entry 0 has h = 1, so its vertical part is 0 and the normal is (1, 0) at each depth
// tried here; entry 128 has h = 0.5.
TEST(ContourTables, ArcRunsFromWallToNearlyFlat) {
    for (uint16_t depth : {50, 100, 700}) {
        Tables t = Build(1, depth);
        EXPECT_EQ(t.contour.entry[0].horizontal, 1.0f);
        EXPECT_EQ(t.contour.entry[0].vertical, 0.0f);
        // Last entry: h = 1/256 (to within the accumulated float steps), k = depth / 100.
        float h = 1.0f / 256, k = depth * 0.01f;
        float len = std::sqrt(1 - h * h + h * h * k * k);
        // Looser than the vertical check because an error in h is multiplied by k, up to 7 here,
        // while the vertical part hardly changes near 1.
        EXPECT_NEAR(t.contour.entry[255].horizontal, h * k / len, 1e-5f);
        EXPECT_NEAR(t.contour.entry[255].vertical, std::sqrt(1 - h * h) / len, 1e-6f);
        // Convex: the tilt falls steadily from the wall.
        for (int i = 1; i < kContourEntries; ++i)
            EXPECT_LT(t.contour.entry[i].horizontal, t.contour.entry[i - 1].horizontal) << depth << " " << i;
    }
    // At depth 100 (k = 1) an entry is the circle's own normal (h, sqrt(1 - h^2)).
    Tables t = Build(1, 100);
    EXPECT_NEAR(t.contour.entry[128].horizontal, 0.5f, 1e-6f);
    EXPECT_NEAR(t.contour.entry[128].vertical, std::sqrt(0.75f), 1e-6f);
}

// Values worked out from the primitives for single entries of a few shapes.
TEST(ContourTables, EntriesOfShapesByHand) {
    const float inv2 = float(1 / std::numbers::sqrt2);
    struct Case {
        int shape, entry;
        float horizontal, vertical;
        uint16_t zone;
    } cases[] = {
        {2, 0, inv2, inv2, 0},     {2, 127, inv2, inv2, 0},    {2, 128, -inv2, inv2, kZ}, {2, 255, -inv2, inv2, kZ},
        {3, 0, 1, 0, 0},           {3, 255, -1, 0, 0},         {3, 127, 1.0f / 128, std::sqrt(1 - 1.0f / 16384), 0},
        {3, 128, -1.0f / 128, std::sqrt(1 - 1.0f / 16384), 0},
        {4, 0, 0, 1, 0},           {4, 255, 0, 1, kZ},         {4, 64, 0.5f, 0.8660254f, 0},
        {5, 63, inv2, inv2, 0},    {5, 64, -inv2, inv2, kZ},   {5, 191, inv2, inv2, 0},  {5, 192, -inv2, inv2, kZ},
        {8, 128, 127.0f / 128, std::sqrt(1 - (127.0f / 128) * (127.0f / 128)), 0},
        {10, 0, 0.9219268f, 0.3873642f, 0}, {10, 76, 0.3911406f, 0.9203309f, kZ},
        {11, 100, 0, 1, kZ},       {11, 192, -inv2, inv2, 0},
        {23, 74, 1 - 74.0f / 256, std::sqrt(1 - (1 - 74.0f / 256) * (1 - 74.0f / 256)), 0}, {23, 75, inv2, inv2, 0},
        {29, 75, inv2, inv2, 0},   {29, 76, 1 - 76.0f / 256, std::sqrt(1 - (1 - 76.0f / 256) * (1 - 76.0f / 256)), 0},
        {32, 127, 127.0f / 256, std::sqrt(1 - (127.0f / 256) * (127.0f / 256)), 0},
        {32, 128, 0.5f, 0.8660254f, 0},
        {43, 30, inv2, inv2, 0},   {43, 31, -inv2, inv2, kZ},  {43, 63, -inv2, inv2, kZ}, {43, 64, 1, 0, 0},
        {44, 31, -inv2, inv2, kZ}, {44, 64, inv2, inv2, 0},
        {46, 0, 1, 0, 0},          {46, 64, 1, 0, kZ},         {46, 128, 1, 0, 0},        {46, 192, 1, 0, kZ},
    };
    // At depth 100 k is 1, so an arc entry is simply (h, sqrt(1 - h * h)). In shape 3 an arc has
    // 128 entries, so h falls by 1/128 a step and entry 127 holds 1 - 127/128 = 1/128. Pairs such
    // as 63 and 64 of shape 5 lie on either side of a section's border and fix the exact entry
    // where it changes.
    for (const Case& c : cases) {
        Tables t = Build(uint16_t(c.shape), 100);
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " entry " << c.entry);
        EXPECT_NEAR(t.contour.entry[c.entry].horizontal, c.horizontal, 2e-5f);
        EXPECT_NEAR(t.contour.entry[c.entry].vertical, c.vertical, 2e-5f);
        EXPECT_EQ(t.zones.zone[c.entry], c.zone);
    }
}

TEST(ContourTables, SteepArcsUseDepthOverThirtyThree) {
    // Shape 47's last section is a mirrored arc with k = D / 33: its last entry is the wall
    // turned toward the outline, the entry before it h = 63/64.
    Tables t = Build(47, 330);
    EXPECT_EQ(t.contour.entry[255].horizontal, -1.0f);
    float h = 63.0f / 64, k = 330 * 0.030303031f;
    float len = std::sqrt(1 - h * h + h * h * k * k);
    EXPECT_NEAR(t.contour.entry[254].horizontal, -h * k / len, 1e-6f);
    // Here k is about 10, which gives a vertical part near 0.018. Dividing the depth by 100 would
    // make k 3.3 and the result about 0.054, so the check tells the two scales apart.
    EXPECT_NEAR(t.contour.entry[254].vertical, std::sqrt(1 - h * h) / len, 1e-6f);
}

TEST(ContourTables, FlipVerticalTurnsARidgeIntoAValleyAndKeepsTheZones) {
    Tables ridge = Build(2, 100), valley = Build(2 | kContourInvert, 100);
    for (int i = 0; i < kContourEntries; ++i) {
        EXPECT_EQ(valley.contour.entry[i].horizontal, -ridge.contour.entry[i].horizontal);
        EXPECT_EQ(valley.contour.entry[i].vertical, ridge.contour.entry[i].vertical);
        EXPECT_EQ(valley.zones.zone[i], ridge.zones.zone[i]);
    }
    // The loop only relates the two tables to each other; these signs fix which way the valley
    // faces at either end.
    EXPECT_LT(valley.contour.entry[0].horizontal, 0.0f);
    EXPECT_GT(valley.contour.entry[255].horizontal, 0.0f);
}

TEST(ContourTables, FlipHorizontalReversesProfileAndZones) {
    Tables plain = Build(2, 100), reversed = Build(2 | kContourReverse, 100);
    // Reversing reads the profile from the other end and negates the horizontal part, since the
    // slopes then face the other way. This ridge is symmetric, so its normals come out as before
    // and only the zones show the swap; the lopsided arc below shows the normals move as well.
    for (int i = 0; i < kContourEntries; ++i) {
        EXPECT_EQ(reversed.zones.zone[i], i <= 127 ? kZ : 0) << i;
        EXPECT_EQ(reversed.contour.entry[i].horizontal, -plain.contour.entry[255 - i].horizontal) << i;
        EXPECT_EQ(reversed.contour.entry[i].vertical, plain.contour.entry[255 - i].vertical) << i;
    }
    // A reversed arc has its wall at the outline, facing the outline.
    Tables arc = Build(1 | kContourReverse, 100);
    EXPECT_EQ(arc.contour.entry[255].horizontal, -1.0f);
    EXPECT_EQ(arc.contour.entry[255].vertical, 0.0f);
    // Both flips: reverse, then invert.
    Tables both = Build(2 | kContourReverse | kContourInvert, 100);
    // Each flip negates the horizontal part, so the two signs cancel and only the reversed order
    // is left.
    for (int i = 0; i < kContourEntries; ++i)
        EXPECT_EQ(both.contour.entry[i].horizontal, plain.contour.entry[255 - i].horizontal) << i;
}

// The shape carries an inversion of its own, and the flip bit toggles it: with the bit set the two
// cancel. Entry 64, the wall, is built as 1 and inverted to -1; entry 63 mirrors it and goes from
// -1 to 1; entry 192 is a copy of entry 64.
TEST(ContourTables, ShapeSevenIsBuiltUpsideDown) {
    Tables plain = Build(7, 100), flipped = Build(7 | kContourInvert, 100);
    // Without flip bits: the construction (an arc over 64..127 with its wall at 64, mirrored
    // onto 0..63, the half copied onto 128..255), then inverted.
    EXPECT_EQ(plain.contour.entry[64].horizontal, -1.0f);
    EXPECT_EQ(plain.contour.entry[63].horizontal, 1.0f);
    EXPECT_EQ(plain.contour.entry[192].horizontal, -1.0f);
    EXPECT_GT(plain.contour.entry[0].horizontal, 0.0f);  // mirrored arc, not inverted back
    for (int i = 0; i < kContourEntries; ++i) {
        EXPECT_EQ(flipped.contour.entry[i].horizontal, -plain.contour.entry[i].horizontal) << i;
        EXPECT_EQ(flipped.zones.zone[i], plain.zones.zone[i]);
        EXPECT_EQ(plain.zones.zone[i], (i <= 63 || i >= 192) ? kZ : 0) << i;
    }
    // The toggle belongs to shape 7 alone.
    EXPECT_EQ(Build(6, 100).contour.entry[0].horizontal, 1.0f);
}

TEST(ContourTables, ZonesCarryTheOffsetPassedIn) {
    for (uint16_t z : {uint16_t(1), uint16_t(65535)}) {
        Tables t = Build(46, 100, z);
        // Shape 46 alternates its zones in sections of 64 entries; 64 and 127 are the first and
        // last of the second section. The offset must arrive unchanged, even at the largest 16-bit
        // value.
        EXPECT_EQ(t.zones.zone[0], 0);
        EXPECT_EQ(t.zones.zone[64], z);
        EXPECT_EQ(t.zones.zone[127], z);
        EXPECT_EQ(t.zones.zone[128], 0);
        EXPECT_EQ(t.zones.zone[255], z);
    }
}

}  // namespace
