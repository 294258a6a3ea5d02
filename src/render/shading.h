// The arithmetic every renderer colours a pixel with: ambient, up to three lights with
// Blinn-Phong highlights, and a lookup in the reflection image, on a pixel record's material
// and a surface normal. Single precision throughout; floats become integers by truncation.
#pragma once

#include <cstdint>

struct StyleParameters;

// Bytes of the pixel record that the colour functions read (byte 7, the coverage, is the
// raster builders').
constexpr int kPixelRed = 0;
constexpr int kPixelGreen = 1;
constexpr int kPixelBlue = 2;
constexpr int kPixelOpacity = 3;
constexpr int kPixelShininess = 4;  // highlight exponent minus 1
constexpr int kPixelStrength = 5;
constexpr int kPixelReflectivity = 6;

// x right, y down (document rows), z toward the viewer.
struct SurfaceNormal {
    float x, y, z;
};

// Red, green, blue; at most 1 once a colour function returns it.
struct ShadeColor {
    float red, green, blue;
};

struct ReflectionSampler {
    float halfWidth;   // image width x 32768: half the width in 16.16
    float halfHeight;  // image height x 32768
    int32_t maxColumn;
    int32_t maxRow;
    int32_t stride;  // bytes per row of a plane
    const uint8_t* redPlane;
    const uint8_t* greenPlane;
    const uint8_t* bluePlane;
};

// A light of the style that takes part in the shading (its colour word is nonzero).
struct ActiveLight {
    float direction[3];   // toward the light, unit length
    float halfVector[3];  // normalize(direction + view)
    float color[3];       // red, green, blue byte / 255
};

// Prepared once per render call and shared by all components.
struct ShadeInputs {
    ActiveLight lights[3];
    int32_t lightCount;
    float ambient[3];  // ambient byte / 255^2
    ReflectionSampler reflection;
    bool hasReflection;
};

inline const ReflectionSampler* ReflectionOf(const ShadeInputs& inputs) {
    return inputs.hasReflection ? &inputs.reflection : nullptr;
}

struct ReflectionColor {
    int32_t red, green, blue;  // 0..255
};

// A sampler over an image's planes (width x height bytes each, rows top to bottom): a colour
// image's red, green and blue planes one after the other, or a gray image's one plane for all
// three. False (and no sampler) for an image without pixels.
bool MakeReflectionSampler(uint16_t width, uint16_t height, const uint8_t* planes, bool gray,
                           ReflectionSampler& sampler);

// The lights, ambient factors and sampler (or none) of a render call.
void PrepareShadeInputs(const StyleParameters& style, const ReflectionSampler* reflection,
                        ShadeInputs& inputs);

// About 1/sqrt(s) for s > 0: the bit-level estimate and one Newton step.
float FastInvSqrt(float s);

// h to an integer power (the highlight exponent 1..256) by squaring: plain float
// multiplications, so both builds get the same bits, which a library pow does not promise.
float HighlightPower(float h, int exponent);

// The colour of the Normal render mode.
ShadeColor ShadeLit(const uint8_t* pixel, const SurfaceNormal& n, const ShadeInputs& inputs);

// The lights of a render call side by side, one light a lane, for shading many normals with
// the same inputs: every light's terms are worked out together, each with exactly the
// operations ShadeLit would do for it alone. Lanes past the light count are zero.
struct LitModel {
    alignas(16) float lightX[4], lightY[4], lightZ[4];
    alignas(16) float halfX[4], halfY[4], halfZ[4];
    alignas(16) float color[3][4];  // per light: red, green, blue, 0
    alignas(16) float ambient[4];
    int32_t lightCount;  // 0..3
    const ReflectionSampler* reflection;
};
void PrepareLitModel(const ShadeInputs& inputs, LitModel& model);
// ShadeLit with the prepared model: the same colour, bit for bit.
ShadeColor ShadeLitWith(const LitModel& model, const uint8_t* pixel, const SurfaceNormal& n);

// The colour of the modes without lighting: the material (withColour) and the reflection at
// the normal (which the caller has already tilted by any bump layers).
ShadeColor ShadeFlat(const uint8_t* pixel, bool withColour, const ReflectionSampler* sampler,
                     const SurfaceNormal& n);

// The reflection image at the point the normal's x and y map to; (0, 0) is the centre.
ReflectionColor SampleReflection(const ReflectionSampler& sampler, float nx, float ny);

// The premultiplied output word (alpha 24-31, red 16-23, green 8-15, blue 0-7) of a colour
// clamped to at most 1 and an alpha 0..255.
uint32_t PackWord(const ShadeColor& c, uint32_t alpha);
