#include "support/test_host.h"

#include <cstdlib>
#include <cstring>
#include <map>

using namespace hostapi;

namespace {
long gAllocations = 0;
long gFailAt = 0;
std::map<void*, uint32_t> gLive;
long gLiveHandles = 0;
PathProperties gPaths;

Ptr BufferNew(uint32_t* requested, uint32_t minimum) {
    ++gAllocations;
    if (gFailAt && gAllocations == gFailAt) return nullptr;
    uint32_t n = *requested < minimum ? minimum : *requested;
    Ptr p = static_cast<Ptr>(malloc(n ? n : 1));
    if (p) gLive[p] = n;
    *requested = n;
    return p;
}
void BufferDispose(Ptr* p) {
    if (!*p) return;
    gLive.erase(*p);
    free(*p);
    *p = nullptr;
}
uint32_t BufferGetSize(Ptr p) {
    auto it = gLive.find(p);
    return it == gLive.end() ? 0 : it->second;
}
uint32_t BufferGetSpace() { return 1u << 30; }
PSBufferSuite1 gBufferSuite{BufferNew, BufferDispose, BufferGetSize, BufferGetSpace};

// Handles: a small header holding the size in front of the bytes.
struct HandleRecordImpl {
    int32_t size;
    char* bytes;
};
Handle HNew(int32_t size) {
    if (size < 0) return nullptr;
    auto* h = new HandleRecordImpl{size, static_cast<char*>(calloc(size_t(size) + 1, 1))};
    ++gLiveHandles;
    return reinterpret_cast<Handle>(h);
}
void HDispose(Handle h) {
    if (!h) return;
    auto* r = reinterpret_cast<HandleRecordImpl*>(h);
    free(r->bytes);
    delete r;
    --gLiveHandles;
}
int32_t HGetSize(Handle h) { return h ? reinterpret_cast<HandleRecordImpl*>(h)->size : 0; }
OSErr HSetSize(Handle h, int32_t size) {
    auto* r = reinterpret_cast<HandleRecordImpl*>(h);
    char* p = static_cast<char*>(realloc(r->bytes, size_t(size) + 1));
    if (!p) return memFullErr;
    if (size > r->size) memset(p + r->size, 0, size_t(size - r->size));
    r->bytes = p;
    r->size = size;
    return noErr;
}
Ptr HLock(Handle h, Boolean) { return h ? reinterpret_cast<HandleRecordImpl*>(h)->bytes : nullptr; }
void HUnlock(Handle) {}

OSErr GetProperty(FourCC signature, FourCC key, int32_t index, intptr_t* simple,
                  Handle* complex) {
    ++gPaths.requests;
    if (signature != kPhotoshopSignature) return errPlugInHostInsufficient;
    if (key == propNumberOfPaths) {
        if (gPaths.countError) return gPaths.countError;
        *simple = gPaths.count;
        return noErr;
    }
    if (key == propTargetPathIndex) {
        if (gPaths.targetError) return gPaths.targetError;
        *simple = gPaths.target;
        return noErr;
    }
    if (key == propPathContents) {
        gPaths.lastIndex = index;
        if (gPaths.contentsError) return gPaths.contentsError;
        *complex = gPaths.noHandle ? nullptr
                                   : TestHost::NewHandle(gPaths.contents.data(),
                                                         int32_t(gPaths.contents.size()));
        return noErr;
    }
    return errPlugInHostInsufficient;
}
}  // namespace

TestHost::TestHost() {
    handleProcs_ = HandleProcs{1, 6, HNew, HDispose, HGetSize, HSetSize, HLock, HUnlock};
    record_.handleProcs = &handleProcs_;
    propertyProcs_ = PropertyProcs{1, 1, GetProperty};
    record_.propertyProcs = &propertyProcs_;
    gPaths = PathProperties{};
    session_.result = &result_;
    session_.filterRecord = &record_;
    session_.buffers = &gBufferSuite;
    gSession = &session_;
}

TestHost::~TestHost() {
    if (record_.parameters) HDispose(record_.parameters);
    gSession = nullptr;
    gFailAt = 0;
}

void TestHost::FailAllocation(long k) {
    gFailAt = k ? gAllocations + k : 0;
}
long TestHost::Allocations() { return gAllocations; }
long TestHost::LiveBlocks() { return long(gLive.size()); }
long TestHost::LiveHandles() { return gLiveHandles; }
PathProperties& TestHost::Paths() { return gPaths; }
void TestHost::ResetCounters() {
    gAllocations = 0;
    gFailAt = 0;
}

Handle TestHost::NewHandle(const void* bytes, int32_t size) {
    Handle h = HNew(size);
    if (h && size) memcpy(reinterpret_cast<HandleRecordImpl*>(h)->bytes, bytes, size_t(size));
    return h;
}

std::vector<uint8_t> TestHost::HandleBytes(Handle h) {
    auto* r = reinterpret_cast<HandleRecordImpl*>(h);
    return std::vector<uint8_t>(r->bytes, r->bytes + r->size);
}
