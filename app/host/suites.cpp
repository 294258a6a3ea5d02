#include "host/suites.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "host/channel_ports.h"
#include "host/no_throw.h"

using namespace hostapi;

namespace qbhost {

namespace {
SuiteCounters gSuites;
BufferCounters gBuffers;
std::map<std::string, long> gHeld;  // suite name -> acquisitions not yet released

std::map<void*, uint32_t>& Blocks() {
    static std::map<void*, uint32_t> blocks;
    return blocks;
}

// The module asks for at least minimum and at most *requested bytes; we give exactly
// *requested when we can (the upper bound), which is what the module expects to get.
Ptr BufferNew(uint32_t* requested, uint32_t minimum) {
    ++gBuffers.attempts;
    if (!requested) return nullptr;
    if (gBuffers.failAt && gBuffers.attempts == gBuffers.failAt) return nullptr;
    uint32_t n = *requested < minimum ? minimum : *requested;
    // Refuse absurd requests as a real host would rather than failing inside malloc.
    if (n > 0x7FFFFFFFu) return nullptr;
    if (gBuffers.budget && uint64_t(gBuffers.liveBytes) + n > gBuffers.budget) return nullptr;
    void* p = malloc(n ? n : 1);
    if (!p) return nullptr;
    if (!NoThrow(false, [&] { return Blocks().emplace(p, n).second; })) {
        free(p);
        return nullptr;
    }
    *requested = n;
    ++gBuffers.live;
    gBuffers.liveBytes += n;
    if (gBuffers.liveBytes > gBuffers.peakBytes) gBuffers.peakBytes = gBuffers.liveBytes;
    return static_cast<Ptr>(p);
}

void BufferDispose(Ptr* buffer) {
    if (!buffer || !*buffer) return;
    auto it = Blocks().find(*buffer);
    if (it != Blocks().end()) {
        gBuffers.liveBytes -= it->second;
        --gBuffers.live;
        Blocks().erase(it);
        free(*buffer);
    }
    *buffer = nullptr;
}

uint32_t BufferGetSize(Ptr buffer) {
    auto it = Blocks().find(buffer);
    return it == Blocks().end() ? 0 : it->second;
}

// What is left of the budget, as much of it as the answer can say.
uint32_t BufferGetSpace() {
    uint64_t budget = gBuffers.budget ? gBuffers.budget : uint64_t(256) << 20;
    uint64_t used = uint64_t(gBuffers.liveBytes);
    uint64_t left = budget > used ? budget - used : 0;
    return left > UINT32_MAX ? UINT32_MAX : uint32_t(left);
}

PSBufferSuite1 gBufferSuite{BufferNew, BufferDispose, BufferGetSize, BufferGetSpace};

const void* Lookup(const char* name, int32_t version) {
    static const PSChannelPortsSuite1 hollow{};  // the larger of the two suites, all null
    if (gSuites.hollow == name && (version == kPSBufferSuiteVersion1 || version == kPSChannelPortsSuiteVersion2))
        return &hollow;
    if (!strcmp(name, kPSBufferSuite) && version == kPSBufferSuiteVersion1) return &gBufferSuite;
    if (!strcmp(name, kPSChannelPortsSuite) && version == kPSChannelPortsSuiteVersion2)
        return ChannelPortsSuite();
    return nullptr;
}

SPErr Acquire(const char* name, int32_t version, const void** suite) {
    if (!suite) return kSuiteNotFound;
    *suite = nullptr;
    if (!name || gSuites.refuse == name) return kSuiteNotFound;
    const void* s = Lookup(name, version);
    if (!s) return kSuiteNotFound;
    if (!NoThrow(false, [&] { return ++gHeld[name] > 0; })) return kSuiteNotFound;
    *suite = s;
    ++gSuites.acquired;
    return 0;
}

SPErr Release(const char* name, int32_t version) {
    auto held = gHeld.end();
    if (name && !NoThrow(false, [&] { return held = gHeld.find(name), true; })) return kSuiteNotFound;
    if (!name || !Lookup(name, version) || held == gHeld.end() || held->second <= 0) {
        ++gSuites.badReleases;
        return kSuiteNotFound;
    }
    --held->second;
    ++gSuites.released;
    return 0;
}

int32_t IsEqual(const char* a, const char* b) { return a && b && !strcmp(a, b); }

// Blocks of the basic suite: plain heap memory (the module takes its memory from the buffer
// suite, so these are here for completeness, like the rest of the suite).
SPErr AllocateBlock(size_t size, void** block) {
    if (!block) return kSuiteNotFound;
    *block = malloc(size ? size : 1);
    return *block ? 0 : memFullErr;
}
SPErr FreeBlock(void* block) {
    free(block);
    return 0;
}
SPErr ReallocateBlock(void* block, size_t size, void** newBlock) {
    if (!newBlock) return kSuiteNotFound;
    void* p = realloc(block, size ? size : 1);
    if (!p) return memFullErr;
    *newBlock = p;
    return 0;
}
SPErr Undefined() { return kSuiteNotFound; }

SPBasicSuite gBasicSuite{Acquire, Release, IsEqual, AllocateBlock, FreeBlock, ReallocateBlock, Undefined};
}  // namespace

SPBasicSuite* BasicSuite() { return &gBasicSuite; }
PSBufferSuite1* BufferSuite() { return &gBufferSuite; }
SuiteCounters& Suites() { return gSuites; }
BufferCounters& Buffers() { return gBuffers; }

void ResetSuites() {
    gSuites = SuiteCounters{};
    gHeld.clear();
    long live = gBuffers.live, bytes = gBuffers.liveBytes;
    gBuffers = BufferCounters{};
    gBuffers.live = live;
    gBuffers.liveBytes = bytes;
}

}  // namespace qbhost
