#include "style/image_names.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// Both separators count everywhere, so that a preset written on Windows finds its images in
// the Maps folder on other systems, and the other way round.
const char* FileNameOf(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

bool Format(char* buf, size_t size, const char* a, const char* b, const char* c) {
    int n = snprintf(buf, size, "%s%s%s", a, b, c);
    return n >= 0 && size_t(n) < size;
}

}  // namespace

bool SamePathIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
        if (!x) return true;
    }
}

bool MapsPathOf(const char* name, char* path, size_t size) {
    if (size == 0) return false;
    if (!*name) {
        path[0] = 0;
        return true;
    }
    char folder[kNameBufferSize];
    if (!platform::ModuleFolder(folder, sizeof folder)) return false;
    const char maps[] = {'M', 'a', 'p', 's', platform::kPathSeparator, 0};
    return Format(path, size, folder, maps, FileNameOf(name));
}

bool StoredImageName(const char* path, char* name, size_t size) {
    char inMaps[kNameBufferSize];
    // An image directly in the Maps folder is stored by its file name. (The short form
    // "base name up to the first dot, then .tif" is that same name for every file it finds
    // again; for other names, such as "a.b.tif" or "x.tiff", the whole file name still does.)
    if (*path && MapsPathOf(path, inMaps, sizeof inMaps) && SamePathIgnoringCase(inMaps, path))
        return Format(name, size, FileNameOf(path), "", "");
    return Format(name, size, path, "", "");
}

bool ResolveImageName(const char* name, char* path, size_t size) {
    if (!*name) return false;
    if (platform::FileExists(name)) return Format(path, size, name, "", "");
    return MapsPathOf(name, path, size) && platform::FileExists(path);
}
