// Reads the module's scripting terminology: the suite, its events and their parameters, in the
// resource's form (numbers little-endian, four-character codes byte-reversed, texts with one
// length byte and no alignment). Every read is bounded by the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qbhost {

struct TerminologyParameter {
    std::string name, description;
    uint32_t key = 0, type = 0;
    uint16_t flags = 0;
};

struct TerminologyEvent {
    std::string name, description, replyDescription, directDescription;
    uint32_t eventClass = 0, eventCode = 0, replyType = 0, directType = 0;
    uint16_t replyFlags = 0, directFlags = 0;
    std::vector<TerminologyParameter> parameters;
};

struct TerminologySuite {
    std::string name, description;
    uint32_t code = 0;
    uint16_t level = 0, version = 0;
    std::vector<TerminologyEvent> events;
};

struct Terminology {
    uint16_t leadingWord = 0;
    uint8_t major = 0, minor = 0;
    uint16_t language = 0, script = 0;
    std::vector<TerminologySuite> suites;
};

// False with a one-line reason in *error for bytes that are cut short, carry classes,
// comparison operators or enumerations (which this reader does not take apart), or run on
// past the last suite.
bool ParseTerminology(const uint8_t* bytes, size_t size, Terminology* out, std::string* error);
std::string FormatTerminology(const Terminology& t);

}  // namespace qbhost
