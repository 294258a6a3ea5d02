// The scripting descriptor reader over the test host's in-memory descriptor store filled with
// the input (items of key, type and byte count, 32 bits each, then the bytes), followed by
// the writer on the style it read, as the finish of a replayed run would do.
#include <cstddef>
#include <cstdint>

#include "maps/descriptor.h"
#include "maps/image_list.h"
#include "maps/map_entry.h"
#include "module_harness.h"
#include "style/style.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    fuzz::ModuleHarness h;
    TestDescriptors descriptors(h.host());
    if (!EnsureStyleRecord()) abort();
    StyleParameters* style = Style();
    style->maps = nullptr;
    style->reflectionImage = nullptr;
    descriptors.parameters().descriptor = TestHost::NewHandle(data, int32_t(size));
    descriptors.parameters().playInfo = hostapi::plugInDialogDontDisplay;
    ReadDescriptor();
    if (descriptors.parameters().descriptor) abort();  // read or not, it is disposed
    WriteDescriptor();
    hostapi::FilterRecord& fr = h.host().filterRecord();
    fr.handleProcs->disposeProc(descriptors.parameters().descriptor);
    descriptors.parameters().descriptor = nullptr;
    ReleaseMapList(&style->maps);
    style->reflectionImage = nullptr;
    ReleaseImageList();
    h.ExpectNothingLive("descriptor");
    return 0;
}
