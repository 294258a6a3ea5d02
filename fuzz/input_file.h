// The input as a file, for the readers that only take a path. One file per process and
// reader, rewritten for every input, in $QB_FUZZ_TMP or the temporary folder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

inline const char* WriteInputFile(const uint8_t* data, size_t size, const char* suffix) {
    static struct Owned {
        std::string path;
        ~Owned() {
            if (!path.empty()) unlink(path.c_str());
        }
    } file;
    std::string& path = file.path;
    if (path.empty()) {
        const char* dir = getenv("QB_FUZZ_TMP");
        if (!dir || !*dir) dir = getenv("TMPDIR");
        if (!dir || !*dir) dir = "/tmp";
        path = std::string(dir) + "/qbfuzz-" + std::to_string(getpid()) + suffix;
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || (size && fwrite(data, 1, size, f) != size)) {
        perror(path.c_str());
        abort();
    }
    fclose(f);
    return path.c_str();
}

}  // namespace fuzz
