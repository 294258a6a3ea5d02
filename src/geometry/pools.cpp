/*
 * Defines the geometry's record pools; the three outline pools hold the same record type, so the
 * current-pool pointer can switch between them.
 */
#include "geometry/pools.h"

#include "geometry/contour.h"
#include "geometry/outline.h"

RecordPool gPathVertexPool = MakePool(sizeof(PathVertex), 256);
RecordPool gOutlineVertexPool = MakePool(sizeof(OutlineVertex), 256);
RecordPool gInnerOutlineVertexPool = MakePool(sizeof(OutlineVertex), 30);
RecordPool gOuterOutlineVertexPool = MakePool(sizeof(OutlineVertex), 30);
RecordPool* gCurrentOutlineVertexPool = &gOutlineVertexPool;
