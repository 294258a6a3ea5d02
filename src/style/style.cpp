#include "style/style.h"

#include <cmath>
#include <cstring>

#include "core/session.h"

using namespace hostapi;

StyleParameters* Style() {
    FilterRecord* fr = CurrentFilterRecord();
    if (!fr || !fr->parameters || !fr->handleProcs) return nullptr;
    // The host keeps the parameters handle locked for us only while we use it; its block
    // does not move between lock and unlock, and a lock without unlock is harmless for the
    // handles of our host (they never move).
    return reinterpret_cast<StyleParameters*>(fr->handleProcs->lockProc(fr->parameters, false));
}

void SetLightColor(LightRecord& light, uint32_t word) {
    if (word == light.colorWord) return;
    light.colorWord = word;
    light.colorFactors[0] = float((word >> 16) & 0xFF) * 0.003921569f;
    light.colorFactors[1] = float((word >> 8) & 0xFF) * 0.003921569f;
    light.colorFactors[2] = float(word & 0xFF) * 0.003921569f;
}

void UpdateHalfVector(LightRecord& light) {
    float hx = light.direction[0], hy = light.direction[1], hz = light.direction[2] + 1.0f;
    float length2 = hx * hx + hy * hy + hz * hz;
    // A light straight from behind has no half-way direction towards the viewer: it gives no
    // highlight, rather than a vector of NaNs.
    float s = length2 > 0.0f ? 1.0f / std::sqrt(length2) : 0.0f;
    light.halfVector[0] = hx * s;
    light.halfVector[1] = hy * s;
    light.halfVector[2] = hz * s;
}

void SetLightDirection(LightRecord& light, float x, float y, float z) {
    light.direction[0] = x;
    light.direction[1] = y;
    light.direction[2] = z;
    UpdateHalfVector(light);
}

static LightRecord DefaultLight(float x, float y, float z, uint32_t color) {
    LightRecord light{};
    float s = 1.0f / std::sqrt(x * x + y * y + z * z);
    SetLightDirection(light, x * s, y * s, z * s);
    SetLightColor(light, color);
    return light;
}

void SetStyleDefaults(StyleParameters& style) {
    style.flags = kFlagsSoftEdges | kFlagsShowMapping;
    style.renderMode = 0;
    style.ambientRed = style.ambientGreen = style.ambientBlue = 0;
    style.reserved = 0;
    style.lights[0] = DefaultLight(1, 1, 1, 0xFFFF0000);
    style.lights[1] = DefaultLight(-1, 1, 1, 0xFF0000FF);
    style.lights[2] = DefaultLight(0, 2, 1, 0xFF00FF00);
    for (MaterialRecord& m : style.materials) m = MaterialRecord{0xFFFFFFFF, 36, 100, 0};
    style.materialLinks[0] = -1;
    style.materialLinks[1] = 0;
    style.materialLinks[2] = 1;
    style.bevels[kBevelInner] = BevelRecord{10, 100, 0, 100};
    style.bevels[kBevelOuter] = BevelRecord{20, 100, 0, 100};
}

bool EnsureStyleRecord() {
    FilterRecord* fr = CurrentFilterRecord();
    if (!fr) return false;
    if (fr->parameters) return true;
    Handle h = fr->handleProcs->newProc(int32_t(sizeof(StyleParameters)));
    if (!h) {
        SetResult(memFullErr);
        return false;
    }
    fr->parameters = h;
    StyleParameters* style = Style();
    if (!style) {
        SetResult(memFullErr);
        return false;
    }
    SetStyleDefaults(*style);
    return true;
}

void RepairMaterialLinks(StyleParameters& style) {
    for (int c = 0; c < kComponentCount; ++c) {
        int32_t& link = style.materialLinks[c];
        if (link < -1 || link >= kComponentCount || link == c) link = -1;
    }
    // With three components a chain that has not ended after three steps is a cycle; it is
    // broken at the component where it was entered.
    for (int c = 0; c < kComponentCount; ++c) {
        int at = c;
        for (int steps = 0; style.materialLinks[at] >= 0; ++steps) {
            if (steps == kComponentCount) {
                style.materialLinks[c] = -1;
                break;
            }
            at = style.materialLinks[at];
        }
    }
}

int MaterialOwner(StyleParameters& style, int component) {
    RepairMaterialLinks(style);
    int at = component;
    while (style.materialLinks[at] >= 0) at = style.materialLinks[at];
    return at;
}

MaterialRecord* EffectiveMaterial(StyleParameters& style, int component) {
    return &style.materials[MaterialOwner(style, component)];
}

bool LinkChainReaches(StyleParameters& style, int start, int target) {
    RepairMaterialLinks(style);
    for (int at = style.materialLinks[start]; at >= 0; at = style.materialLinks[at])
        if (at == target) return true;
    return false;
}

uint32_t PropagateMaterial(StyleParameters& style, const MaterialRecord* material,
                           uint32_t attributes) {
    uint32_t flags = attributes;
    for (int c = 0; c < kComponentCount; ++c) {
        if (material == &style.materials[c]) {
            flags |= ComponentFlag(c);
        } else if (EffectiveMaterial(style, c) == material) {
            style.materials[c] = *material;
            flags |= ComponentFlag(c);
        }
    }
    return flags;
}
