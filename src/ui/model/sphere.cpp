/*
 * Renders a lit sphere and an image-filled disk into caller-supplied pixel buffers, and turns a
 * mouse position into a light direction. Normals and edge coverage are computed once for a single
 * quadrant, and SphereAt mirrors them to the whole square for both drawing functions. A light's
 * ramp must be filled by MakeRamp before DrawLightSphere looks colours up in it. Each pixel is
 * finally blended over the face colour by its coverage, which smooths the rim.
 */
#include "ui/model/sphere.h"

#include <cmath>

#include "maps/image_list.h"
#include "style/style.h"

namespace {

// A corner at squared distance q from the centre: inside radius 31 fully covered, fading to
// nothing at radius 32.
int CornerCoverage(int q) {
    if (q <= 961) return 255;
    // For q = 992 the root is about 31.496, so f is 126 and the coverage 129. At radius 32 f
    // reaches 255 and the result is 0.
    int f = int((std::sqrt(double(q)) - 31.0) * 255.0);
    return f > 254 ? 0 : 255 - f;
}

SphereTables MakeTables() {
    SphereTables t{};
    for (int r = 0; r < kQuadrant; ++r)
        for (int c = 0; c < kQuadrant; ++c) {
            float nx = (float(c) + 0.5f) / 32.0f, ny = (float(r) + 0.5f) / 32.0f;
            float rr = nx * nx + ny * ny;
            t.nx[r][c] = nx;
            t.ny[r][c] = ny;
            // Radius 32 is the unit length. The -1 marks a pixel whose centre lies outside the
            // sphere; its coverage can still be above 0, and the drawing functions then blend in
            // black.
            t.nz[r][c] = rr <= 1.0f ? std::sqrt(1.0f - rr) : -1.0f;
            int sum = CornerCoverage(c * c + r * r) + CornerCoverage((c + 1) * (c + 1) + r * r) +
                      CornerCoverage(c * c + (r + 1) * (r + 1)) +
                      CornerCoverage((c + 1) * (c + 1) + (r + 1) * (r + 1));
            // Four corners of at most 255 sum to 1020, so the mean fits a byte.
            t.coverage[r][c] = uint8_t(sum >> 2);
        }
    return t;
}

uint32_t Word(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | b; }

uint32_t Over(uint32_t colour, uint32_t face, uint8_t a) {
    return Word(OverFace(uint8_t(colour >> 16), uint8_t(face >> 16), a),
                OverFace(uint8_t(colour >> 8), uint8_t(face >> 8), a),
                OverFace(uint8_t(colour), uint8_t(face), a));
}

}  // namespace

const SphereTables& Sphere() {
    // Built on the first call and shared afterwards.
    static const SphereTables tables = MakeTables();
    return tables;
}

SpherePixel SphereAt(int x, int y) {
    const SphereTables& t = Sphere();
    // The centre column and row belong to the positive side: they use table index 0 and a sign of
    // +1, while the pixels one step to either side both use index 1.
    int c = x >= kSphereCentre ? x - kSphereCentre : kSphereCentre - x;
    int r = y >= kSphereCentre ? y - kSphereCentre : kSphereCentre - y;
    float sx = x >= kSphereCentre ? 1.0f : -1.0f, sy = y >= kSphereCentre ? 1.0f : -1.0f;
    return SpherePixel{sx * t.nx[r][c], sy * t.ny[r][c], t.nz[r][c], t.coverage[r][c]};
}

void MakeRamp(const LightRecord& light, ColorRamp* ramp) {
    const float k = 1.0f / 255.0f;
    for (int i = 0; i < 256; ++i) {
        float b = float(i) * k;
        b *= b;
        // A light that is off lights nothing, its highlight included.
        int highlight = 0;
        // The factor is 1/55, so the highlight climbs from 0 at 200 to 190 at 255; at 250 it is
        // only 28. It is added equally to the three channels, after the light's colour, and so
        // looks white.
        if (i > 200 && light.colorWord != 0) highlight = int(190.0 * std::pow(double(float(i - 200) * 0.018181818f), 20.0));
        for (int ch = 0; ch < 3; ++ch) {
            // The squared brightness darkens the middle range: index 100 with a factor of 1 gives
            // 39. The sum with the highlight can pass 255 and is clamped below.
            int v = int(b * light.colorFactors[ch] * 255.0f) + highlight;
            ramp->rgb[i][ch] = uint8_t(v > 255 ? 255 : v);
        }
    }
}

void DrawLightSphere(const LightRecord& light, const ColorRamp& ramp, uint32_t faceColor,
                     uint32_t* pixels) {
    for (int y = 0; y < kSphereSize; ++y)
        for (int x = 0; x < kSphereSize; ++x) {
            SpherePixel n = SphereAt(x, y);
            uint32_t colour = 0;
            if (n.nz >= 0.0f) {
                float s = n.nx * light.direction[0] + n.ny * light.direction[1] + n.nz * light.direction[2];
                // Pixels turned away from the light stay black, as does every pixel when the
                // direction holds a NaN, since the comparison is then false.
                if (s > 0.0f) {
                    int i = int(s * 255.0f);
                    // Rounding can take the dot product slightly above 1, which would index past
                    // the ramp.
                    if (i > 255) i = 255;
                    colour = Word(ramp.rgb[i][0], ramp.rgb[i][1], ramp.rgb[i][2]);
                }
            }
            pixels[y * kSphereSize + x] = Over(colour, faceColor, n.coverage);
        }
}

void DrawReflectionDisk(const ImageEntry* image, uint32_t faceColor, uint32_t* pixels) {
    for (int y = 0; y < kSphereSize; ++y)
        for (int x = 0; x < kSphereSize; ++x) {
            SpherePixel n = SphereAt(x, y);
            uint32_t colour = 0;
            if (image && image->width && image->height && n.nz >= 0.0f) {
                const int32_t w = image->width, h = image->height;
                // 16.16: the image fills the disk's bounding square.
                int64_t u = int64_t((1.0f + n.nx) * float(w) / 2.0f * 65536.0f);
                int64_t v = int64_t((1.0f + n.ny) * float(h) / 2.0f * 65536.0f);
                int32_t col = int32_t(u >> 16), row = int32_t(v >> 16);
                // Blending is horizontal only; the row is the one the point falls in. With w = 64
                // and nx = 1/64, u is 32.5, so columns 32 and 33 count about half each.
                uint32_t f = uint32_t(u & 0xFFFF);
                // Both columns are clamped separately, so at the right edge the last column is
                // blended with itself instead of reading beyond the line.
                int32_t c0 = col < 0 ? 0 : col > w - 1 ? w - 1 : col;
                int32_t c1 = col + 1 < 0 ? 0 : col + 1 > w - 1 ? w - 1 : col + 1;
                row = row < 0 ? 0 : row > h - 1 ? h - 1 : row;
                uint8_t rgb[3];
                int planes = ColorPlaneCount(*image);
                for (int ch = 0; ch < 3; ++ch) {
                    // An image without three colour planes supplies its first plane to all
                    // channels and comes out grey.
                    const uint8_t* plane = image->planes + size_t(planes == 3 ? ch : 0) * PlaneSize(*image);
                    const uint8_t* line = plane + size_t(row) * size_t(w);
                    rgb[ch] = uint8_t(((0xFFFFu - f) * line[c0] + f * line[c1]) >> 16);
                }
                colour = Word(rgb[0], rgb[1], rgb[2]);
            }
            pixels[y * kSphereSize + x] = Over(colour, faceColor, n.coverage);
        }
}

bool DragLight(int x, int y, LightRecord* light) {
    // Right and down are positive, as in SphereAt, so the lit spot follows the mouse.
    double p = (x - 32) / 32.0, q = (y - 32) / 32.0;
    double d = std::sqrt(p * p + q * q);
    if (d > 2.0) return false;
    double z;
    if (d > 1.0) {
        // Between radius 1 and 2 the light goes behind the sphere, the distance folded back to 2 -
        // d. At x = 80, y = 32, d is 1.5 and p becomes 0.5, with z about -0.866; at radius 2 the
        // light is straight behind.
        double k = (2.0 - d) / d;
        p *= k;
        q *= k;
        // Rounding never takes the root of a negative number: that would be a NaN light.
        double r = 1.0 - p * p - q * q;
        z = -std::sqrt(r > 0.0 ? r : 0.0);
    } else {
        double r = 1.0 - d * d;
        z = std::sqrt(r > 0.0 ? r : 0.0);
    }
    SetLightDirection(*light, float(p), float(q), float(z));
    return true;
}
