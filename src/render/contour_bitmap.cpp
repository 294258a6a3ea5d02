#include "render/contour_bitmap.h"

#include <algorithm>
#include <cmath>

#include "render/contour_tables.h"

namespace {

constexpr uint16_t kPictureDepth = 100;
constexpr int kEntriesPerColumn = kContourEntries / kContourPictureSize;
// A vertical wall (vertical component 0) has no finite slope; it is drawn as a steep step of
// 16 entries' height, two pixels of the picture at depth 100, so walls show without
// swallowing the rest of the curve. Every finite slope of the built-in shapes at depth 100
// is within this bound but the first entries of the steep arcs, which lose next to nothing.
constexpr double kSteepestSlope = 16.0;

double EntrySlope(const ContourEntry& e) {
    double h = e.horizontal, v = e.vertical;
    if (std::fabs(h) >= kSteepestSlope * std::fabs(v)) return h < 0 ? -kSteepestSlope : kSteepestSlope;
    return h / v;
}

void PutLE16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v) {
    PutLE16(p, v);
    PutLE16(p + 2, v >> 16);
}

}  // namespace

void ContourColumnHeights(uint16_t contourWord, uint8_t heights[kContourPictureSize]) {
    ContourTable table;
    ZoneTable zones;
    BuildContourTables(table, zones, contourWord, kPictureDepth, 1);

    // The profile index grows toward the outline, and a positive horizontal component means
    // the surface falls toward the far edge, so the height rises with the index by the
    // entry's slope (in units of one entry's width).
    double columnMean[kContourPictureSize];
    double z = 0.0;
    for (int x = 0; x < kContourPictureSize; ++x) {
        double sum = 0.0;
        for (int i = x * kEntriesPerColumn; i < (x + 1) * kEntriesPerColumn; ++i) {
            double slope = EntrySlope(table.entry[i]);
            sum += z + slope / 2.0;  // mean height over the entry
            z += slope;
        }
        columnMean[x] = sum / kEntriesPerColumn;
    }

    const double low = *std::min_element(columnMean, columnMean + kContourPictureSize);
    const double high = *std::max_element(columnMean, columnMean + kContourPictureSize);
    const double range = high > low ? high - low : 1.0;
    for (int x = 0; x < kContourPictureSize; ++x) {
        long n = std::lround((columnMean[x] - low) / range * kContourPictureSize);
        heights[x] = uint8_t(std::clamp(n, 0L, long(kContourPictureSize)));
    }
}

void ContourBitmapBits(uint16_t contourWord, uint8_t bits[kContourBitmapBytes]) {
    uint8_t heights[kContourPictureSize];
    ContourColumnHeights(contourWord, heights);
    for (int y = 0; y < kContourPictureSize; ++y) {  // y counts rows from the bottom
        uint8_t* row = bits + y * kContourBitmapRowBytes;
        std::fill(row, row + kContourBitmapRowBytes, uint8_t(0));
        for (int x = 0; x < kContourPictureSize; ++x) {
            if (y >= heights[x]) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    }
}

void ContourBmpFile(uint16_t contourWord, uint8_t file[kContourBmpFileBytes]) {
    constexpr uint32_t kBitsOffset = 14 + 40 + 8;
    std::fill(file, file + kBitsOffset, uint8_t(0));
    file[0] = 'B';
    file[1] = 'M';
    PutLE32(file + 2, kContourBmpFileBytes);
    PutLE32(file + 10, kBitsOffset);
    uint8_t* info = file + 14;
    PutLE32(info + 0, 40);
    PutLE32(info + 4, kContourPictureSize);
    PutLE32(info + 8, kContourPictureSize);  // positive: rows bottom-up
    PutLE16(info + 12, 1);                   // planes
    PutLE16(info + 14, 1);                   // bits per pixel
    PutLE32(info + 20, kContourBitmapBytes);
    PutLE32(info + 32, 2);  // colours used
    uint8_t* palette = info + 40;  // entry 0 black, entry 1 white (blue, green, red, 0)
    palette[4] = palette[5] = palette[6] = 0xFF;
    ContourBitmapBits(contourWord, file + kBitsOffset);
}
