// Reads the module's property list (the binary form described in hostapi.h) into a record,
// and prints it. Every read is bounded by the bytes given; a malformed list is an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qbhost {

struct FilterCaseInfo {
    uint8_t dataIn = 0, dataOut = 0, flags1 = 0, flags2 = 0;
};

struct PropertyList {
    uint32_t kind = 0;
    std::string name, category, entryPoint, enableCondition;
    uint32_t version = 0;  // major << 16 | minor
    bool hasModes = false;
    uint16_t modes = 0;  // the two flag bytes as one big-endian word: hostapi::ModeFlag(mode)
    bool hasTerminology = false;
    uint32_t terminologyClass = 0, terminologyEvent = 0;
    int16_t terminologyId = 0;
    std::vector<FilterCaseInfo> filterCases;  // cases 1..7 when present
    std::vector<uint32_t> otherKeys;          // properties we don't interpret
};

// False with a one-line reason in *error when the bytes are not a well-formed list.
bool ParsePropertyList(const uint8_t* bytes, size_t size, PropertyList* out, std::string* error);

std::string FourCCText(uint32_t code);
std::string ModeNames(uint16_t modes);
std::string FormatPropertyList(const PropertyList& list);

}  // namespace qbhost
