/*
 * Does the arithmetic of the maps panel and the preview tools on values the caller owns: the list,
 * a placement, a rotation drag. A placement becomes four zoomed corners, from which both the drawn
 * frame and the hit test are built, and the handle code the hit test returns is what a resize step
 * takes. Resizing works in the frame's own unrotated axes and turns only the centre's shift back
 * to the document. A resize or pan step that can't be carried out leaves the old value in force.
 */
#include "ui/model/maps_math.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/wide.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "style/style.h"

namespace {

// Null stands for a background and for a kind outside the switch alike; MapLabel writes
// "Background" for both.
const char* KindName(uint32_t flagWord) {
    if (flagWord & kMapBackground) return nullptr;
    switch (flagWord & kMapKindMask) {
    case kMapColor: return "Color Map";
    case kMapOpacity: return "Opacity Map";
    case kMapShininess: return "Shininess Map";
    case kMapStrength: return "Shin. Strength Map";
    case kMapReflectivity: return "Reflectivity Map";
    case kMapBump: return "Bump Map";
    }
    return nullptr;
}

size_t ListLength(const MapEntry* e) {
    size_t n = 0;
    for (; e; e = e->next) ++n;
    return n;
}

// The frame's corner points relative to nothing: x, y in zoomed document pixels, unrounded,
// in the order -x-y, +x-y, +x+y, -x+y.
void Corners(const Placement& p, double z, double x[4], double y[4]) {
    const double c = std::cos(p.angle), s = std::sin(p.angle);
    const double lx[4] = {-p.width / 2, p.width / 2, p.width / 2, -p.width / 2};
    const double ly[4] = {-p.height / 2, -p.height / 2, p.height / 2, p.height / 2};
    for (int k = 0; k < 4; ++k) {
        x[k] = z * (lx[k] * c - ly[k] * s) + z * p.centerX;
        y[k] = z * (lx[k] * s + ly[k] * c) + z * p.centerY;
    }
}

// 16.16 of a coordinate, held far inside 64 bits so that the products below stay exact.
int64_t Fixed(double v) {
    constexpr double kLimit = 70368744177664.0;  // 2^46
    // NaN fails to equal itself and becomes 0. The limits hold the rest to 2^30 pixels either way,
    // because converting a double that doesn't fit the integer type is undefined.
    if (!(v == v)) return 0;
    if (v > kLimit / 65536) v = kLimit / 65536;
    if (v < -kLimit / 65536) v = -kLimit / 65536;
    return int64_t(v * 65536.0);
}

bool Finite(double v) { return std::isfinite(v) && std::fabs(v) < 3.0e38; }  // also as a float

}  // namespace

void MapLabel(const MapEntry& map, char* text, size_t size) {
    if (!size) return;
    const char* kind = KindName(map.flagWord);
    if (!kind) {
        snprintf(text, size, "Background");
        return;
    }
    char base[kMaxImagePath + 1] = "";
    if (map.image) {
        const char* path = map.image->path;
        const char* slash = strrchr(path, '\\');
        const char* name = slash ? slash + 1 : path;
        // The first dot ends the name, so "brick.v2.tif" gives "brick". The length is then capped
        // to leave room in base for the terminator.
        size_t n = strcspn(name, ".");
        if (n > kMaxImagePath) n = kMaxImagePath;
        memcpy(base, name, n);
        base[n] = 0;
    }
    snprintf(text, size, "%s - %s", kind, base);
}

bool MayShareWith(const MapEntry* list, const MapEntry* map, const MapEntry* candidate) {
    if (!candidate || candidate == map || (candidate->flagWord & kMapBackground)) return false;
    // Bounded by the list's length, so that a ring read from a file can't hold us; a chain
    // that long is a ring and is refused.
    const size_t length = ListLength(list);
    const MapEntry* e = candidate;
    for (size_t steps = 0; steps <= length; ++steps) {
        // If candidate already takes its placement from map, directly or through others, sharing
        // would close a loop in which no map has a placement of its own.
        if (e == map) return false;
        if (!e->mapping.entry) return true;
        e = e->mapping.entry;
    }
    return false;
}

void UntieSharers(MapEntry* list, const MapEntry* gone) {
    MapEntry* first = nullptr;
    for (MapEntry* e = list; e; e = e->next) {
        if (e == gone || e->mapping.entry != gone) continue;
        if (!first) {
            // With A, B and C sharing gone, A becomes the source and B and C point at it, so the
            // group still has one common placement.
            first = e;
            e->mapping = MapMapping{kMappingCustom, nullptr};
        } else {
            e->mapping = MapMapping{kMappingShared, first};
        }
    }
}

bool ToggleReplacesMap(uint32_t flagWord, uint32_t toggled) {
    if (toggled == kFlagOuter) return true;
    if (toggled == kFlagInner) return !(flagWord & kFlagOuter);
    return !(flagWord & (kFlagInner | kFlagOuter));
}

// Going through Fixed holds each corner to a range that fits int32_t. Dividing as a double and
// truncating makes -1.5 into -1, where a right shift would give -2.
void FramePixels(const Placement& p, double z, FramePoint points[8]) {
    double x[4], y[4];
    Corners(p, z, x, y);
    // Truncated toward zero, negative coordinates too.
    for (int k = 0; k < 4; ++k) points[k] = FramePoint{int32_t(std::trunc(Fixed(x[k]) / 65536.0)),
                                                       int32_t(std::trunc(Fixed(y[k]) / 65536.0))};
    for (int k = 0; k < 4; ++k) {
        const FramePoint a = points[k], b = points[(k + 1) % 4];
        points[4 + k] = FramePoint{(a.x + b.x) / 2, (a.y + b.y) / 2};
    }
}

int HitTestFrame(const Placement& p, double z, int32_t x, int32_t y) {
    double cx[4], cy[4];
    Corners(p, z, cx, cy);
    int64_t fx[8], fy[8];
    for (int k = 0; k < 4; ++k) fx[k] = Fixed(cx[k]), fy[k] = Fixed(cy[k]);
    for (int k = 0; k < 4; ++k) {
        fx[4 + k] = (fx[k] + fx[(k + 1) % 4]) / 2;
        fy[4 + k] = (fy[k] + fy[(k + 1) % 4]) / 2;
    }
    // Handles are tried before the inside and corners before midpoints, so on a frame only a few
    // pixels wide a corner wins.
    const int64_t X = int64_t(x) * 65536, Y = int64_t(y) * 65536, box = 3 * 65536;
    for (int k = 0; k < 8; ++k)
        if (fx[k] >= X - box && fx[k] <= X + box && fy[k] >= Y - box && fy[k] <= Y + box) return kFrameCodes[k];
    // Inside: on the same side of all four edges as the frame's own turn.
    auto turn = [](int64_t ax, int64_t ay, int64_t bx, int64_t by) { return Compare(Mul64(ax, by), Mul64(ay, bx)); };
    // The sign of the cross product of the two edges that leave corner 0. It flips when exactly
    // one of width and height is negative, so a mirrored frame still has an inside.
    const int orientation = turn(fx[1] - fx[0], fy[1] - fy[0], fx[3] - fx[0], fy[3] - fy[0]);
    if (orientation == 0) return kPartOutside;
    for (int k = 0; k < 4; ++k) {
        const int j = (k + 1) % 4;
        // A point on an edge's line gives 0, which doesn't reject it.
        if (turn(fx[j] - fx[k], fy[j] - fy[k], X - fx[k], Y - fy[k]) == -orientation) return kPartOutside;
    }
    return kPartInside;
}

bool ResizePlacement(Placement* p, int handle, double px, double py, bool shift, bool ctrl) {
    // (hx, hy) is the handle and (ox, oy) the opposite one, measured from the centre along the
    // frame's own axes. A side handle has 0 on the other axis.
    const double hx = (handle & kSideRight) ? p->width / 2 : (handle & kSideLeft) ? -p->width / 2 : 0;
    const double hy = (handle & kSideBottom) ? p->height / 2 : (handle & kSideTop) ? -p->height / 2 : 0;
    const double ox = -hx, oy = -hy;
    const bool xSide = handle & (kSideLeft | kSideRight), ySide = handle & (kSideTop | kSideBottom);
    const double c = std::cos(p->angle), s = std::sin(p->angle);
    const double dx = px - p->centerX, dy = py - p->centerY;
    double t = dx * c + dy * s, u = -dx * s + dy * c;
    // With Ctrl both sides move, so the distance from the centre counts double. For width 100, the
    // right handle and a pointer at 70, t becomes 90 and the scale (90 + 50) / 100 = 1.4; without
    // Ctrl it is 1.2 and the centre shifts by 10.
    if (ctrl) t = 2 * t - hx, u = 2 * u - hy;
    double sx = 1, sy = 1;
    if (shift) {
        const double length2 = (hx - ox) * (hx - ox) + (hy - oy) * (hy - oy);
        if (!(length2 > 0)) return false;
        // Projects the pointer onto the line from the opposite handle through the dragged one,
        // which yields a single factor for both sizes. A factor of 0 would collapse the frame for
        // good, so it is taken as 1.
        double lambda = ((t - ox) * (hx - ox) + (u - oy) * (hy - oy)) / length2;
        if (lambda == 0) lambda = 1;
        t = ox + lambda * (hx - ox), u = oy + lambda * (hy - oy);
        sx = sy = lambda;
    } else {
        // A scale taken as 1 keeps the handle where it was, so that the centre stays too.
        if (xSide) {
            // A side of size 0 has both handles in one place, and no factor could open it again.
            if (hx == ox) return false;
            sx = (t - ox) / (hx - ox);
            if (sx == 0) sx = 1, t = hx;
        } else {
            t = hx;
        }
        if (ySide) {
            if (hy == oy) return false;
            sy = (u - oy) / (hy - oy);
            if (sy == 0) sy = 1, u = hy;
        } else {
            u = hy;
        }
    }
    // The step is built in a copy, so that the check at the end can still refuse it with *p
    // untouched.
    Placement n = *p;
    n.width = p->width * sx;
    n.height = p->height * sy;
    if (!ctrl) {
        // The mean of the opposite handle and the dragged point, both back on the document.
        const double mx = (ox + t) / 2, my = (oy + u) / 2;
        n.centerX = p->centerX + mx * c - my * s;
        n.centerY = p->centerY + mx * s + my * c;
    }
    if (!Finite(n.width) || !Finite(n.height) || !Finite(n.centerX) || !Finite(n.centerY)) return false;
    *p = n;
    return true;
}

double RotateStep(RotationDrag* d, double px, double py, double qx, double qy, bool shift) {
    constexpr double kPi = 3.14159265358979323846;
    double delta = std::atan2(py, px) - std::atan2(qy, qx);
    // Brings the step into (-180, 180] degrees: going from 179 to -179 gives -358, which becomes
    // 2.
    if (delta > kPi) delta -= 2 * kPi;
    else if (delta <= -kPi) delta += 2 * kPi;
    // running stays unsnapped, so that small steps add up while Shift is held.
    d->running += delta;
    if (!shift) return d->running;
    const double change = d->running - d->start;
    // The change is snapped, not the angle: start 10 and running 48 degrees give 38 - 8 = 30, so
    // 40. running must therefore begin equal to start.
    return d->start + change - std::fmod(change, kPi / 12);
}

bool HandStep(int32_t dx, int32_t dy, double z, int32_t* px, int32_t* py) {
    *px = int32_t(std::trunc(dx / z));
    *py = int32_t(std::trunc(dy / z));
    // Movement on one axis is enough: at zoom 3 a move of (5, 2) pans by (1, 0).
    return *px != 0 || *py != 0;
}

int32_t PanAxis(int32_t start, int32_t step, double z, int32_t documentSize, int32_t clientSize) {
    const double extent = std::ceil(z * documentSize) - clientSize;
    const int64_t next = int64_t(start) + step;
    // A step past the end is dropped, not shortened. At zoom 2, with a document of 500 and a
    // client of 600, extent is 400; from 190 a step of 15 would reach 410, so the start stays 190.
    if (step == 0 || extent <= 0 || next < 0 || z * double(next) > extent) return start;
    return int32_t(next);
}
