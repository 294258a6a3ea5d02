// A minimal in-process host for unit tests: a session whose buffer suite allocates from the
// C heap, counts what is live, and can refuse the n-th allocation; handle procedures backed by
// the same heap; and a filter record with a parameters handle.
#pragma once

#include <cstdint>
#include <vector>

#include "core/session.h"
#include "hostapi/hostapi.h"

// What the test host answers to the path property requests; each error, when non-zero, is
// returned instead of the value.
struct PathProperties {
    int32_t count = 0;
    hostapi::OSErr countError = 0;
    int32_t target = -1;
    hostapi::OSErr targetError = 0;
    std::vector<uint8_t> contents;
    hostapi::OSErr contentsError = 0;
    bool noHandle = false;   // answer the contents request with no handle
    int requests = 0;        // property requests received
    int32_t lastIndex = -1;  // index of the last contents request
};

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
    // Handles created and not yet disposed.
    static long LiveHandles();

    // The answers to the property requests of this host's filter record.
    static PathProperties& Paths();

private:
    Session session_{};
    hostapi::FilterRecord record_{};
    hostapi::HandleProcs handleProcs_{};
    hostapi::PropertyProcs propertyProcs_{};
    int16_t result_ = 0;
};
