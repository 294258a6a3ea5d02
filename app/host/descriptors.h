// The scripting descriptor store behind the read and write procedures. A descriptor is a host
// handle holding its entries in our own text form, one per line:
//   quillbend-descriptor 1
//   KEY long 12            integer
//   KEY doub 0.5           double (printed exactly, %.17g)
//   KEY str "text"         string of at most 255 bytes, C escapes
//   KEY text 0a1b...       text handle, hex bytes
// Recorded files use the same form, so recording copies the handle and replaying reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostapi/hostapi.h"

namespace qbhost {

struct DescriptorEntry {
    hostapi::FourCC key = 0;
    enum Kind { Integer, Float, String, Text } kind = Integer;
    int32_t integer = 0;
    double real = 0;
    std::vector<uint8_t> bytes;  // String and Text
};

// Parses the text form; false with "line N: why" in *error.
bool ParseDescriptor(const std::vector<uint8_t>& text, std::vector<DescriptorEntry>* out, std::string* error);
std::vector<uint8_t> FormatDescriptor(const std::vector<DescriptorEntry>& entries);

hostapi::ReadDescriptorProcs* ReadDescriptorProcedures();
hostapi::WriteDescriptorProcs* WriteDescriptorProcedures();

struct DescriptorCounters {
    long opened = 0, closed = 0;
    bool reverseKeys = false;  // deliver keys in reverse order (a host's order is its own)
    hostapi::OSErr closeError = 0;  // what closing a reader returns
};
DescriptorCounters& Descriptors();
void ResetDescriptors();

}  // namespace qbhost
