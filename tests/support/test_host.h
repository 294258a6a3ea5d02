// A minimal in-process host for unit tests: a session whose buffer suite allocates from the
// C heap, counts what is live, and can refuse the n-th allocation; handle procedures backed by
// the same heap; and a filter record with a parameters handle.
#pragma once

#include <cstdint>
#include <vector>

#include "core/session.h"
#include "hostapi/hostapi.h"

class TestHost {
public:
    TestHost();   // makes gSession point at this host's session
    ~TestHost();  // clears gSession; live blocks are reported by LiveBlocks()

    Session& session() { return session_; }
    hostapi::FilterRecord& filterRecord() { return record_; }
    int16_t result() const { return result_; }
    void setResult(int16_t r) { result_ = r; }

    // Allocation k (counted from 1 since construction or the last reset) fails; 0 never.
    static void FailAllocation(long k);
    static long Allocations();
    static long LiveBlocks();
    static void ResetCounters();

    // A new host handle with the given bytes, for properties and descriptors.
    static hostapi::Handle NewHandle(const void* bytes, int32_t size);
    static std::vector<uint8_t> HandleBytes(hostapi::Handle h);

private:
    Session session_{};
    hostapi::FilterRecord record_{};
    hostapi::HandleProcs handleProcs_{};
    int16_t result_ = 0;
};
