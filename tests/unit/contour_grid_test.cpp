#include <gtest/gtest.h>

#include "style/style.h"
#include "ui/model/contour_grid.h"

namespace {

// Cell under the mouse: the grid's last pixel column and row (231) lie on its final outline
// and are outside, as is anything left of or above it.
TEST(ContourPickerGrid, CellUnderTheMouse) {
    struct Case {
        int x, y, cell;
    };
    const Case cases[] = {
        {0, 0, 0},      {32, 0, 0},     {33, 0, 1},     {0, 33, 7},    {230, 0, 6},
        {0, 230, 42},   {230, 230, 48}, {231, 0, -1},   {0, 231, -1},  {231, 231, -1},
        {-1, 10, -1},   {10, -1, -1},   {100, 150, 31}, {5000, 5, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(PickerCellAt(c.x, c.y), c.cell) << c.x << ", " << c.y;
    EXPECT_EQ(kPickerClientSize, 232);
}

// Neighbouring squares share their outline, and the last one closes the client area.
TEST(ContourPickerGrid, SquaresShareTheirOutlines) {
    EXPECT_EQ(PickerCellSquare(0).left, 0);
    EXPECT_EQ(PickerCellSquare(1).left, 33);
    EXPECT_EQ(PickerCellSquare(7).top, 33);
    const CellSquare last = PickerCellSquare(kContourCount - 1);
    EXPECT_EQ(last.left + kPickerPitch + 1, kPickerClientSize);
    EXPECT_EQ(last.top + kPickerPitch + 1, kPickerClientSize);
    for (int i = 0; i < kContourCount; ++i) {
        const CellSquare s = PickerCellSquare(i);
        EXPECT_EQ(PickerCellAt(s.left + 1, s.top + 1), i) << "the picture's first pixel is in its cell";
        EXPECT_EQ(PickerCellAt(s.left + kPickerPitch - 1, s.top + kPickerPitch - 1), i);
    }
}

}  // namespace
