// The layer's pixels as files: PNG and TIFF in, PNG, TIFF and BMP out. Outputs are written to
// a temporary file beside the target and renamed over it, so a failed write never leaves a
// half-written file. Natively plain PNG files are inflated by the reader itself (zlib or
// libdeflate) and the rest read through libpng; both builds write PNG and TIFF with pieces
// deflated on the host's threads, and the Windows build reads TIFF only. Rows go to and from
// a file without an interleaved copy of the image, so an image kept as separate planes needs
// none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qbhost {

struct Image {
    int32_t width = 0, height = 0;
    int channels = 0;            // 1 gray, 2 gray + alpha, 3 RGB, 4 RGB + alpha
    std::vector<uint8_t> pixels;  // interleaved, rows top to bottom
    int sourceBits = 8;  // bits per sample in the file read; deeper samples are kept as 8 bits
};

// The same image as one plane per channel, each width × height bytes, rows top to bottom: the
// way a document keeps its layer.
struct PlanarImage {
    int32_t width = 0, height = 0;
    int channels = 0;  // as in Image; planes[0 .. channels - 1] are used
    std::vector<uint8_t> planes[4];
    int sourceBits = 8;  // as in Image
};

// Planes to write, owned by the caller: channels of them, width × height bytes each.
struct PlaneView {
    int32_t width = 0, height = 0;
    int channels = 0;
    const uint8_t* planes[4] = {};
};

// The largest side of a document, from a file or --size: the host's document size is 16-bit
// (paths address 30000 pixels either side of its origin, the document may reach further).
constexpr int32_t kMaxImageSide = 65535;
// The most pixels an image may have: more than a 32-bit host could hold with room to spare.
constexpr int64_t kMaxImagePixels = int64_t(1) << 28;
// Lowers the readers' pixel limit (at most kMaxImagePixels): for harnesses with a memory bound.
void SetImagePixelLimit(int64_t pixels);

// False with a one-line message naming the file in *error.
bool ReadImage(const std::string& path, Image* image, std::string* error);
bool WriteImage(const std::string& path, const Image& image, std::string* error);
bool ReadPlanarImage(const std::string& path, PlanarImage* image, std::string* error);
bool WritePlanes(const std::string& path, const PlaneView& planes, std::string* error);

// Whole-file helpers used by every writer of the host.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* error);
// Renames a finished temporary file over the target.
bool MoveOverTarget(const std::string& temporary, const std::string& target, std::string* error);
std::string TemporaryNameFor(const std::string& target);

// The PNG bytes WriteImage writes for the image (8-bit, no interlace, zlib alone).
std::vector<uint8_t> EncodePngWithZlib(const Image& image);

}  // namespace qbhost
