/*
 * Implements the host's handles as heap records that each own a separate byte block, with a set of
 * live records as the authority on which handles are valid. The module's procedure table and the
 * host's own functions share one creation path and one disposal path, so the counters cover both.
 * Functions given a handle look it up in that set first, so a stale or foreign one yields an empty
 * result or an error.
 */
#include "host/handles.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "host/no_throw.h"

using namespace hostapi;

struct hostapi::HandleRecord {
    uint32_t magic;
    int32_t size;
    int32_t locks;
    char* bytes;  // size bytes plus one spare, so that an empty handle locks to a real pointer
};

namespace qbhost {

namespace {
constexpr uint32_t kMagic = 0x51424844;  // "QBHD"
constexpr OSErr memLockedErr = -117;
HandleCounters gCounters;
std::set<Handle>& Live() {
    static std::set<Handle> live;
    return live;
}

Handle Create(int32_t size, bool counted) {
    if (counted) {
        ++gCounters.attempts;
        // Only creations through the procedure table count here: with failAt 2 the second fails
        // and the third succeeds again.
        if (gCounters.failAt && gCounters.attempts == gCounters.failAt) return nullptr;
    }
    if (size < 0) return nullptr;
    char* bytes = static_cast<char*>(calloc(size_t(size) + 1, 1));
    if (!bytes) return nullptr;
    Handle h = NoThrow<Handle>(nullptr, [&] {
        auto record = std::make_unique<HandleRecord>(HandleRecord{kMagic, size, 0, bytes});
        // If the insertion throws, the unique_ptr still owns the record and frees it; the bytes
        // are freed below.
        Live().insert(record.get());
        return record.release();
    });
    if (!h) {
        free(bytes);
        return nullptr;
    }
    ++gCounters.created;
    ++gCounters.live;
    return h;
}

// Moves the bytes to a new block, as a host compacting its heap would.
void Move(Handle h) {
    char* moved = static_cast<char*>(malloc(size_t(h->size) + 1));
    if (!moved) return;  // staying put is always allowed
    memcpy(moved, h->bytes, size_t(h->size) + 1);
    free(h->bytes);
    h->bytes = moved;
}

Handle ProcNew(int32_t size) { return Create(size, true); }
void ProcDispose(Handle h) { DisposeHandle(h); }
int32_t ProcGetSize(Handle h) { return HandleSize(h); }

OSErr ProcSetSize(Handle h, int32_t size) {
    if (!IsLiveHandle(h) || size < 0) return filterBadParameters;
    if (size == h->size) return noErr;
    // A locked block can shrink in place but cannot move to grow.
    if (h->locks > 0 && size > h->size) return memLockedErr;
    char* bytes = static_cast<char*>(realloc(h->bytes, size_t(size) + 1));
    if (!bytes) return memFullErr;
    // Clears the old spare byte too: growing from 4 to 10 zeroes the 7 bytes at offsets 4 to 10,
    // the last being the new spare.
    if (size > h->size) memset(bytes + h->size, 0, size_t(size - h->size) + 1);
    h->bytes = bytes;
    h->size = size;
    return noErr;
}

Ptr ProcLock(Handle h, Boolean moveHigh) {
    if (!IsLiveHandle(h)) return nullptr;
    // Only the first lock may move the block; a nested one must keep the pointers already handed
    // out valid.
    if (h->locks == 0 && moveHigh) Move(h);
    ++h->locks;
    return h->bytes;
}

void ProcUnlock(Handle h) {
    if (IsLiveHandle(h) && h->locks > 0) --h->locks;
}

// Nothing is cached that could be given back.
void ProcRecoverSpace(int32_t) {}

// The system's own handles are ours too here.
void ProcDisposeRegular(Handle h) { ProcDispose(h); }
}  // namespace

HandleProcs* HandleProcedures(int16_t count) {
    static HandleProcs procs;
    // The one static table is refilled on each call, so pointers from earlier calls see the new
    // count.
    procs = HandleProcs{kCurrentHandleProcsVersion, count, ProcNew, ProcDispose, ProcGetSize,
                        ProcSetSize, ProcLock, ProcUnlock, ProcRecoverSpace, ProcDisposeRegular};
    return &procs;
}

Handle NewHandle(int32_t size) { return Create(size, false); }

Handle NewHandleWith(const void* bytes, int32_t size) {
    Handle h = Create(size, false);
    if (h && size > 0) memcpy(h->bytes, bytes, size_t(size));
    return h;
}

void DisposeHandle(Handle h) {
    if (!IsLiveHandle(h)) return;
    Live().erase(h);
    h->magic = 0;
    free(h->bytes);
    delete h;
    ++gCounters.disposed;
    --gCounters.live;
}

// The set lookup comes before the magic check, so a disposed record is not dereferenced.
bool IsLiveHandle(Handle h) { return h && Live().count(h) && h->magic == kMagic; }
int32_t HandleSize(Handle h) { return IsLiveHandle(h) ? h->size : 0; }
int32_t HandleLockCount(Handle h) { return IsLiveHandle(h) ? h->locks : 0; }

std::vector<uint8_t> HandleBytes(Handle h) {
    if (!IsLiveHandle(h)) return {};
    return std::vector<uint8_t>(h->bytes, h->bytes + h->size);
}

HandleCounters& Handles() { return gCounters; }

void ResetHandles() {
    // Live handles outlast the reset, so their count is carried over; otherwise later disposals
    // would drive it below zero. failAt returns to 0.
    long live = gCounters.live;
    gCounters = HandleCounters{};
    gCounters.live = live;
}

}  // namespace qbhost
