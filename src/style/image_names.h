// How settings files and descriptors name images: images in the module's "Maps" folder by
// their file name only, so that a preset moves with the module; all others by full path.
#pragma once

#include <cstddef>

// Room for any name these functions produce: a module folder, "Maps", and a stored name.
constexpr size_t kNameBufferSize = 1024;

// Paths compared the way the list of images and the Maps folder test compare them: ASCII
// letters ignoring case.
bool SamePathIgnoringCase(const char* a, const char* b);
// The name to store for an image loaded from path. False when it doesn't fit the buffer.
bool StoredImageName(const char* path, char* name, size_t size);
// The module folder's Maps folder followed by the name's file name (the part after its last
// '\' or '/'); empty for an empty name. False when there is no module folder or no room.
bool MapsPathOf(const char* name, char* path, size_t size);
// The file a stored name refers to: the name itself when that file exists, else the same
// file name in the Maps folder when that exists. False when neither exists.
bool ResolveImageName(const char* name, char* path, size_t size);
