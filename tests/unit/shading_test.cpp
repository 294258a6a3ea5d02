/*
 * Checks the per-pixel lighting code against numbers worked out by hand: lit and flat shading,
 * reflection lookup, the inputs taken from a style, packing to a 32-bit word and the fast inverse
 * square root. Small builders make material bytes, lights and inputs, and ExpectColor compares the
 * results within a float tolerance. SmallImage supplies the reflection in several tests; its
 * sampler points into its own planes, so the image has to outlive each use of the sampler.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/shading.h"
#include "style/style.h"

namespace {

struct Pixel {
    uint8_t bytes[8];
};

// The shaders read a material as raw bytes: colour first, then shininess, strength and
// reflectivity at 4 to 6. The defaults of 0 switch off highlight and reflection, so a case names
// just the terms it tests.
Pixel Material(uint8_t r, uint8_t g, uint8_t b, uint8_t shininess = 0, uint8_t strength = 0,
               uint8_t reflectivity = 0) {
    return Pixel{{r, g, b, 255, shininess, strength, reflectivity, 32}};
}

// Scales the direction to unit length, then adds the view direction (0, 0, 1) and scales again for
// the half vector. (0.6, 0, 0.8) gives (0.6, 0, 1.8) / sqrt(3.6), about (0.316, 0, 0.949). A zero
// direction, or one pointing straight along -z, would divide by zero.
ActiveLight Light(float x, float y, float z, float r, float g, float b) {
    ActiveLight l{};
    float s = 1.0f / std::sqrt(x * x + y * y + z * z);
    float hx = x * s, hy = y * s, hz = z * s + 1.0f;
    float t = 1.0f / std::sqrt(hx * hx + hy * hy + hz * hz);
    float dir[3] = {x * s, y * s, z * s}, half[3] = {hx * t, hy * t, hz * t}, col[3] = {r, g, b};
    for (int k = 0; k < 3; ++k) {
        l.direction[k] = dir[k];
        l.halfVector[k] = half[k];
        l.color[k] = col[k];
    }
    return l;
}

// Ambient is given as 0 to 255 and divided by 255 * 255, because it is later multiplied by a
// material byte: 100 * 128 / 65025 = 0.19685. The lights must fit the fixed array, and reflection
// stays off.
ShadeInputs Inputs(std::vector<ActiveLight> lights, float ar = 0, float ag = 0, float ab = 0) {
    ShadeInputs in{};
    for (const ActiveLight& l : lights) in.lights[in.lightCount++] = l;
    in.ambient[0] = ar / 65025.0f;
    in.ambient[1] = ag / 65025.0f;
    in.ambient[2] = ab / 65025.0f;
    return in;
}

constexpr SurfaceNormal kUp{0, 0, 1};

// The margin leaves room for float rounding but is far below 1/255, so a colour that is off by one
// byte step fails.
void ExpectColor(ShadeColor c, float r, float g, float b) {
    EXPECT_NEAR(c.red, r, 2e-6f);
    EXPECT_NEAR(c.green, g, 2e-6f);
    EXPECT_NEAR(c.blue, b, 2e-6f);
}

// Expected values worked out from the lighting equation: C = M A + sum over lights of
// (d/255 M + strength/255 h^(shininess+1)) colour, clamped to 1.
TEST(ShadeLit, LightingEquationByHand) {
    // The oblique case adds up as follows: diffuse 0.8 * 100/255 = 0.31373, highlight 51/255 *
    // 0.94868 = 0.18974, together 0.50346. With shininess 1 the highlight is squared to 0.2 * 0.9
    // = 0.18, which gives 0.49373. In the case with the half vector in front, the negative diffuse
    // part counts as 0 and does not reduce the highlight of 0.14142.
    struct Case {
        const char* what;
        Pixel pixel;
        SurfaceNormal n;
        ShadeInputs inputs;
        float r, g, b;
    } cases[] = {
        {"black ambient, no light", Material(200, 100, 50, 10, 255), kUp, Inputs({}), 0, 0, 0},
        {"ambient only", Material(200, 100, 50), kUp, Inputs({}, 255, 128, 0), 0.7843137f, 0.1968474f, 0},
        {"diffuse, light straight on", Material(255, 200, 100), kUp, Inputs({Light(0, 0, 1, 1, 0.5f, 0)}),
         1, 0.3921569f, 0},
        {"oblique light with highlight, exponent 1", Material(100, 100, 100, 0, 51), kUp,
         Inputs({Light(0.6f, 0, 0.8f, 1, 1, 1)}), 0.5034621f, 0.5034621f, 0.5034621f},
        {"exponent 2", Material(100, 100, 100, 1, 51), kUp, Inputs({Light(0.6f, 0, 0.8f, 1, 1, 1)}),
         0.4937255f, 0.4937255f, 0.4937255f},
        {"exponent 256 on a black material", Material(0, 0, 0, 255, 255), SurfaceNormal{std::sqrt(1 - 0.9801f), 0, 0.99f},
         Inputs({Light(0, 0, 1, 1, 1, 1)}), 0.0763150f, 0.0763150f, 0.0763150f},
        {"highlight tinted by the light", Material(0, 0, 0, 0, 255), kUp, Inputs({Light(0, 0, 1, 0.5f, 0.25f, 0)}),
         0.5f, 0.25f, 0},
        {"turned away from the light, half vector in front", Material(255, 255, 255, 0, 255), SurfaceNormal{-0.6f, 0, 0.8f},
         Inputs({Light(1, 0, 0, 1, 1, 1)}), 0.1414214f, 0.1414214f, 0.1414214f},
        {"turned away from light and half vector", Material(255, 255, 255, 0, 255), SurfaceNormal{-1, 0, 0},
         Inputs({Light(1, 0, 0, 1, 1, 1)}), 0, 0, 0},
        {"a light of zero colour takes part and adds nothing", Material(255, 255, 255, 0, 255), kUp,
         Inputs({Light(0, 0, 1, 0, 0, 0)}, 51, 0, 0), 0.2f, 0, 0},
        {"two lights add; red clamps alone", Material(255, 51, 0), kUp,
         Inputs({Light(0, 0, 1, 1, 0, 0), Light(0, 0, 1, 0.5f, 0.5f, 0)}, 255, 0, 0), 1, 0.1f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectColor(ShadeLit(c.pixel.bytes, c.n, c.inputs), c.r, c.g, c.b);
    }
}

TEST(ShadeLit, HighlightPowerIsTheIntegerPower) {
    EXPECT_EQ(HighlightPower(0.5f, 1), 0.5f);
    EXPECT_EQ(HighlightPower(0.5f, 8), 1.0f / 256);
    EXPECT_EQ(HighlightPower(1.0f, 256), 1.0f);
    // The margin is relative, with 1e-30 added for powers too small for a float: 0.3 to the 256th
    // is about 1e-134 and becomes 0.
    for (float h : {0.3f, 0.9f, 0.999f})
        for (int e : {2, 3, 37, 255, 256})
            EXPECT_NEAR(HighlightPower(h, e), std::pow(double(h), e), 1e-5 * std::pow(double(h), e) + 1e-30) << h << " " << e;
}

// A 3 x 2 colour image: odd width, so its centre lies between two columns.
struct SmallImage {
    // Each colour has its own plane of six bytes. Going down a row adds 1 and going right adds
    // about 100, so a wrong row or column can be told from the value.
    uint8_t planes[3 * 6] = {
        10, 100, 200, 11, 101, 201,   // red: row 0, row 1
        20, 120, 220, 21, 121, 221,   // green
        30, 130, 230, 31, 131, 231};  // blue
    ReflectionSampler sampler{};
    // The sampler keeps pointers into this object's planes, so a copied SmallImage would still
    // read from the original.
    SmallImage() { EXPECT_TRUE(MakeReflectionSampler(3, 2, planes, false, sampler)); }
};

TEST(SampleReflection, CornersCentreAndClamping) {
    SmallImage image;
    // Half sizes are in 16.16: 1.5 * 65536 and 1 * 65536. A normal of -1 lands on 0, 0 on the half
    // size and 1 on the full size, one past the last texel, hence the clamping below.
    EXPECT_EQ(image.sampler.halfWidth, 98304.0f);
    EXPECT_EQ(image.sampler.halfHeight, 65536.0f);
    // One texel read with weight 65535 of 65536 gives v - 1.
    struct Case {
        float nx, ny;
        int r, g, b;
    } cases[] = {
        {-1, -1, 9, 19, 29},      // first column, first row
        {1, -1, 199, 219, 229},   // nx = 1 clamps to the last column
        {-1, 1, 10, 20, 30},      // ny = 1 clamps to the last row
        {1, 1, 200, 220, 230},
        {-3, -3, 9, 19, 29},      // far outside clamps too
        // Centre: column 1 with fraction 32768, weights 32767 and 32768; row 1 (the fraction
        // of Y is dropped): (101 * 32767 + 201 * 32768) >> 16 = 150.
        {0, 0, 150, 170, 180},
        {0, -0.0001f, 149, 169, 179},  // just above the centre: row 0
    };
    // For the last row of the table, Y falls just under 65536 and selects row 0: (100 * 32767 +
    // 200 * 32768) >> 16 = 149.
    for (const Case& c : cases) {
        ReflectionColor s = SampleReflection(image.sampler, c.nx, c.ny);
        EXPECT_EQ(s.red, c.r) << c.nx << " " << c.ny;
        EXPECT_EQ(s.green, c.g) << c.nx << " " << c.ny;
        EXPECT_EQ(s.blue, c.b) << c.nx << " " << c.ny;
    }
}

TEST(SampleReflection, GrayImagesAndFullPlanes) {
    std::vector<uint8_t> plane(4 * 4, 255);
    ReflectionSampler s;
    ASSERT_TRUE(MakeReflectionSampler(4, 4, plane.data(), true, s));
    // A gray image has a single plane, which serves as red, green and blue, so the buffer needs
    // only width times height bytes.
    EXPECT_EQ(s.redPlane, s.greenPlane);
    EXPECT_EQ(s.redPlane, s.bluePlane);
    ReflectionColor c = SampleReflection(s, 0.3f, -0.2f);
    EXPECT_EQ(c.red, 254);  // one interpolation stage
    EXPECT_EQ(c.blue, 254);
    // An image without width or height has no texel to clamp to, so making a sampler for it is
    // refused.
    EXPECT_FALSE(MakeReflectionSampler(0, 4, plane.data(), true, s));
    EXPECT_FALSE(MakeReflectionSampler(4, 0, plane.data(), true, s));
}

TEST(SampleReflection, WideImageReachesItsLastColumn) {
    // nx = 1 maps a 40000-wide image to 40000 x 65536, beyond 32 bits: still the last column.
    std::vector<uint8_t> plane(40000, 0);
    // Every other column is 0, so only a read of the last one can give 200, which is 201 less the
    // interpolation loss. The product 2,621,440,000 is above the signed 32-bit limit of
    // 2,147,483,647.
    plane[39999] = 201;
    ReflectionSampler s;
    ASSERT_TRUE(MakeReflectionSampler(40000, 1, plane.data(), true, s));
    EXPECT_EQ(SampleReflection(s, 1, 0).red, 200);
    EXPECT_EQ(SampleReflection(s, -1, 0).red, 0);
}

TEST(ShadeLit, ReflectionTerm) {
    SmallImage image;
    // With neither lights nor ambient the other terms are 0, so the results below are the
    // reflection alone. The flag has to be set along with the sampler.
    ShadeInputs in = Inputs({});
    in.reflection = image.sampler;
    in.hasReflection = true;
    // Black material, no light, black ambient, reflectivity 255: the centre colour / 255.
    ExpectColor(ShadeLit(Material(0, 0, 0, 0, 0, 255).bytes, kUp, in), 150 / 255.0f, 170 / 255.0f, 180 / 255.0f);
    // Reflectivity 0 reads nothing.
    ExpectColor(ShadeLit(Material(0, 0, 0, 0, 0, 0).bytes, kUp, in), 0, 0, 0);
    // The lookup follows the normal.
    ExpectColor(ShadeLit(Material(0, 0, 0, 0, 0, 255).bytes, SurfaceNormal{-1, -1, 0}, in), 9 / 255.0f, 19 / 255.0f,
                29 / 255.0f);
}

// The bool switches the material colour on and a null sampler leaves reflection out, so the calls
// go through the four combinations.
TEST(ShadeFlat, ColourAndReflectionWithoutLights) {
    SmallImage image;
    Pixel p = Material(255, 51, 0, 0, 0, 255);
    ExpectColor(ShadeFlat(p.bytes, true, nullptr, kUp), 1, 0.2f, 0);
    ExpectColor(ShadeFlat(p.bytes, false, nullptr, kUp), 0, 0, 0);
    ExpectColor(ShadeFlat(p.bytes, false, &image.sampler, kUp), 150 / 255.0f, 170 / 255.0f, 180 / 255.0f);
    // Colour plus reflection clamps per channel.
    ExpectColor(ShadeFlat(p.bytes, true, &image.sampler, kUp), 1, (51 + 170) / 255.0f, 180 / 255.0f);
    // Changes the shared pixel, so this check has to come last.
    p.bytes[kPixelReflectivity] = 0;
    ExpectColor(ShadeFlat(p.bytes, true, &image.sampler, kUp), 1, 0.2f, 0);
}

TEST(PrepareShadeInputs, ActiveLightsAmbientAndSampler) {
    StyleParameters style{};
    SetStyleDefaults(style);
    style.ambientRed = 255;
    style.ambientGreen = 0;
    style.ambientBlue = 51;
    // The whole colour word decides whether a light takes part. A zero word drops light 0 and the
    // others move down, so the style's light 1 becomes in.lights[0]. Black with a nonzero top byte
    // still takes a slot.
    SetLightColor(style.lights[0], 0);           // out, though its direction is set
    SetLightColor(style.lights[1], 0xFF000000);  // in: nonzero word, black colour
    ShadeInputs in;
    PrepareShadeInputs(style, nullptr, in);
    ASSERT_EQ(in.lightCount, 2);
    EXPECT_EQ(in.lights[0].direction[0], style.lights[1].direction[0]);
    EXPECT_EQ(in.lights[0].halfVector[2], style.lights[1].halfVector[2]);
    EXPECT_EQ(in.lights[0].color[2], 0.0f);
    EXPECT_EQ(in.lights[1].direction[1], style.lights[2].direction[1]);
    EXPECT_EQ(in.lights[1].color[1], style.lights[2].colorFactors[1]);
    // The same scaling as in Inputs(): 255 / 65025 is 1/255.
    EXPECT_FLOAT_EQ(in.ambient[0], 1 / 255.0f);
    EXPECT_EQ(in.ambient[1], 0.0f);
    EXPECT_FLOAT_EQ(in.ambient[2], 51 / 65025.0f);
    EXPECT_EQ(ReflectionOf(in), nullptr);

    SmallImage image;
    // Reuses `in` from the call without a reflection, so the sampler must also replace the earlier
    // "none". Blue starts at 12, after two planes of six bytes.
    PrepareShadeInputs(style, &image.sampler, in);
    ASSERT_NE(ReflectionOf(in), nullptr);
    EXPECT_EQ(ReflectionOf(in)->redPlane, image.planes);
    EXPECT_EQ(ReflectionOf(in)->bluePlane, image.planes + 12);
}

TEST(PackWord, PremultipliedAndNeverAboveAlpha) {
    EXPECT_EQ(PackWord(ShadeColor{1, 1, 1}, 255), 0xFFFFFFFFu);
    // Alpha is the top byte, then red, green and blue, each scaled by alpha: 200 is C8, 0.5 * 200
    // = 100 is 64 and 0.25 * 200 = 50 is 32.
    EXPECT_EQ(PackWord(ShadeColor{0.5f, 0.25f, 0}, 200), 0xC8643200u);
    EXPECT_EQ(PackWord(ShadeColor{0.999f, 0.999f, 0.999f}, 255), 0xFFFEFEFEu);  // truncation
    EXPECT_EQ(PackWord(ShadeColor{1, 1, 1}, 0), 0u);
    // The float just below 1 is the critical one, since rounding in the product could reach the
    // next integer. A channel above its alpha would not be a valid premultiplied colour.
    const float colours[] = {1.0f, std::nextafter(1.0f, 0.0f), 0.75f, 0.5f, 1e-7f, 0.0f};
    for (uint32_t alpha = 0; alpha <= 255; ++alpha) {
        for (float c : colours) {
            uint32_t w = PackWord(ShadeColor{c, c, c}, alpha);
            ASSERT_EQ(w >> 24, alpha);
            for (int shift : {0, 8, 16}) ASSERT_LE((w >> shift) & 0xFF, alpha) << alpha << " " << c;
        }
    }
}

TEST(FastInvSqrt, OneNewtonStepAccuracy) {
    // The estimate itself, pinned: for 1, 2 and 4 as computed bit by bit.
    EXPECT_EQ(FastInvSqrt(1.0f), 0.9983071684837341f);
    EXPECT_EQ(FastInvSqrt(2.0f), 0.7069300413131714f);
    // Exactly half the value for 1: scaling the input by 4 changes only the exponent, so the
    // relative error stays the same.
    EXPECT_EQ(FastInvSqrt(4.0f), 0.49915358424186707f);
    // Relative error of one Newton step stays below 0.18 % over many octaves.
    double worst = 0;
    // Multiplying by 1.0137 spreads the samples evenly over the octaves, about 51 in each of some
    // 40, where a fixed step would hardly touch the small values.
    for (float s = 1e-6f; s < 1e6f; s *= 1.0137f) {
        double exact = 1.0 / std::sqrt(double(s));
        double err = std::fabs(FastInvSqrt(s) - exact) / exact;
        worst = std::max(worst, err);
    }
    EXPECT_LT(worst, 0.0018);
    EXPECT_GT(worst, 0.0010);  // it is an estimate, not a library call
}

}  // namespace
