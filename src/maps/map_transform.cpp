#include "maps/map_transform.h"

#include <cmath>
#include <cstdint>

#include "maps/image_list.h"
#include "maps/map_entry.h"

namespace {

// Truncation toward zero into 32 bits; values a settings file can make absurd (not finite,
// or beyond the 16.16 range) saturate instead of being undefined.
int32_t Truncate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

bool HasArea(const MapEntry& e) {
    return std::isfinite(e.width) && std::isfinite(e.height) && e.width != 0 && e.height != 0 &&
           std::isfinite(e.angle) && std::isfinite(e.centerX) && std::isfinite(e.centerY);
}

}  // namespace

int32_t WrapCoordinate(int32_t a, int32_t size) {
    if (size <= 0) return 0;
    int32_t m = a % size;
    return m < 0 ? m + size : m;
}

bool MapIsSampled(const MapEntry& e) {
    return e.image && e.image->width && e.image->height && HasArea(e);
}

void ComputeMapTransform(MapEntry* e) {
    if (!e || !e->image) return;
    if (!HasArea(*e)) {
        e->colStepRow = e->colStepCol = e->rowStepRow = e->rowStepCol = 0;
        e->originRow = e->originCol = 0;
        return;
    }
    // Single precision like the placement itself; the sine and cosine are rounded from
    // double so that both builds agree and quarter turns give exact steps.
    const float W = e->image->width, H = e->image->height;
    const float w = e->width, h = e->height;
    const float c = float(std::cos(double(e->angle))), s = float(std::sin(double(e->angle)));

    // Image column per pixel right and down, image row per pixel right and down.
    e->colStepCol = Truncate(W * c / w * 65536.0f);
    e->rowStepCol = Truncate(W * s / w * 65536.0f);
    e->colStepRow = Truncate(-H * s / h * 65536.0f);
    e->rowStepRow = Truncate(H * c / h * 65536.0f);

    // The corner that maps to image (0, 0): centre - U/2 - V/2, with U = w (cos, sin) and
    // V = h (-sin, cos).
    const float x0 = -(w * c) / 2 + (h * s) / 2 + e->centerX;
    const float y0 = -(w * s) / 2 - (h * c) / 2 + e->centerY;
    // The sum wraps in 32 bits like the stepping that follows it.
    e->originCol = int32_t(uint32_t(Truncate(float(e->rowStepCol) * -y0)) +
                           uint32_t(Truncate(float(e->colStepCol) * -x0)));
    e->originRow = int32_t(uint32_t(Truncate(float(e->rowStepRow) * -y0)) +
                           uint32_t(Truncate(float(e->colStepRow) * -x0)));
}
