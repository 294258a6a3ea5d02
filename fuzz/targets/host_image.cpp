// The host's image readers (PNG and TIFF) on a file holding the input: either an image whose
// pixels fill its size, the same from the interleaved and the planar reader, or a one-line
// message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/image_io.h"
#include "input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A few kilobytes of file can claim any size up to the readers' limit; within the
    // fuzzer's memory bound the claims stay small (the limit itself is tested apart).
    qbhost::SetImagePixelLimit(int64_t(1) << 22);
    const char* path = fuzz::WriteInputFile(data, size, ".img");
    qbhost::Image image;
    std::string error;
    if (!qbhost::ReadImage(path, &image, &error)) {
        if (error.empty() || error.find('\n') != std::string::npos) abort();
        return 0;
    }
    if (image.width < 1 || image.height < 1 || image.channels < 1 || image.channels > 4 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * size_t(image.channels))
        abort();
    // The planar reader takes the same file to the same pixels, plane by plane.
    qbhost::PlanarImage planes;
    if (!qbhost::ReadPlanarImage(path, &planes, &error) || planes.width != image.width ||
        planes.height != image.height || planes.channels != image.channels)
        abort();
    const size_t n = size_t(image.width) * size_t(image.height), step = size_t(image.channels);
    for (size_t c = 0; c < step; ++c) {
        if (planes.planes[c].size() != n) abort();
        for (size_t i = 0; i < n; ++i)
            if (planes.planes[c][i] != image.pixels[i * step + c]) abort();
    }
    return 0;
}
