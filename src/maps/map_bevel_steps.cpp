#include "maps/map_bevel_steps.h"

#include "core/session.h"
#include "maps/map_entry.h"
#include "maps/map_layers.h"
#include "maps/map_placement.h"
#include "maps/map_prepare.h"
#include "style/style.h"

namespace {

MapEntry* MapList() {
    StyleParameters* style = Style();
    return style ? style->maps : nullptr;
}

bool IsFitOrTile(const MapEntry& e) {
    return HasOwnPlacement(e) && (e.mapping.mode == kMappingFit || e.mapping.mode == kMappingTile);
}

void MoveCenter(MapEntry& e, int32_t dx, int32_t dy) {
    e.centerX += float(dx);
    e.centerY += float(dy);
}

}  // namespace

void MapsAfterInnerRebuild() {
    uint32_t flags = 0;
    for (MapEntry* e = MapList(); e; e = e->next)
        if (IsFitOrTile(*e) && (e->flagWord & (kFlagMain | kFlagInner)) && !(e->flagWord & kFlagOuter)) {
            PlaceFitOrTile(e);
            flags |= PassOnPlacement(e);
        }
    RebuildMapLayers(0x301FF | flags);
}

void MapsBeforeOuterRebuild() {
    if (!gSession) return;
    for (MapEntry* e = MapList(); e; e = e->next)
        if (HasOwnPlacement(*e)) MoveCenter(*e, gSession->renderRect[1], gSession->renderRect[0]);
}

void MapsAfterOuterRebuild() {
    if (!gSession) return;
    const bool backgroundPlaced = RefreshBackgroundMaps();
    uint32_t flags = 0;
    for (MapEntry* e = MapList(); e; e = e->next) {
        if (!HasOwnPlacement(*e) || (backgroundPlaced && (e->flagWord & kMapBackground))) continue;
        if (e->image && IsFitOrTile(*e) && (e->flagWord & kFlagOuter)) {
            PlaceFitOrTile(e);
            flags |= PassOnPlacement(e);
        } else {
            MoveCenter(*e, -gSession->renderRect[1], -gSession->renderRect[0]);
            if (e->image) PassOnPlacement(e);
        }
    }
    // A Fit or Tile map on the outer bevel that also lies on the main face or the inner
    // bevel moved with the rectangle's corner, so their layers are rebuilt even when there
    // is no outer raster any more.
    RebuildMapLayers(0x401FF | flags);
}
