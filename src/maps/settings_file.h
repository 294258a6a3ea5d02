// Settings files: the presets the user saves and loads ("*.qbx") and the default settings
// beside the module ("default.qbd"). Little-endian, unpadded, magic "QBF".
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* kDefaultSettingsFileName = "default.qbd";
constexpr size_t kMaxStoredMaps = 1024;  // a larger count reads as no maps at all

// Writes the style record and its maps list. The file is replaced only when the whole of it
// was written; on failure the old file stays as it was and the result is false.
bool WriteSettingsFile(const char* path);
// The bytes WriteSettingsFile would write, in a block from the buffer suite that the caller
// disposes; false (and -108) when there is no memory for them.
bool EncodeSettingsFile(uint8_t** bytes, size_t* size);
// Reads a settings file into the style record, replacing its maps list and, when the file
// names one that can be loaded, its reflection image. False when the file can't be read or
// ends within its fixed part; true (nothing changed) for a file that isn't a settings file.
// The maps keep their stored mapping numbers and document positions until PrepareMaps.
bool ReadSettingsFile(const char* path);
// The same for a preset the user chose: a file that isn't a settings file is a failure too.
bool ReadPresetFile(const char* path);
