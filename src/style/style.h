// The style record: everything that describes a style, kept by the host in the filter
// record's parameters handle between runs. Field order is fixed; the settings file and the
// scripting descriptor are written forms of it.
#pragma once

#include <cstdint>

struct MapEntry;
struct ImageEntry;

enum Component : int { kMain = 0, kInnerBevel = 1, kOuterBevel = 2, kComponentCount = 3 };
enum Bevel : int { kBevelInner = 0, kBevelOuter = 1 };

// Component flags and material attribute bits, shared by renderers, maps and dialog.
constexpr uint32_t kFlagMain = 0x10000;
constexpr uint32_t kFlagInner = 0x20000;
constexpr uint32_t kFlagOuter = 0x40000;
constexpr uint32_t kFlagAllComponents = 0xF0000;
constexpr uint32_t kAttrColor = 1;
constexpr uint32_t kAttrOpacity = 2;
constexpr uint32_t kAttrShininess = 4;
constexpr uint32_t kAttrStrength = 8;
constexpr uint32_t kAttrReflectivity = 16;
constexpr uint32_t kAttrBump = 32;
constexpr uint32_t kAttrAllMaterial = 0x1F;

constexpr uint32_t ComponentFlag(int component) { return kFlagMain << component; }

// flags bits
constexpr uint8_t kFlagsTabMask = 0x03;
constexpr uint8_t kFlagsShowPath = 0x10;
constexpr uint8_t kFlagsShowMapping = 0x20;
constexpr uint8_t kFlagsSoftEdges = 0x80;

// contourWord bits
constexpr uint16_t kContourNumberMask = 0x00FF;
constexpr uint16_t kJoinMask = 0x0300;
constexpr int kJoinShift = 8;
constexpr uint16_t kContourReverse = 0x0400;  // "Flip Horizontal"
constexpr uint16_t kContourInvert = 0x0800;   // "Flip Vertical"

constexpr uint16_t kMaxBevelSize = 250;
constexpr uint16_t kMaxBevelDepth = 1000;
constexpr uint16_t kMaxMiterLimit = 2500;
constexpr int kContourCount = 49;

struct LightRecord {
    float direction[3];   // unit vector toward the light: x right, y down, z toward the viewer
    float halfVector[3];  // normalize(direction + (0, 0, 1))
    uint32_t colorWord;   // 0x00RRGGBB; 0 takes the light out of the shading
    float colorFactors[3];
};

struct MaterialRecord {
    uint32_t colorWord;  // opacity 24-31, red 16-23, green 8-15, blue 0-7
    uint8_t shininess;   // highlight exponent minus 1
    uint8_t strength;
    uint8_t reflectivity;
};

struct BevelRecord {
    uint16_t size;
    uint16_t depth;
    uint16_t contourWord;
    uint16_t miterLimit;
};

struct StyleParameters {
    uint8_t showDialog;
    uint8_t flags;
    uint8_t renderMode;
    uint8_t ambientRed, ambientGreen, ambientBlue;
    uint8_t reserved;
    LightRecord lights[3];
    MaterialRecord materials[3];
    int32_t materialLinks[3];  // -1 own material ("Custom"), else the component whose material it uses
    BevelRecord bevels[2];
    MapEntry* maps;
    ImageEntry* reflectionImage;
};

// The style record of the current call (in the locked parameters handle), or null.
StyleParameters* Style();

// Makes sure the parameters handle holds a style record; creates it with the defaults.
bool EnsureStyleRecord();
// Fills every field except showDialog, maps and reflectionImage with the defaults.
void SetStyleDefaults(StyleParameters& style);

// Changes a light's colour; the factors are recomputed only when the word changes.
void SetLightColor(LightRecord& light, uint32_t word);
// Recomputes the half vector from the direction (which is kept as it is).
void UpdateHalfVector(LightRecord& light);
void SetLightDirection(LightRecord& light, float x, float y, float z);

// The link of a component as it may be followed: malformed links (outside -1..2, to itself,
// or closing a cycle) are repaired to -1 in the record.
void RepairMaterialLinks(StyleParameters& style);
MaterialRecord* EffectiveMaterial(StyleParameters& style, int component);
int MaterialOwner(StyleParameters& style, int component);
bool LinkChainReaches(StyleParameters& style, int start, int target);
// Copies the changed material into every component that uses it; returns the attributes with
// the flags of the owner and every component that received the copy.
uint32_t PropagateMaterial(StyleParameters& style, const MaterialRecord* material,
                           uint32_t attributes);
