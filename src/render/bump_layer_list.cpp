/*
 * Turns the style's map list into a packed array of bump layers for one component. The list is
 * walked twice: once to count the maps that qualify, which sizes the array, and once to resolve
 * each map's planes and initialise a layer at the component raster's corner. The array passes to
 * the caller only when at least one layer was made.
 */
#include "render/bump_layer_list.h"

#include "core/session.h"
#include "geometry/raster.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "style/style.h"

namespace {

bool Qualifies(const MapEntry* map, uint32_t componentFlag) {
    return map->image && IsBumpMapFor(map->flagWord, componentFlag);
}

// The map as a layer source; false when its image has no plane to read heights from.
bool SourceOf(const MapEntry& map, BumpSource& source) {
    const ImageEntry& image = *map.image;
    const BumpImage facts{image.width, image.height, image.planes, image.intensityPlane,
                          (image.imageFlags & kImageColor) != 0, (image.imageFlags & kImageAlpha) != 0};
    source = BumpSource{};
    if (!SelectBumpPlanes(facts, map.flagWord, &source.heightPlane, &source.modulationPlane))
        return false;
    source.width = image.width;
    source.height = image.height;
    source.invert = (map.flagWord & kMapInvert) != 0;
    source.angle = map.angle;
    source.amount = map.amount;
    source.colStepRow = map.colStepRow;
    source.colStepCol = map.colStepCol;
    source.rowStepRow = map.rowStepRow;
    source.rowStepCol = map.rowStepCol;
    source.originRow = map.originRow;
    source.originCol = map.originCol;
    return true;
}

// The match is exact, so a combination of component flags finds no raster and BuildBumpLayers
// returns 0.
const ComponentRaster* RasterOf(uint32_t componentFlag) {
    if (componentFlag == kFlagMain) return gSession->mainRaster;
    if (componentFlag == kFlagInner) return gSession->innerRaster;
    if (componentFlag == kFlagOuter) return gSession->outerRaster;
    return nullptr;
}

}  // namespace

int BuildBumpLayers(uint32_t componentFlag, BumpLayer** layers) {
    *layers = nullptr;
    const StyleParameters* style = Style();
    const ComponentRaster* raster = RasterOf(componentFlag);
    if (!style || !raster) return 0;

    int count = 0;
    for (const MapEntry* map = style->maps; map; map = map->next) count += Qualifies(map, componentFlag);
    if (count == 0) return 0;
    BumpLayer* array = AllocateBumpLayers(count);
    if (!array) return 0;

    // A map whose image lacks the height plane (its intensity plane could not be made) gives
    // no layer rather than one that reads through a null plane.
    int filled = 0;
    for (const MapEntry* map = style->maps; map && filled < count; map = map->next) {
        BumpSource source;
        // Qualifies must run first, since SourceOf dereferences the image pointer it checks.
        if (!Qualifies(map, componentFlag) || !SourceOf(*map, source)) continue;
        // The index advances only on success, so a rejected map's slot is reused and the layers
        // stay contiguous; the array may be longer than the returned count.
        if (InitBumpLayer(array[filled], source, raster->left, raster->top)) ++filled;
    }
    if (filled == 0) {
        ReleaseBumpLayers(array);
        return 0;
    }
    *layers = array;
    return filled;
}
