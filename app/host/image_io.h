// The layer's pixels as files: PNG and TIFF in, PNG, TIFF and BMP out. Outputs are written to
// a temporary file beside the target and renamed over it, so a failed write never leaves a
// half-written file. Natively PNG goes through libpng; the Windows build writes PNG with zlib
// and reads TIFF only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qbhost {

struct Image {
    int32_t width = 0, height = 0;
    int channels = 0;            // 1 gray, 2 gray + alpha, 3 RGB, 4 RGB + alpha
    std::vector<uint8_t> pixels;  // interleaved, rows top to bottom
};

// The largest side we accept from a file: the module's paths address at most 30000 pixels.
constexpr int32_t kMaxImageSide = 30000;

// False with a one-line message naming the file in *error.
bool ReadImage(const std::string& path, Image* image, std::string* error);
bool WriteImage(const std::string& path, const Image& image, std::string* error);

// Whole-file helpers used by every writer of the host.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* error);
// Renames a finished temporary file over the target.
bool MoveOverTarget(const std::string& temporary, const std::string& target, std::string* error);
std::string TemporaryNameFor(const std::string& target);

// PNG bytes made with zlib alone (8-bit, no interlace), for builds without libpng.
std::vector<uint8_t> EncodePngWithZlib(const Image& image);

}  // namespace qbhost
