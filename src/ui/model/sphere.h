// The arithmetic of the light editors' spheres and the reflection well's disk, free of windows:
// the quadrant tables of normals and edge coverage, the colour ramp of a light, the drag that
// places a light on the sphere, and the 63 x 63 pictures both controls show.
#pragma once

#include <cstdint>

struct ImageEntry;
struct LightRecord;

constexpr int kSphereSize = 63;   // the controls' pictures are 63 x 63 pixels
constexpr int kSphereCentre = 31; // pixel x >= 31 lies in the right half, x < 31 in the left
constexpr int kQuadrant = 32;     // one quadrant of 32 x 32 cells, counted out from the centre

// One quadrant's cells: the normal (nz < 0 outside the sphere) and the edge coverage 0..255.
struct SphereTables {
    float nx[kQuadrant][kQuadrant], ny[kQuadrant][kQuadrant], nz[kQuadrant][kQuadrant];
    uint8_t coverage[kQuadrant][kQuadrant];  // [row][column]
};
const SphereTables& Sphere();  // made once

// The normal and coverage of pixel (x, y) of a 63 x 63 picture.
struct SpherePixel {
    float nx, ny, nz;
    uint8_t coverage;
};
SpherePixel SphereAt(int x, int y);

// A light's 256-entry ramp of red, green, blue bytes: the squared brightness times the light's
// colour, with a white highlight added above entry 200.
struct ColorRamp {
    uint8_t rgb[256][3];
};
void MakeRamp(const LightRecord& light, ColorRamp* ramp);

// Colour over the button face g by the coverage a, per channel.
inline uint8_t OverFace(uint8_t colour, uint8_t face, uint8_t a) {
    return uint8_t(((colour * (a + 1)) >> 8) + ((face * (256 - a)) >> 8));
}

// The 63 x 63 picture as 0x00RRGGBB words, rows top to bottom. The sphere lit by the light
// through its ramp; the disk showing the image (black without one).
void DrawLightSphere(const LightRecord& light, const ColorRamp& ramp, uint32_t faceColor,
                     uint32_t* pixels);
void DrawReflectionDisk(const ImageEntry* image, uint32_t faceColor, uint32_t* pixels);

// The colour square in the lower right corner: presses with x and y from 55 to 63.
inline bool InColorSquare(int x, int y) { return x >= 55 && x <= 63 && y >= 55 && y <= 63; }
// A press starts a drag within radius 32 of (32, 32).
inline bool StartsDrag(int x, int y) { return (x - 32) * (x - 32) + (y - 32) * (y - 32) <= 1024; }
// A drag position turned into the light's direction and half vector: inside the outline the
// front of the sphere, in the ring beyond it (up to twice the radius) the back, mirrored so
// that the outer rim is straight behind. False (nothing changes) further out.
bool DragLight(int x, int y, LightRecord* light);
