/*
 * Turns a pixel record's material bytes and a surface normal into a colour, and a colour into an
 * output word. The style's lights and ambient are first reduced to ShadeInputs, which are then
 * rearranged into a LitModel holding one light per SSE lane. Lit pixels go through ShadeLitWith
 * and unlit ones through ShadeFlat; both add the same reflection lookup and cap the result at 1,
 * as PackWord needs. Material bytes stay in 0..255 during lighting, so the factors they meet carry
 * the division by 255. Nothing here allocates, and the image planes are borrowed through plain
 * pointers.
 */
#include "render/shading.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <xmmintrin.h>

#include "style/style.h"

namespace {

constexpr float kInvByteSquare = 1.0f / 65025.0f;

// Only the upper end needs a cap, since the terms summed by the caller are products of bytes and
// cannot be negative.
ShadeColor Clamped(ShadeColor c) {
    return ShadeColor{std::min(c.red, 1.0f), std::min(c.green, 1.0f), std::min(c.blue, 1.0f)};
}

// Adds the reflection term; reflectivity 0 reads nothing.
void AddReflection(ShadeColor& c, const uint8_t* pixel, const ReflectionSampler* sampler,
                   const SurfaceNormal& n) {
    if (!sampler || pixel[kPixelReflectivity] == 0) return;
    // Reflectivity and the sampled colour are both bytes, so one division by 255 x 255 scales
    // their product: 255 with a sample of 255 adds 1.
    const float r = float(pixel[kPixelReflectivity]) / 65025.0f;
    ReflectionColor s = SampleReflection(*sampler, n.x, n.y);
    c.red += r * float(s.red);
    c.green += r * float(s.green);
    c.blue += r * float(s.blue);
}

// Takes 64 bits so that a far-off index is limited before it is narrowed.
int64_t ClampIndex(int64_t i, int32_t max) { return i < 0 ? 0 : (i > max ? max : i); }

}  // namespace

bool MakeReflectionSampler(uint16_t width, uint16_t height, const uint8_t* planes, bool gray,
                           ReflectionSampler& sampler) {
    if (width == 0 || height == 0 || !planes) return false;
    const size_t n = size_t(width) * height;
    // Multiplying nx + 1 by this spans the image in 16.16: for width 100, nx = 0 gives 3276800,
    // which is column 50.
    sampler.halfWidth = float(width) * 32768.0f;
    sampler.halfHeight = float(height) * 32768.0f;
    sampler.maxColumn = int32_t(width) - 1;
    sampler.maxRow = int32_t(height) - 1;
    sampler.stride = width;
    // The pixels are not copied, so the image must outlive the sampler and every copy of it.
    sampler.redPlane = planes;
    sampler.greenPlane = gray ? planes : planes + n;
    sampler.bluePlane = gray ? planes : planes + 2 * n;
    return true;
}

void PrepareShadeInputs(const StyleParameters& style, const ReflectionSampler* reflection,
                        ShadeInputs& inputs) {
    inputs.lightCount = 0;
    for (const LightRecord& light : style.lights) {
        if (light.colorWord == 0) continue;
        // Lights that take part are packed to the front without gaps. There are three slots, so at
        // most three lights may have a nonzero colour word.
        ActiveLight& a = inputs.lights[inputs.lightCount++];
        for (int k = 0; k < 3; ++k) {
            a.direction[k] = light.direction[k];
            a.halfVector[k] = light.halfVector[k];
            a.color[k] = light.colorFactors[k];
        }
    }
    inputs.ambient[0] = float(style.ambientRed) * kInvByteSquare;
    inputs.ambient[1] = float(style.ambientGreen) * kInvByteSquare;
    inputs.ambient[2] = float(style.ambientBlue) * kInvByteSquare;
    inputs.hasReflection = reflection != nullptr;
    inputs.reflection = reflection ? *reflection : ReflectionSampler{};
}

float FastInvSqrt(float s) {
    // Shifting the float's bits halves its exponent and the subtraction negates it, giving a rough
    // 1/sqrt(s). The Newton step then refines it: s = 1 starts near 0.966 and ends near 0.998.
    const int32_t i = 0x5F3759DF - (std::bit_cast<int32_t>(s) >> 1);
    const float y = std::bit_cast<float>(i);
    return y * (1.5f - 0.5f * s * y * y);
}

float HighlightPower(float h, int exponent) {
    float result = 1.0f;
    // p runs through h, h^2, h^4 and so on, and each set bit of the exponent multiplies its power
    // in: 5 (binary 101) gives h x h^4. An exponent of 0 or less returns 1.
    for (float p = h; exponent > 0; exponent >>= 1, p *= p) {
        if (exponent & 1) result *= p;
    }
    return result;
}

// Rebuilds the model on each call; loops over many pixels should prepare it once and call
// ShadeLitWith.
ShadeColor ShadeLit(const uint8_t* pixel, const SurfaceNormal& n, const ShadeInputs& inputs) {
    LitModel model;
    PrepareLitModel(inputs, model);
    return ShadeLitWith(model, pixel, n);
}

void PrepareLitModel(const ShadeInputs& inputs, LitModel& model) {
    // Zeroed first so that unused lanes get dot products of 0, which the later comparisons mask
    // out.
    model = LitModel{};
    const int count = std::clamp(int(inputs.lightCount), 0, 3);
    for (int i = 0; i < count; ++i) {
        const ActiveLight& light = inputs.lights[i];
        model.lightX[i] = light.direction[0];
        model.lightY[i] = light.direction[1];
        model.lightZ[i] = light.direction[2];
        model.halfX[i] = light.halfVector[0];
        model.halfY[i] = light.halfVector[1];
        model.halfZ[i] = light.halfVector[2];
        for (int k = 0; k < 3; ++k) model.color[i][k] = light.color[k];
    }
    for (int k = 0; k < 3; ++k) model.ambient[k] = inputs.ambient[k];
    model.lightCount = count;
    // Points into inputs when there is a reflection, so inputs must outlive the model.
    model.reflection = ReflectionOf(inputs);
}

// Lane by lane, each light gets what the one-light arithmetic gives it: the dot products
// summed x, y, z in that order, the highlight power by the same squarings, and terms masked to
// +0 where the light is behind (d) or the half vector is (h). A masked light adds (0 m + s) c,
// which is s c exactly, or +0 when both are masked, which changes no colour (at most the sign
// of a zero).
ShadeColor ShadeLitWith(const LitModel& model, const uint8_t* pixel, const SurfaceNormal& n) {
    const __m128 m = _mm_setr_ps(float(pixel[kPixelRed]), float(pixel[kPixelGreen]), float(pixel[kPixelBlue]), 0.0f);
    __m128 c = _mm_mul_ps(m, _mm_load_ps(model.ambient));
    if (model.lightCount > 0) {
        const __m128 nx = _mm_set1_ps(n.x), ny = _mm_set1_ps(n.y), nz = _mm_set1_ps(n.z);
        const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, _mm_load_ps(model.lightX)), _mm_mul_ps(ny, _mm_load_ps(model.lightY))),
                                    _mm_mul_ps(nz, _mm_load_ps(model.lightZ)));
        const __m128 h = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, _mm_load_ps(model.halfX)), _mm_mul_ps(ny, _mm_load_ps(model.halfY))),
                                    _mm_mul_ps(nz, _mm_load_ps(model.halfZ)));
        // HighlightPower, all lanes at once.
        __m128 power = _mm_set1_ps(1.0f);
        __m128 p = h;
        // The exponent is 1..256, so at least one bit is set. Leaving before the squaring skips a
        // power that no bit would use.
        for (int e = pixel[kPixelShininess] + 1;;) {
            if (e & 1) power = _mm_mul_ps(power, p);
            e >>= 1;
            if (e == 0) break;
            p = _mm_mul_ps(p, p);
        }
        const float strength = float(pixel[kPixelStrength]) / 255.0f;
        const __m128 zero = _mm_setzero_ps();
        // The mask is needed even though h is in the power: an even exponent would turn h = -0.5
        // into a positive highlight.
        const __m128 s = _mm_and_ps(_mm_cmpgt_ps(h, zero), _mm_mul_ps(_mm_set1_ps(strength), power));
        const __m128 diffuse = _mm_and_ps(_mm_cmpgt_ps(d, zero), _mm_div_ps(d, _mm_set1_ps(255.0f)));
        // The lights in turn: c += (diffuse m + s) colour, with lane i of each spread.
        auto light = [&](const float* color, __m128 spreadDiffuse, __m128 spreadS) {
            c = _mm_add_ps(c, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(spreadDiffuse, m), spreadS), _mm_load_ps(color)));
        };
        // Added one after another, not summed across lanes, because float addition rounds
        // differently in another order.
        light(model.color[0], _mm_shuffle_ps(diffuse, diffuse, 0x00), _mm_shuffle_ps(s, s, 0x00));
        if (model.lightCount > 1) light(model.color[1], _mm_shuffle_ps(diffuse, diffuse, 0x55), _mm_shuffle_ps(s, s, 0x55));
        if (model.lightCount > 2) light(model.color[2], _mm_shuffle_ps(diffuse, diffuse, 0xAA), _mm_shuffle_ps(s, s, 0xAA));
    }
    if (model.reflection && pixel[kPixelReflectivity] != 0) {
        const float r = float(pixel[kPixelReflectivity]) / 65025.0f;
        const ReflectionColor s = SampleReflection(*model.reflection, n.x, n.y);
        c = _mm_add_ps(c, _mm_mul_ps(_mm_set1_ps(r), _mm_setr_ps(float(s.red), float(s.green), float(s.blue), 0.0f)));
    }
    // min(1, c) is (1 < c ? 1 : c), as std::min(c, 1.0f) is, NaN included.
    alignas(16) float out[4];
    _mm_store_ps(out, _mm_min_ps(_mm_set1_ps(1.0f), c));
    return ShadeColor{out[0], out[1], out[2]};
}

ShadeColor ShadeFlat(const uint8_t* pixel, bool withColour, const ReflectionSampler* sampler,
                     const SurfaceNormal& n) {
    ShadeColor color{0.0f, 0.0f, 0.0f};
    if (withColour) {
        color.red = float(pixel[kPixelRed]) / 255.0f;
        color.green = float(pixel[kPixelGreen]) / 255.0f;
        color.blue = float(pixel[kPixelBlue]) / 255.0f;
    }
    AddReflection(color, pixel, sampler, n);
    return Clamped(color);
}

ReflectionColor SampleReflection(const ReflectionSampler& sampler, float nx, float ny) {
    // 64-bit: at nx = 1 an image 32768 or more wide maps past the range of 32 bits.
    const int64_t X = int64_t((nx + 1.0f) * sampler.halfWidth);
    const int64_t Y = int64_t((ny + 1.0f) * sampler.halfHeight);
    // The shift rounds down for negative X too, keeping fc in 0..65535: X = -1 gives column -1 and
    // fc 65535.
    const int64_t col = X >> 16;  // floor
    const int32_t fc = int32_t(X - col * 65536);
    const int64_t row = ClampIndex(Y >> 16, sampler.maxRow);
    // Interpolated along the row only; the fraction of Y is dropped.
    const size_t base = size_t(row) * size_t(sampler.stride);
    const size_t i0 = base + size_t(ClampIndex(col, sampler.maxColumn));
    // Each neighbour is clamped on its own, so the edge pixel repeats: with width 4 and nx = 1,
    // columns 4 and 5 both become 3.
    const size_t i1 = base + size_t(ClampIndex(col + 1, sampler.maxColumn));
    auto lerp = [&](const uint8_t* p) {
        // The weights add up to 65535, so the sum fits 32 bits; after the shift, an even area of
        // 255 reads as 254.
        return (int32_t(p[i0]) * (65535 - fc) + int32_t(p[i1]) * fc) >> 16;
    };
    return ReflectionColor{lerp(sampler.redPlane), lerp(sampler.greenPlane), lerp(sampler.bluePlane)};
}

uint32_t PackWord(const ShadeColor& c, uint32_t alpha) {
    // Each channel must be in 0..1: the product then stays within alpha and cannot spill into the
    // neighbouring byte. Red 0.5 at alpha 255 truncates to 127.
    const float a = float(alpha);
    const uint32_t red = uint32_t(c.red * a);
    const uint32_t green = uint32_t(c.green * a);
    const uint32_t blue = uint32_t(c.blue * a);
    return alpha << 24 | red << 16 | green << 8 | blue;
}
