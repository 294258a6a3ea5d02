// The host's SVG path reader, and the path records it turns every path into. An error must
// come with a position inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/path_records.h"
#include "host/svg_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qbhost::SvgPathSet set;
    qbhost::SvgError error;
    if (!qbhost::ReadSvgPaths(data, size, &set, &error)) {
        if (error.line < 1 || error.column < 1 || error.message.empty()) abort();
        return 0;
    }
    for (const auto& path : set.paths) {
        std::vector<uint8_t> records = qbhost::PathRecords(path, set, 640, 480);
        if (records.size() % qbhost::kPathRecordSize != 0) abort();
    }
    return 0;
}
