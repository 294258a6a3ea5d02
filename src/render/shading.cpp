#include "render/shading.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "style/style.h"

namespace {

constexpr float kInvByteSquare = 1.0f / 65025.0f;

ShadeColor Clamped(ShadeColor c) {
    return ShadeColor{std::min(c.red, 1.0f), std::min(c.green, 1.0f), std::min(c.blue, 1.0f)};
}

// Adds the reflection term; reflectivity 0 reads nothing.
void AddReflection(ShadeColor& c, const uint8_t* pixel, const ReflectionSampler* sampler,
                   const SurfaceNormal& n) {
    if (!sampler || pixel[kPixelReflectivity] == 0) return;
    const float r = float(pixel[kPixelReflectivity]) / 65025.0f;
    ReflectionColor s = SampleReflection(*sampler, n.x, n.y);
    c.red += r * float(s.red);
    c.green += r * float(s.green);
    c.blue += r * float(s.blue);
}

int64_t ClampIndex(int64_t i, int32_t max) { return i < 0 ? 0 : (i > max ? max : i); }

}  // namespace

bool MakeReflectionSampler(uint16_t width, uint16_t height, const uint8_t* planes, bool gray,
                           ReflectionSampler& sampler) {
    if (width == 0 || height == 0 || !planes) return false;
    const size_t n = size_t(width) * height;
    sampler.halfWidth = float(width) * 32768.0f;
    sampler.halfHeight = float(height) * 32768.0f;
    sampler.maxColumn = int32_t(width) - 1;
    sampler.maxRow = int32_t(height) - 1;
    sampler.stride = width;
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
    const int32_t i = 0x5F3759DF - (std::bit_cast<int32_t>(s) >> 1);
    const float y = std::bit_cast<float>(i);
    return y * (1.5f - 0.5f * s * y * y);
}

float HighlightPower(float h, int exponent) {
    float result = 1.0f;
    for (float p = h; exponent > 0; exponent >>= 1, p *= p) {
        if (exponent & 1) result *= p;
    }
    return result;
}

ShadeColor ShadeLit(const uint8_t* pixel, const SurfaceNormal& n, const ShadeInputs& inputs) {
    const float m[3] = {float(pixel[kPixelRed]), float(pixel[kPixelGreen]), float(pixel[kPixelBlue])};
    float c[3] = {m[0] * inputs.ambient[0], m[1] * inputs.ambient[1], m[2] * inputs.ambient[2]};
    const float strength = float(pixel[kPixelStrength]) / 255.0f;
    const int exponent = pixel[kPixelShininess] + 1;

    for (int i = 0; i < inputs.lightCount; ++i) {
        const ActiveLight& light = inputs.lights[i];
        const float* L = light.direction;
        const float* H = light.halfVector;
        const float d = n.x * L[0] + n.y * L[1] + n.z * L[2];
        const float h = n.x * H[0] + n.y * H[1] + n.z * H[2];
        // The highlight is white until the light's colour tints it; a surface turned away
        // from the light still catches it while the half vector is in front.
        const float s = h > 0.0f ? strength * HighlightPower(h, exponent) : 0.0f;
        if (d > 0.0f) {
            const float diffuse = d / 255.0f;
            for (int k = 0; k < 3; ++k) c[k] += (diffuse * m[k] + s) * light.color[k];
        } else if (h > 0.0f) {
            for (int k = 0; k < 3; ++k) c[k] += s * light.color[k];
        }
    }

    ShadeColor color{c[0], c[1], c[2]};
    AddReflection(color, pixel, ReflectionOf(inputs), n);
    return Clamped(color);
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
    const int64_t col = X >> 16;  // floor
    const int32_t fc = int32_t(X - col * 65536);
    const int64_t row = ClampIndex(Y >> 16, sampler.maxRow);
    // Interpolated along the row only; the fraction of Y is dropped.
    const size_t base = size_t(row) * size_t(sampler.stride);
    const size_t i0 = base + size_t(ClampIndex(col, sampler.maxColumn));
    const size_t i1 = base + size_t(ClampIndex(col + 1, sampler.maxColumn));
    auto lerp = [&](const uint8_t* p) {
        return (int32_t(p[i0]) * (65535 - fc) + int32_t(p[i1]) * fc) >> 16;
    };
    return ReflectionColor{lerp(sampler.redPlane), lerp(sampler.greenPlane), lerp(sampler.bluePlane)};
}

uint32_t PackWord(const ShadeColor& c, uint32_t alpha) {
    const float a = float(alpha);
    const uint32_t red = uint32_t(c.red * a);
    const uint32_t green = uint32_t(c.green * a);
    const uint32_t blue = uint32_t(c.blue * a);
    return alpha << 24 | red << 16 | green << 8 | blue;
}
