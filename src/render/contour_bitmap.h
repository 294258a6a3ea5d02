// The pictures of the contours for the dialog: the height of the profile, drawn as a black
// area under the curve on white, 32 x 32 pixels. The heights are integrated from the contour
// tables themselves, so a picture always shows what the shading does. Pure computation:
// standard library only, for the resource generator as well as the module.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kContourPictureSize = 32;
// Monochrome bottom-up rows of 32 bits: 4 bytes each, already a multiple of 4.
constexpr int kContourBitmapRowBytes = 4;
constexpr int kContourBitmapBytes = kContourBitmapRowBytes * kContourPictureSize;
// A whole .bmp file: file header 14, info header 40, two palette entries, the bits.
constexpr int kContourBmpFileBytes = 14 + 40 + 8 + kContourBitmapBytes;

// Black pixels of each column, counted from the bottom (0..32). Column x shows profile
// entries 8x..8x+7: the bevel's far edge is on the left, the outline on the right. The
// profile is built at depth 100 from the contour word (shape number and both flip bits), and
// its height range is stretched over the full 32 pixels, so that the picture of a vertically
// flipped contour is the upside-down complement of the unflipped one, as the dialog draws it.
void ContourColumnHeights(uint16_t contourWord, uint8_t heights[kContourPictureSize]);

// The same picture as the bits of a Windows monochrome DIB: rows bottom-up, leftmost pixel in
// the most significant bit, bit 1 white (palette entry 1) and bit 0 black (entry 0).
void ContourBitmapBits(uint16_t contourWord, uint8_t bits[kContourBitmapBytes]);

// The picture as a complete .bmp file (little-endian headers, black and white palette).
void ContourBmpFile(uint16_t contourWord, uint8_t file[kContourBmpFileBytes]);
