#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "render/contour_bitmap.h"
#include "render/contour_tables.h"
#include "style/style.h"

namespace {

using Heights = std::array<uint8_t, kContourPictureSize>;

Heights HeightsOf(uint16_t word) {
    Heights h;
    ContourColumnHeights(word, h.data());
    return h;
}

bool Black(const uint8_t* bits, int x, int rowFromBottom) {
    return (bits[rowFromBottom * kContourBitmapRowBytes + x / 8] & (0x80 >> (x % 8))) == 0;
}

uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

TEST(ContourBitmap, StraightProfileIsATriangleRisingTowardTheOutline) {
    Heights h = HeightsOf(0);
    for (int x = 0; x < kContourPictureSize; ++x) EXPECT_EQ(h[x], std::lround(32.0 * x / 31)) << x;
}

TEST(ContourBitmap, ShapeTwoIsASymmetricRidge) {
    Heights h = HeightsOf(2);
    EXPECT_EQ(h[0], 0);
    EXPECT_EQ(h[31], 0);
    EXPECT_EQ(h[15], 32);
    EXPECT_EQ(h[16], 32);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(h[x], h[31 - x]) << x;
}

// Wherever two neighbouring columns lie on a section whose table entries all tilt one way,
// the picture climbs (or falls) the same way, and every picture spans the full height.
TEST(ContourBitmap, PicturesFollowTheTablesSlopes) {
    for (int shape = 0; shape <= 48; ++shape) {
        for (uint16_t flips : {0, 0x400, 0x800, 0xC00}) {
            uint16_t word = uint16_t(shape | flips);
            ContourTable table;
            ZoneTable zones;
            BuildContourTables(table, zones, word, 100, 1);
            Heights h = HeightsOf(word);
            SCOPED_TRACE(testing::Message() << "shape " << shape << " flips " << flips);
            EXPECT_EQ(*std::min_element(h.begin(), h.end()), 0);
            EXPECT_EQ(*std::max_element(h.begin(), h.end()), 32);
            for (int x = 0; x + 1 < kContourPictureSize; ++x) {
                bool up = true, down = true;
                for (int i = 8 * x; i < 8 * x + 16; ++i) {
                    up = up && table.entry[i].horizontal > 0;
                    down = down && table.entry[i].horizontal < 0;
                }
                if (up) {
                    EXPECT_GE(h[x + 1], h[x]) << x;
                }
                if (down) {
                    EXPECT_LE(h[x + 1], h[x]) << x;
                }
            }
        }
    }
}

TEST(ContourBitmap, FlipsMirrorAndComplementThePicture) {
    for (int shape = 0; shape <= 48; ++shape) {
        Heights plain = HeightsOf(uint16_t(shape));
        Heights reversed = HeightsOf(uint16_t(shape | kContourReverse));
        Heights inverted = HeightsOf(uint16_t(shape | kContourInvert));
        int ties = 0;
        for (int x = 0; x < kContourPictureSize; ++x) {
            EXPECT_EQ(reversed[x], plain[31 - x]) << shape << " " << x;
            // The dialog draws the inverted contour upside down in reversed colours: that is
            // the complement, but for a column that sits on a rounding tie.
            int sum = plain[x] + inverted[x];
            EXPECT_LE(std::abs(sum - 32), 1) << shape << " " << x;
            ties += sum != 32;
        }
        EXPECT_LE(ties, 1) << shape;
    }
}

TEST(ContourBitmap, BitsAreBottomUpRowsWithWhiteAsOne) {
    uint8_t bits[kContourBitmapBytes];
    ContourBitmapBits(0, bits);
    // Bottom row: only column 0 (height 0) is white; top row: only column 31 is black.
    EXPECT_EQ(LE32(bits), 0x00000080u);
    EXPECT_EQ(LE32(bits + 31 * kContourBitmapRowBytes), 0xFEFFFFFFu);
    Heights h = HeightsOf(9);
    ContourBitmapBits(9, bits);
    for (int x = 0; x < kContourPictureSize; ++x)
        for (int y = 0; y < kContourPictureSize; ++y) ASSERT_EQ(Black(bits, x, y), y < h[x]) << x << " " << y;
}

TEST(ContourBitmap, BmpFileHasMonochromeHeadersAndTheBits) {
    uint8_t file[kContourBmpFileBytes];
    ContourBmpFile(1, file);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(LE32(file + 2), 190u);  // file size
    EXPECT_EQ(LE32(file + 10), 62u);  // offset of the bits
    const uint8_t* info = file + 14;
    EXPECT_EQ(LE32(info), 40u);
    EXPECT_EQ(LE32(info + 4), 32u);
    EXPECT_EQ(LE32(info + 8), 32u);
    EXPECT_EQ(info[12] | info[13] << 8, 1);  // planes
    EXPECT_EQ(info[14] | info[15] << 8, 1);  // bits per pixel
    EXPECT_EQ(LE32(info + 16), 0u);          // uncompressed
    EXPECT_EQ(LE32(info + 20), 128u);
    EXPECT_EQ(LE32(info + 32), 2u);
    EXPECT_EQ(LE32(info + 40), 0x00000000u);  // palette entry 0 black
    EXPECT_EQ(LE32(info + 44), 0x00FFFFFFu);  // entry 1 white
    uint8_t bits[kContourBitmapBytes];
    ContourBitmapBits(1, bits);
    EXPECT_TRUE(std::equal(bits, bits + kContourBitmapBytes, file + 62));
}

}  // namespace
