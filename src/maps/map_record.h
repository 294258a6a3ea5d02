// A map as settings files and descriptor blobs store it: flag word, amount, mapping number,
// centre in document pixels, width, height, angle, then the image name as a text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "maps/image_list.h"

class ByteWriter;
class ByteReader;
struct MapEntry;

struct StoredMap {
    uint32_t flagWord;
    int32_t amount;
    uint32_t mapping;
    float centerX, centerY;  // document pixels
    float width, height, angle;
    char name[kMaxImagePath + 1];  // empty when there was none or it was too long to keep
};

// Writes the first count entries of the list, the centres moved by the render rectangle's
// left and top.
void WriteMapRecords(ByteWriter& out, const MapEntry* list, uint32_t count, int32_t left,
                     int32_t top);
// Reads one record. A name longer than nameLimit is skipped (keepCut false) or cut to
// nameLimit (keepCut true); either way the reader stays in step. False when the record ends
// early.
bool ReadMapRecord(ByteReader& in, size_t nameLimit, bool keepCut, StoredMap* map);
// Appends an entry made from the record to the list and gives it its image: a name that
// resolves is loaded (with the intensity plane the map samples); one that doesn't shows
// "Couldn't find image file " and the name when reportMissing is set. False when the entry
// can't be allocated.
bool AppendStoredMap(MapEntry** list, const StoredMap& map, bool reportMissing);
