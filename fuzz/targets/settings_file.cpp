// The settings-file reader on a file holding the input. Images the file names are looked
// up as a run would: by path, then in the Maps folder beside the fuzzer (the run script puts
// a small TIFF there, so named maps really load).
#include <cstddef>
#include <cstdint>

#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "maps/settings_file.h"
#include "module_harness.h"
#include "style/style.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz::WriteInputFile(data, size, ".qbx");
    fuzz::ModuleHarness h;
    if (!EnsureStyleRecord()) abort();
    StyleParameters* style = Style();
    style->maps = nullptr;
    style->reflectionImage = nullptr;
    ReadSettingsFile(path);
    ReleaseMapList(&style->maps);
    style->reflectionImage = nullptr;
    ReleaseImageList();
    h.ExpectNothingLive("settings file");
    return 0;
}
