#include "maps/map_placement.h"

#include "core/session.h"
#include "geometry/raster.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "maps/map_transform.h"
#include "style/style.h"

namespace {

constexpr uint32_t kPassedFlags = 0xF00FF;

MapEntry* MapList() {
    StyleParameters* style = Style();
    return style ? style->maps : nullptr;
}

uint32_t ListLength(const MapEntry* e) {
    uint32_t n = 0;
    for (; e; e = e->next) ++n;
    return n;
}

// Whether following f's shared placements leads to owner. Bounded by the list length, so
// that a ring read from a file can't hold us.
bool SharesPlacementOf(const MapEntry* f, const MapEntry* owner, uint32_t length) {
    for (uint32_t steps = 0; steps < length; ++steps) {
        const MapEntry* next = f->mapping.entry;
        if (!next) return false;
        if (next == owner) return true;
        f = next;
    }
    return false;
}

}  // namespace

bool HasOwnPlacement(const MapEntry& e) {
    return !e.mapping.entry && e.mapping.mode < kMappingShared;
}

MapEntry* PlacementOwner(MapEntry* e) {
    const uint32_t length = ListLength(MapList()) + 1;
    for (uint32_t steps = 0; e && steps <= length; ++steps) {
        if (!e->mapping.entry) return e;
        e = e->mapping.entry;
    }
    return nullptr;
}

void PlaceFitOrTile(MapEntry* e) {
    if (!e || !e->image || !gSession) return;
    ComponentRaster* const rasters[kComponentCount] = {gSession->mainRaster, gSession->innerRaster,
                                                      gSession->outerRaster};
    e->angle = 0;
    e->width = e->image->width;
    e->height = e->image->height;
    if (e->mapping.mode == kMappingFit)
        for (int c = 0; c < kComponentCount; ++c)
            if (rasters[c] && (e->flagWord & ComponentFlag(c))) {
                e->width = rasters[c]->width;
                e->height = rasters[c]->height;
            }
    e->centerX = e->width / 2;
    e->centerY = e->height / 2;
    // The outer raster's corner is the render rectangle's corner; the others lie inside it.
    if (!(e->flagWord & kFlagOuter)) {
        const ComponentRaster* reference =
            rasters[kInnerBevel] && (e->flagWord & kFlagInner) ? rasters[kInnerBevel] : rasters[kMain];
        if (reference) {
            e->centerX += reference->left;
            e->centerY += reference->top;
        }
    }
    ComputeMapTransform(e);
}

uint32_t PassOnPlacement(MapEntry* e) {
    if (!e) return 0;
    uint32_t flags = e->flagWord & kPassedFlags;
    MapEntry* list = MapList();
    const uint32_t length = ListLength(list);
    // Every entry whose chain of shared placements leads to e ends with e's placement, which
    // is what copying it down the chain step by step gives.
    for (MapEntry* f = list; f; f = f->next) {
        if (f == e || !SharesPlacementOf(f, e, length)) continue;
        f->width = e->width;
        f->height = e->height;
        f->centerX = e->centerX;
        f->centerY = e->centerY;
        f->angle = e->angle;
        flags |= f->flagWord & kPassedFlags;
        ComputeMapTransform(f);
    }
    ComputeMapTransform(e);
    return flags;
}

uint32_t PassOnAllPlacements() {
    uint32_t flags = 0;
    for (MapEntry* e = MapList(); e; e = e->next)
        if (HasOwnPlacement(*e)) flags |= PassOnPlacement(e);
    return flags;
}
