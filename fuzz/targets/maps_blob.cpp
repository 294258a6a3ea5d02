// The descriptor's maps blob; every list it gives is written back out again, since the writer
// then sees whatever values the reader let through.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "maps/maps_blob.h"
#include "module_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ModuleHarness h;
    MapEntry* list = nullptr;
    if (ReadMapsBlob(data, size, &list)) {
        std::vector<uint8_t> out(MapsBlobSize(list));
        if (!WriteMapsBlob(out.data(), out.size(), list, 0, 0)) abort();
    } else if (list) {
        abort();  // a failed read leaves no list
    }
    ReleaseMapList(&list);
    ReleaseImageList();
    h.ExpectNothingLive("maps blob");
    return 0;
}
