#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "maps/image_list.h"
#include "style/style.h"
#include "ui/model/sphere.h"

namespace {

LightRecord WhiteLightFrom(float x, float y, float z) {
    LightRecord l{};
    SetLightDirection(l, x, y, z);
    SetLightColor(l, 0xFFFFFF);
    return l;
}

TEST(SphereTables, NormalsAndASmoothEdge) {
    const SphereTables& t = Sphere();
    EXPECT_FLOAT_EQ(t.nx[0][0], 0.5f / 32);
    EXPECT_NEAR(t.nz[0][0], 1.0f, 1e-3);
    EXPECT_EQ(t.coverage[0][0], 255);
    EXPECT_EQ(t.nz[31][31], -1.0f) << "outside the sphere";
    EXPECT_EQ(t.coverage[31][31], 0);
    // Along an axis the edge fades between radius 31 and 32.
    EXPECT_EQ(t.coverage[0][29], 255);
    EXPECT_EQ(t.coverage[0][30], 254) << "one corner of the cell lies past radius 31";
    EXPECT_GT(t.coverage[0][31], 0);
    EXPECT_LT(t.coverage[0][31], 255);
    // The picture is the quadrant mirrored: pixel 31 is the first cell of the right half, and
    // pixel 30 the second of the left (cell 31 - x), so 30 mirrors 32.
    EXPECT_GT(SphereAt(31, 31).nx, 0.0f);
    EXPECT_LT(SphereAt(30, 31).nx, 0.0f);
    EXPECT_FLOAT_EQ(SphereAt(30, 40).nx, -SphereAt(32, 40).nx);
}

TEST(LightDrag, PlacesTheLightOnTheFrontOrTheBack) {
    struct Case {
        int x, y;
        float dx, dy, dz;
    };
    const Case cases[] = {
        {32, 32, 0, 0, 1},                   // the centre: straight from the front
        {64, 32, 1, 0, 0},                   // the outline: grazing from the right
        {80, 32, 0.5f, 0, -0.8660254f},      // the ring: behind the sphere
        {96, 32, 0, 0, -1},                  // the outer rim: straight from behind
        {32, 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        LightRecord l = WhiteLightFrom(0.3f, 0.3f, 0.9f);
        ASSERT_TRUE(DragLight(c.x, c.y, &l));
        EXPECT_NEAR(l.direction[0], c.dx, 1e-6);
        EXPECT_NEAR(l.direction[1], c.dy, 1e-6);
        EXPECT_NEAR(l.direction[2], c.dz, 1e-6);
        for (float h : l.halfVector) EXPECT_FALSE(std::isnan(h)) << "a light from behind has no NaN half vector";
    }
    LightRecord l = WhiteLightFrom(0, 0, 1);
    DragLight(32, 32, &l);
    EXPECT_FLOAT_EQ(l.halfVector[2], 1.0f);
    EXPECT_FALSE(DragLight(97, 32, &l)) << "beyond twice the radius";
    EXPECT_TRUE(StartsDrag(32, 0));
    EXPECT_FALSE(StartsDrag(0, 0)) << "a press outside the circle starts no drag";
    EXPECT_TRUE(InColorSquare(55, 63));
    EXPECT_FALSE(InColorSquare(54, 60));
}

TEST(LightRamp, SquaredBrightnessAndAHighlightAbove200) {
    LightRecord l = WhiteLightFrom(0, 0, 1);
    SetLightColor(l, 0x00FF8000);
    ColorRamp ramp;
    MakeRamp(l, &ramp);
    EXPECT_EQ(ramp.rgb[0][0], 0);
    EXPECT_EQ(ramp.rgb[128][0], 64);  // (128/255)^2 x 255
    EXPECT_EQ(ramp.rgb[128][2], 0);
    EXPECT_EQ(ramp.rgb[201][2], 0) << "the highlight starts at nothing";
    EXPECT_EQ(ramp.rgb[250][2], 28) << "trunc(190 x (50/55)^20)";
    EXPECT_EQ(ramp.rgb[255][0], 255) << "limited to 255";
    EXPECT_EQ(ramp.rgb[255][2], 189) << "190 x (55 x 1/55 in single precision)^20 is just under 190";
    SetLightColor(l, 0);
    MakeRamp(l, &ramp);
    EXPECT_EQ(ramp.rgb[255][0], 0) << "a light that is off draws a black sphere";
}

TEST(LightSphere, BrightestWhereTheNormalMeetsTheLight) {
    LightRecord l = WhiteLightFrom(0, 0, 1);
    ColorRamp ramp;
    MakeRamp(l, &ramp);
    std::vector<uint32_t> px(kSphereSize * kSphereSize);
    const uint32_t face = 0xC0C0C0;
    DrawLightSphere(l, ramp, face, px.data());
    EXPECT_EQ(px[31 * kSphereSize + 31], 0xFFFFFFu) << "white with its highlight at the centre";
    EXPECT_EQ(px[0], face) << "the corner is the button face";
    EXPECT_LT(px[31 * kSphereSize + 58] & 0xFF, px[31 * kSphereSize + 40] & 0xFF) << "darker towards the edge";
}

TEST(ReflectionDisk, TheImageFillsTheDisksSquare) {
    std::vector<uint32_t> px(kSphereSize * kSphereSize);
    const uint32_t face = 0x808080;
    DrawReflectionDisk(nullptr, face, px.data());
    EXPECT_EQ(px[31 * kSphereSize + 31], 0u) << "black without an image";
    EXPECT_EQ(px[0], face);

    // A 100 x 50 gray image whose pixel value is its column.
    std::vector<uint8_t> plane(100 * 50);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) plane[size_t(y * 100 + x)] = uint8_t(x);
    ImageEntry image{};
    image.planes = plane.data();
    image.width = 100;
    image.height = 50;
    DrawReflectionDisk(&image, face, px.data());
    // The centre pixel's normal is 0.5/32 right of the middle: column 50.78, between 50 and 51.
    EXPECT_EQ(px[31 * kSphereSize + 31], 0x323232u);
    // The disk's left edge shows the image's left columns, its right edge the right ones.
    EXPECT_LT(px[31 * kSphereSize + 1] & 0xFF, 8u);
    EXPECT_GT(px[31 * kSphereSize + 61] & 0xFF, 80u);
}

}  // namespace
