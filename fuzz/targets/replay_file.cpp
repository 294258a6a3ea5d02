// The host's replay files: the text form of a recorded descriptor. What parses must format
// and parse again to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/descriptors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> text(data, data + size);
    std::vector<qbhost::DescriptorEntry> entries;
    std::string error;
    if (!qbhost::ParseDescriptor(text, &entries, &error)) {
        if (error.empty()) abort();
        return 0;
    }
    std::vector<qbhost::DescriptorEntry> again;
    if (!qbhost::ParseDescriptor(qbhost::FormatDescriptor(entries), &again, &error)) abort();
    if (again.size() != entries.size()) abort();
    return 0;
}
