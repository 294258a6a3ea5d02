// Little-endian byte building for the module's binary resources (property list,
// terminology). Standard library only: the build machine's resource generator compiles it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace resources {

class Writer {
public:
    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v) { U8(uint8_t(v)), U8(uint8_t(v >> 8)); }
    void U32(uint32_t v) { U16(uint16_t(v)), U16(uint16_t(v >> 16)); }
    void PString(const char* s) {
        size_t n = strlen(s);
        U8(uint8_t(n));
        bytes_.insert(bytes_.end(), s, s + n);
    }
    void CString(const char* s) { bytes_.insert(bytes_.end(), s, s + strlen(s) + 1); }
    size_t Size() const { return bytes_.size(); }
    void PatchU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = uint8_t(v >> (8 * i));
    }
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace resources
