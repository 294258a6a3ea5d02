// The basic suite, through which the module acquires the buffer and channel-ports suites by
// name and version, and the buffer suite itself.
#pragma once

#include <cstdint>
#include <string>

#include "hostapi/hostapi.h"

namespace qbhost {

constexpr hostapi::SPErr kSuiteNotFound = 0x214e6f53;  // '!NoS'

hostapi::SPBasicSuite* BasicSuite();
hostapi::PSBufferSuite1* BufferSuite();

struct SuiteCounters {
    long acquired = 0;  // successful acquisitions
    long released = 0;  // releases of a suite that was held
    long badReleases = 0;  // releases of a suite that was not held
    std::string refuse;  // a suite name the basic suite refuses ("" none)
    std::string hollow;  // a suite name handed out with every procedure null, like a stub
};
SuiteCounters& Suites();

struct BufferCounters {
    long attempts = 0;  // calls of New
    long failAt = 0;    // the failAt-th call fails; 0 never
    long live = 0;      // blocks not yet disposed
    long peakBytes = 0;
    long liveBytes = 0;
    uint64_t budget = 0;  // bytes the live blocks may hold together; 0 no limit
};
BufferCounters& Buffers();

void ResetSuites();  // counters and faults; live buffers stay valid

}  // namespace qbhost
