// The host's movable handles: blocks the module reaches only through the handle procedures.
// A handle's bytes may move whenever it is unlocked, as they would in a real host, so a module
// that keeps a pointer across an unlock reads freed memory under the sanitizers.
#pragma once

#include <cstdint>
#include <vector>

#include "hostapi/hostapi.h"

namespace qbhost {

// The six procedures with the given count in the header (a real host has 6).
hostapi::HandleProcs* HandleProcedures(int16_t count = 6);

hostapi::Handle NewHandle(int32_t size);
hostapi::Handle NewHandleWith(const void* bytes, int32_t size);
void DisposeHandle(hostapi::Handle h);
bool IsLiveHandle(hostapi::Handle h);
int32_t HandleSize(hostapi::Handle h);
int32_t HandleLockCount(hostapi::Handle h);
std::vector<uint8_t> HandleBytes(hostapi::Handle h);  // empty for a bad handle

// Bookkeeping for tests.
struct HandleCounters {
    long created = 0;   // handles handed out by the new procedure (and NewHandle)
    long disposed = 0;
    long live = 0;
    long failAt = 0;    // the failAt-th creation fails; 0 never
    long attempts = 0;  // creations asked for
};
HandleCounters& Handles();
void ResetHandles();  // counters only: live handles stay valid

}  // namespace qbhost
