// What the dialog's edits need from the run: the rebuild seams filled with the maps' own steps
// and the render buffer, and the one render-and-recomposite of the preview.
#pragma once

#include <cstdint>

// Fills the raster rebuilds' seams (geometry/raster_seams.h). Done by the start flow before
// the dialog runs.
void InstallRebuildSeams();

// After an edit: renders the components named in flags (0x10000 Main, 0x20000 Inner Bevel,
// 0x40000 Outer Bevel), then reads the proxy again and composites the render into it. Once a
// rebuild or a render has failed, nothing is rendered or composited any more: the buffer may
// be gone or the rasters half built. The proxy then shows the document alone.
void RenderIntoProxy(uint32_t flags);
// The proxy read again and the render composited into it, without rendering (zoom, pan, size).
void UpdateProxy();
