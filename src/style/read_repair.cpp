#include "style/read_repair.h"

#include "style/style.h"

uint16_t RepairContourWord(uint16_t word) {
    uint16_t number = word & kContourNumberMask;
    uint16_t join = word & kJoinMask;
    if (number >= kContourCount) number = 0;
    if (join == kJoinMask) join = 0;
    return uint16_t((word & ~(kContourNumberMask | kJoinMask)) | number | join);
}

void RepairReadStyle(StyleParameters& style) {
    for (BevelRecord& bevel : style.bevels) bevel.contourWord = RepairContourWord(bevel.contourWord);
    RepairMaterialLinks(style);
    // A linked component renders from its own record, which must hold its effective material;
    // files and descriptors written by the module always do, hand-made ones may not.
    for (int c = 0; c < kComponentCount; ++c)
        if (style.materialLinks[c] >= 0) style.materials[c] = *EffectiveMaterial(style, c);
}
