// Where a map lies over the document: Fit and Tile placements taken from the component
// rasters, and shared placements handed from an entry to every entry that uses it.
#pragma once

#include <cstdint>

struct MapEntry;

// Whether the entry decides its own placement (Custom, Fit or Tile) rather than sharing one.
bool HasOwnPlacement(const MapEntry& entry);

// The entry whose own placement this entry uses: itself, or the end of its chain of shared
// placements; null when the chain never ends (a ring).
MapEntry* PlacementOwner(MapEntry* entry);

// Sets the placement of a Fit or Tile entry from its image and the component rasters (in
// render-rectangle coordinates) and computes its transform. Nothing without an image.
void PlaceFitOrTile(MapEntry* entry);

// Copies the entry's placement into every entry of the style's maps list that shares it,
// directly or through others, and computes all their transforms. Returns the union of their
// flag words and the entry's own, masked with 0xF00FF.
uint32_t PassOnPlacement(MapEntry* entry);

// PassOnPlacement for every entry with its own placement; the union of what they return.
uint32_t PassOnAllPlacements();
