// The host's path records through the import. The input's first four bytes give the
// document's width and height (the 8.24 fractions are of that size, and the import's pixel
// limits depend on it); the rest is the 'path' handle the property procedure hands over.
#include <cstddef>
#include <cstdint>

#include "geometry/contour.h"
#include "geometry/pools.h"
#include "host/path_import.h"
#include "module_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    fuzz::ModuleHarness h;
    Session& s = h.host().session();
    s.documentWidth = uint16_t(1 + (data[0] | data[1] << 8) % 30000);
    s.documentHeight = uint16_t(1 + (data[2] | data[3] << 8) % 30000);
    PathProperties& paths = TestHost::Paths();
    paths.count = 1;
    paths.target = 0;
    paths.contents.assign(data + 4, data + size);

    SubpathContour* contours = ReadPath(0);
    // Either contours, or none with the reason in the result.
    if (!contours && h.host().result() == 0) abort();
    for (SubpathContour* c = contours; c; c = c->nextContour)
        if (!c->firstVertex || CountVertices(c) < 1) abort();
    ReleaseContourList(&contours);
    EmptyPool(gPathVertexPool);
    h.ExpectNothingLive("path records");
    return 0;
}
