// The contour picker's grid, free of windows: 7 x 7 thumbnails of the 49 contours at a pitch
// of 33 pixels, each cell's 34-pixel square sharing its outline with its neighbours; and how a
// 32 x 32 contour picture is laid down with a bevel's flips, on the picker and on the contour
// button alike.
#pragma once

#include <cstdint>

constexpr int kPickerColumns = 7;
constexpr int kPickerPitch = 33;
constexpr int kPickerClientSize = kPickerColumns * kPickerPitch + 1;  // 232
constexpr int kContourPictureSize = 32;

// The cell under (x, y) of the picker's client area, or -1: the last column and row (231) lie
// on the final outline and count as outside, as does anything left of or above the grid.
int PickerCellAt(int x, int y);

// Cell i's square: from (left, top), kPickerPitch + 1 pixels on each side, its outline
// included; the picture lies one pixel in.
struct CellSquare {
    int left, top;
};
CellSquare PickerCellSquare(int cell);

// How the picture at (x, y) is stretched onto the target: a negative extent mirrors it, with
// the origin on the far pixel. Reverse mirrors left to right; invert mirrors top to bottom and
// swaps the picture's two colours.
struct ContourPlacement {
    int x, y, width, height;
    bool swapColours;
};
ContourPlacement PlaceContourPicture(int x, int y, uint16_t contourWord);
