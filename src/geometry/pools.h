// The module-level record pools of the geometry. Created empty when the module loads and
// emptied as a whole by the run's releases.
#pragma once

#include "core/memory.h"

extern RecordPool gPathVertexPool;          // vertices of imported subpaths
extern RecordPool gOutlineVertexPool;       // vertices of the resolved outlines
extern RecordPool gInnerOutlineVertexPool;  // vertices inserted for the inner bevel's joins
extern RecordPool gOuterOutlineVertexPool;  // vertices inserted for the outer bevel's joins
// The pool that tracing and offsetting take outline vertices from; one of the three above.
extern RecordPool* gCurrentOutlineVertexPool;
