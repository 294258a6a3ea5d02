/*
 * Lays images out in a grid on a grey RGB sheet with a numeric label centred under each.
 * ContactSheet sizes the sheet from the first image, so larger cells are cropped and smaller ones
 * leave ground showing. Cell pixels and label digits both go through Put, which does the clipping
 * and blending.
 */
#include "host/contact_sheet.h"

#include <algorithm>

namespace qbhost {

namespace {
// Rows of three dots, top to bottom, the high bit on the left.
constexpr uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
// A label strip is 10 pixels of digits plus a 4 pixel gap above and below, 18 in all.
constexpr int kGap = 4, kLabelScale = 2, kLabelHeight = 5 * kLabelScale + 2 * kGap;
constexpr uint8_t kGround = 40, kInk = 230;

// Needs at least three channels; a fourth is left unchanged.
void Put(Image& image, int x, int y, const uint8_t* rgb, uint8_t alpha) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    uint8_t* p = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.channels)];
    // Adding 127 rounds to nearest: 230 at alpha 128 over 40 gives 34647 / 255 = 135.
    for (int c = 0; c < 3; ++c) p[c] = uint8_t((rgb[c] * alpha + p[c] * (255 - alpha) + 127) / 255);
}
}  // namespace

void DrawDigits(Image& image, int x, int y, const std::string& text, int scale, uint8_t value) {
    const uint8_t ink[3] = {value, value, value};
    for (char ch : text) {
        if (ch >= '0' && ch <= '9')
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col)
                    if (kDigits[ch - '0'][row] & (4 >> col))
                        for (int dy = 0; dy < scale; ++dy)
                            for (int dx = 0; dx < scale; ++dx)
                                Put(image, x + col * scale + dx, y + row * scale + dy, ink, 255);
        // Other characters advance too, so they show as blanks.
        x += 4 * scale;
    }
}

Image ContactSheet(const std::vector<Image>& cells, const std::vector<std::string>& labels, int columns) {
    Image sheet;
    if (cells.empty() || columns < 1) return sheet;
    int w = cells[0].width, h = cells[0].height;
    int rows = (int(cells.size()) + columns - 1) / columns;
    // With fewer cells than columns, the sheet narrows to fit them.
    columns = std::min(columns, int(cells.size()));
    sheet.width = kGap + columns * (w + kGap);
    sheet.height = kGap + rows * (h + kLabelHeight);
    sheet.channels = 3;
    sheet.pixels.assign(size_t(sheet.width) * size_t(sheet.height) * 3, kGround);
    for (size_t i = 0; i < cells.size(); ++i) {
        const Image& cell = cells[i];
        int left = kGap + int(i % size_t(columns)) * (w + kGap), top = kGap + int(i / size_t(columns)) * (h + kLabelHeight);
        bool rgb = cell.channels >= 3, alpha = cell.channels == 2 || cell.channels == 4;
        for (int y = 0; y < std::min(h, cell.height); ++y)
            for (int x = 0; x < std::min(w, cell.width); ++x) {
                const uint8_t* p = &cell.pixels[(size_t(y) * size_t(cell.width) + size_t(x)) * size_t(cell.channels)];
                // Grey cells repeat their first byte in all three channels.
                uint8_t rgbv[3] = {p[0], rgb ? p[1] : p[0], rgb ? p[2] : p[0]};
                Put(sheet, left + x, top + y, rgbv, alpha ? p[cell.channels - 1] : 255);
            }
        if (i < labels.size()) {
            // The last digit has no trailing gap, so "128" is 3 * 8 - 2 = 22 pixels wide.
            int textWidth = int(labels[i].size()) * 4 * kLabelScale - kLabelScale;
            DrawDigits(sheet, left + (w - textWidth) / 2, top + h + kGap, labels[i], kLabelScale, kInk);
        }
    }
    return sheet;
}

}  // namespace qbhost
