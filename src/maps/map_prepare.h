// Making a maps list read from a settings file or a descriptor ready for a run, and keeping
// the maps of the document's own image in step with the render rectangle.
#pragma once

struct MapEntry;

// Resolves the stored shared placements of the list headed by first (a link that can't be
// followed, or that points back at its own entry through a ring, becomes Custom), moves the
// stored document centres into render-rectangle coordinates, gives Background entries the
// background image and places them, places Fit and Tile entries, and drops alpha options
// that the image can't serve. Expects the rasters in render-rectangle coordinates. False
// when the session's result is set (a channel read of the background image failed).
bool PrepareMaps(MapEntry* first);

// After the render rectangle changed: when the list holds a background image, reads it again
// for the new rectangle and places every Background entry over it. Returns whether it did.
bool RefreshBackgroundMaps();
