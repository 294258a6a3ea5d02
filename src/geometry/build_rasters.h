// The component rasters of a run: the outer bevel from the set A outlines, the inner bevel
// and the main face from set B, each with the bevel settings of the style record. Rasters
// are built in document pixels; the start flow then moves them into the render rectangle.
// Every builder leaves what it allocated attached to the session, also on failure (-108), to
// be released with the run.
#pragma once

#include <cstdint>

// Offsets set A by the outer size, join and miter limit and builds the outer raster. Fails
// without set A outlines; an outer size of 0 leaves no outer raster.
bool BuildOuter();
// Offsets set B by the inner size and builds the inner raster and the main face from the same
// sweep; an inner size of 0 builds only the main face. Without set B outlines nothing is built.
bool BuildInner();
// The main face alone: the even-odd coverage of the set B outlines.
bool BuildMainFace();

// Large boxes are swept in bands of rows on the module's threads (core/bands.h), each band
// worth at least a given work, in edges stepped over a sample row; the rasters are the same
// byte for byte. Tests set the work low to split small boxes; 0 returns to the default.
void SetBuildBandWork(uint64_t work);
// That work: the setting, or the default.
uint64_t BuildBandWork();

// The render rectangle from the outer raster if there is one, else the inner, else the main
// one, else empty; stored in the session as top, left, height, width.
void SetRenderRectFromRasters();
// Moves every raster from document pixels into the render rectangle, and back.
void MoveRastersToRenderRect();
void MoveRastersToDocument();

// The dialog's rebuilds after a change of a bevel's size, join or miter limit: the inner one
// rebuilds the inner bevel and the main face within the present render rectangle; the outer
// one may change the render rectangle and so reallocates the render buffer. Both run the maps'
// steps for what they rebuilt (see raster_seams.h) and render nothing: the caller renders.
bool RebuildInner();
bool RebuildOuter();
