// The maps list as the descriptor carries it: a 16-bit entry count, then one map record per
// entry (the settings file's layout).
#pragma once

#include <cstddef>
#include <cstdint>

struct MapEntry;

constexpr size_t kMaxBlobName = 266;  // longer names are cut on reading

// The blob's size for the list.
size_t MapsBlobSize(const MapEntry* list);
// Writes the blob into exactly MapsBlobSize bytes, centres in document pixels.
bool WriteMapsBlob(uint8_t* data, size_t size, const MapEntry* list, int32_t left, int32_t top);
// Turns the blob into a new list, loading the images it names (nothing is shown for missing
// files). Only the bytes there are read: a blob that ends early gives the entries complete
// so far. False, with no list, when memory runs out.
bool ReadMapsBlob(const uint8_t* data, size_t size, MapEntry** list);
