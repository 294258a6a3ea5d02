// Contact sheets: equal cells in a grid on a dark ground, each with a number drawn under it in
// a tiny built-in bitmap font (digits only, 3 x 5 dots).
#pragma once

#include <string>
#include <vector>

#include "host/image_io.h"

namespace qbhost {

// Draws the decimal digits of text with their top-left at (x, y), each dot scale pixels wide,
// in the given grey or colour (all channels but alpha, which becomes opaque). Other
// characters leave a gap.
void DrawDigits(Image& image, int x, int y, const std::string& text, int scale, uint8_t value);

// The cells (RGB or RGBA, all of one size; alpha is laid over the ground) in rows of columns,
// cell i labelled with labels[i].
Image ContactSheet(const std::vector<Image>& cells, const std::vector<std::string>& labels, int columns);

}  // namespace qbhost
