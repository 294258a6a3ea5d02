/*
 * Fills the shared cosine and sine table and turns direction vectors into its indices; entries are
 * zero until BuildDirectionTable has run.
 */
#include "geometry/direction_table.h"

#include <cmath>
#include <numbers>

DirectionEntry gDirectionTable[kDirectionSteps];

void BuildDirectionTable() {
    const double step = 2.0 * std::numbers::pi / kDirectionSteps;
    for (int k = 0; k < kDirectionSteps; ++k)
        gDirectionTable[k] = DirectionEntry{float(std::cos(k * step)), float(std::sin(k * step))};
}

int32_t DirectionAngle(double dx, double dy) {
    double theta = std::atan2(-dy, -dx) + std::numbers::pi;  // [0, 2π]
    // For (0, 1) theta is π/2, and 255.75 rounds to 256.
    return int32_t(std::lround(theta * 1023.0 / (2.0 * std::numbers::pi))) & (kDirectionSteps - 1);
}
