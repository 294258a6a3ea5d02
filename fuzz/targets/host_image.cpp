// The host's image reader (PNG and TIFF) on a file holding the input: either an image whose
// pixels fill its size, or a one-line message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/image_io.h"
#include "input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
    return 0;
}
