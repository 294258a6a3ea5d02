#include "maps/map_prepare.h"

#include "core/session.h"
#include "maps/background_image.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "maps/map_placement.h"
#include "maps/map_transform.h"
#include "style/style.h"

namespace {

uint32_t ListLength(const MapEntry* e) {
    uint32_t n = 0;
    for (; e; e = e->next) ++n;
    return n;
}

// The background image covers the render rectangle clipped to the document, so where the
// rectangle starts left of or above the document the image starts that far inside it.
void PlaceOverBackground(MapEntry* e) {
    const int32_t top = gSession->renderRect[0], left = gSession->renderRect[1];
    e->mapping = MapMapping{kMappingCustom, nullptr};
    e->width = e->image ? e->image->width : 0;
    e->height = e->image ? e->image->height : 0;
    e->angle = 0;
    e->centerX = e->width / 2 + (left < 0 ? float(-left) : 0.0f);
    e->centerY = e->height / 2 + (top < 0 ? float(-top) : 0.0f);
    // A new background image comes without its intensity plane.
    if (e->image && AlphaOutput(e->flagWord) == kAlphaOutputIntensity) MakeIntensityPlane(e->image);
}

// A stored "3 + k" becomes a link to entry k when that entry can lend its placement.
void ResolveSharedLinks(MapEntry* first) {
    for (MapEntry* e = first; e; e = e->next) {
        if (e->mapping.entry || e->mapping.mode < kMappingShared) continue;
        MapEntry* target = MapEntryAt(first, e->mapping.mode - kMappingShared);
        if (target && target->image && !(target->flagWord & kMapBackground))
            e->mapping = MapMapping{kMappingShared, target};
        else
            e->mapping = MapMapping{kMappingCustom, nullptr};
    }
    // An entry whose chain comes back to itself (itself directly, or a ring) is never
    // reached from an entry with its own placement; it keeps its stored placement instead.
    // Breaking each ring at its first member in list order leaves the others sharing it.
    const uint32_t length = ListLength(first);
    for (MapEntry* e = first; e; e = e->next) {
        const MapEntry* at = e;
        for (uint32_t steps = 0; steps < length && at->mapping.entry; ++steps) {
            at = at->mapping.entry;
            if (at == e) {
                e->mapping = MapMapping{kMappingCustom, nullptr};
                break;
            }
        }
    }
}

}  // namespace

bool PrepareMaps(MapEntry* first) {
    if (!gSession) return false;
    const int32_t top = gSession->renderRect[0], left = gSession->renderRect[1];
    for (MapEntry* e = first; e; e = e->next)
        if (e->flagWord & kMapBackground) e->mapping = MapMapping{kMappingCustom, nullptr};
    ResolveSharedLinks(first);

    for (MapEntry* e = first; e; e = e->next) {
        if (e->flagWord & kMapBackground) {
            e->image = BackgroundImage();
            PlaceOverBackground(e);
        } else if (HasOwnPlacement(*e)) {
            if (e->mapping.mode == kMappingCustom) {
                // Files keep the centre in document pixels.
                e->centerX -= float(left);
                e->centerY -= float(top);
            } else {
                PlaceFitOrTile(e);
            }
        }
        if (e->image && !AlphaPlane(*e->image)) {
            e->flagWord &= ~kMapAlphaAsRGB;
            if (AlphaOutput(e->flagWord) == kAlphaOutputImageAlpha)
                e->flagWord = (e->flagWord & ~kMapAlphaOutputMask) |
                              (kAlphaOutputOpaque << kMapAlphaOutputShift);
        }
    }
    return !Failed();
}

bool RefreshBackgroundMaps() {
    if (!gSession || !FindImage(kBackgroundImageName)) return false;
    BackgroundImage();
    if (StyleParameters* style = Style())
        for (MapEntry* e = style->maps; e; e = e->next)
            if (e->flagWord & kMapBackground) {
                PlaceOverBackground(e);
                ComputeMapTransform(e);
            }
    return true;
}
