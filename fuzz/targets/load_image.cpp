// Texture images: LoadImage on a file holding the input, with and without the intensity
// plane, and the intensity plane made later for an entry loaded without it.
#include <cstddef>
#include <cstdint>

#include "maps/image_list.h"
#include "module_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* path = fuzz::WriteInputFile(data, size, ".tif");
    fuzz::ModuleHarness h;
    bool wantIntensity = data[size - 1] & 1;
    if (ImageEntry* e = LoadImage(path, wantIntensity)) {
        if (!e->width || !e->height || !e->planes) abort();
        MakeIntensityPlane(e);
        if (LoadImage(path, true) != e) abort();  // found again, not read again
    }
    ReleaseImageList();
    h.ExpectNothingLive("load image");
    return 0;
}
