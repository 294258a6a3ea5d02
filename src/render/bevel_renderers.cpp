// Placeholders for the bevel renderers and the bevel scan until the bevel work fills them in:
// no edges are made and nothing is rendered, so the bevel rasters keep the words they had.
#include "render/bevel_renderers.h"

#include "core/session.h"
#include "geometry/raster.h"

bool MakeBevelScan(Bevel bevel, BevelScan& scan) {
    const ComponentRaster* raster = bevel == kBevelInner ? gSession->innerRaster : gSession->outerRaster;
    scan.edges = nullptr;
    scan.columns = raster ? raster->width : 0;
    scan.rows = raster ? raster->height : 0;
    scan.zoneOffset = 1;
    return true;
}

void ReleaseBevelScan() {}

bool ShadeInnerBevel(const BevelTarget&, const ShadeInputs&) { return true; }
bool ShadeOuterBevel(const BevelTarget&, const ShadeInputs&) { return true; }
bool ShadeInnerBevelBumped(const BevelTarget&, const ShadeInputs&, BumpLayer*, int) { return true; }
bool ShadeOuterBevelBumped(const BevelTarget&, const ShadeInputs&, BumpLayer*, int) { return true; }
bool ShadeInnerBevelUnlit(const BevelTarget&, BumpLayer*, int, const ReflectionSampler*, bool, bool) {
    return true;
}
bool ShadeOuterBevelUnlit(const BevelTarget&, BumpLayer*, int, const ReflectionSampler*, bool, bool) {
    return true;
}
bool ShowInnerBevelChannel(const BevelTarget&, int) { return true; }
bool ShowOuterBevelChannel(const BevelTarget&, int) { return true; }
bool ShowInnerDistance(const BevelTarget&) { return true; }
bool ShowOuterDistance(const BevelTarget&) { return true; }
