/*
 * Turns picker points into row-major cell numbers and back, and a bevel's flip bits into an origin
 * with signed extents.
 */
#include "ui/model/contour_grid.h"

#include "style/style.h"

int PickerCellAt(int x, int y) {
    const int last = kPickerClientSize - 2;  // 230: the grid's inside ends here
    // At 231 the division would give column 7, which is the next row's first cell.
    if (x < 0 || y < 0 || x > last || y > last) return -1;
    return (y / kPickerPitch) * kPickerColumns + x / kPickerPitch;
}

CellSquare PickerCellSquare(int cell) {
    return CellSquare{kPickerPitch * (cell % kPickerColumns), kPickerPitch * (cell / kPickerColumns)};
}

ContourPlacement PlaceContourPicture(int x, int y, uint16_t contourWord) {
    const bool reverse = contourWord & kContourReverse, invert = contourWord & kContourInvert;
    const int n = kContourPictureSize;
    return ContourPlacement{reverse ? x + n - 1 : x, invert ? y + n - 1 : y, reverse ? -n : n, invert ? -n : n, invert};
}
