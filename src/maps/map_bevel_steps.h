// The maps' side of rebuilding a bevel in the dialog. The inner bevel's rebuild moves only
// the main and inner rasters; the outer bevel's moves the render rectangle, so the maps are
// carried into document coordinates across it.
#pragma once

// After the inner bevel and the main face were rebuilt (rasters in render-rectangle
// coordinates): places again the Fit and Tile maps that lie on them and rebuilds the main
// and inner layers.
void MapsAfterInnerRebuild();

// Before the outer bevel is rebuilt, while the session still holds the old render
// rectangle: moves every placement of its own into document coordinates.
void MapsBeforeOuterRebuild();

// After the outer bevel was rebuilt and the rasters are in the new render rectangle's
// coordinates: re-reads the background image, places again the Fit and Tile maps on the
// outer bevel, moves every other placement back into render-rectangle coordinates (so a
// Custom map keeps its place on the document) and rebuilds the layers that changed.
void MapsAfterOuterRebuild();
