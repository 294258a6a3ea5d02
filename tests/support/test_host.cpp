/*
 * Stands in for the plug-in host in unit tests, backing its buffers, handles, path properties and
 * descriptors with the C heap. Constructing a TestHost fills the procedure tables, hooks them into
 * its filter record and points gSession at its session; a TestDescriptors built on it then adds
 * the descriptor procedures. The procedures are plain functions without a context argument, so
 * their state sits in file-level globals and one host at a time is assumed. Allocation counts and
 * live blocks outlast a host, which lets a leak be seen after teardown.
 */
#include "support/test_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/platform.h"

using namespace hostapi;

namespace {
long gAllocations = 0;
// Absolute value of gAllocations at which BufferNew refuses; 0 turns refusal off.
long gFailAt = 0;
std::map<void*, uint32_t> gLive;
long gLiveHandles = 0;
PathProperties gPaths;

Ptr BufferNew(uint32_t* requested, uint32_t minimum) {
    // Refused attempts count too, so the number moves past gFailAt and the next allocation
    // succeeds again. A forced refusal leaves *requested untouched.
    ++gAllocations;
    if (gFailAt && gAllocations == gFailAt) return nullptr;
    uint32_t n = *requested < minimum ? minimum : *requested;
    // A zero-byte request still gets a real block, so null means failure; gLive records its size
    // as 0.
    Ptr p = static_cast<Ptr>(malloc(n ? n : 1));
    if (p) gLive[p] = n;
    *requested = n;
    return p;
}
// Clears the caller's pointer, so a second dispose through the same variable does nothing.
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
    // The extra zeroed byte gives an empty handle a real block as well.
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
// The bytes may move here, so a pointer obtained from HLock before the call must be fetched again.
// Growing from 4 to 10 zeroes bytes 4 to 9; on failure the old block and size stay valid.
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
    // Counted before any check, so refused requests are included.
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
        // Recorded ahead of the error check, so a test can see which path was asked for even when
        // the answer is an error.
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

TestHost::TestHost(size_t layoutSize) {
    // layoutSize was computed in the test's translation unit and sizeof here in this one; they
    // differ when the two saw different headers. Aborting at once avoids running on mismatched
    // offsets.
    if (layoutSize != sizeof(TestHost)) {
        fprintf(stderr, "test host: compiled against other headers than this test (%zu bytes against %zu); "
                        "rebuild the test support library\n", layoutSize, sizeof(TestHost));
        abort();
    }
    handleProcs_ = HandleProcs{1, 6, HNew, HDispose, HGetSize, HSetSize, HLock, HUnlock, nullptr, nullptr};
    record_.handleProcs = &handleProcs_;
    propertyProcs_ = PropertyProcs{1, 1, GetProperty, nullptr};
    record_.propertyProcs = &propertyProcs_;
    // The answers are global, so what an earlier test set must be wiped here.
    gPaths = PathProperties{};
    session_.result = &result_;
    session_.filterRecord = &record_;
    session_.buffers = &gBufferSuite;
    gSession = &session_;
}

TestHost::~TestHost() {
    // A parameters handle still in the record is disposed here, whoever put it there; code that
    // frees it earlier must also clear the field.
    if (record_.parameters) HDispose(record_.parameters);
    platform::SetHostWindow(nullptr);
    platform::SetMessageSink(nullptr);
    Messages().clear();
    gSession = nullptr;
    // A refusal still pending would otherwise hit the next test's allocations.
    gFailAt = 0;
}

void TestHost::FailAllocation(long k) {
    // Counts from the moment of this call: after 7 allocations, k = 2 sets 9, so the second one
    // from now fails, once.
    gFailAt = k ? gAllocations + k : 0;
}
long TestHost::Allocations() { return gAllocations; }
long TestHost::LiveBlocks() { return long(gLive.size()); }
long TestHost::LiveHandles() { return gLiveHandles; }
PathProperties& TestHost::Paths() { return gPaths; }
// Leaves gLive and gLiveHandles alone, since blocks still held must remain visible as leaks.
void TestHost::ResetCounters() {
    gAllocations = 0;
    gFailAt = 0;
}

Handle TestHost::NewHandle(const void* bytes, int32_t size) {
    Handle h = HNew(size);
    // Skipping the copy for size 0 allows bytes to be null, as data() of an empty vector may be.
    if (h && size) memcpy(reinterpret_cast<HandleRecordImpl*>(h)->bytes, bytes, size_t(size));
    return h;
}

std::vector<uint8_t> TestHost::HandleBytes(Handle h) {
    auto* r = reinterpret_cast<HandleRecordImpl*>(h);
    return std::vector<uint8_t>(r->bytes, r->bytes + r->size);
}

namespace {
void CaptureMessage(const char*, const char* text, int32_t) { TestHost::Messages().push_back(text); }
}  // namespace

void TestHost::CaptureMessages() { platform::SetMessageSink(CaptureMessage); }

std::vector<std::string>& TestHost::Messages() {
    static std::vector<std::string> messages;
    return messages;
}

// ---- descriptors ----------------------------------------------------------------------------

namespace {

using Item = TestDescriptors::Item;
TestDescriptors* gDescriptors = nullptr;

// A reader's own decoded copy of the descriptor. current points into items, so the vector must not
// change while the token is open.
struct ReadToken {
    std::vector<Item> items;
    size_t next = 0;
    const Item* current = nullptr;
};
struct WriteToken {
    std::vector<Item> items;
};

ReadToken* R(PIReadDescriptor t) { return reinterpret_cast<ReadToken*>(t); }
WriteToken* W(PIWriteDescriptor t) { return reinterpret_cast<WriteToken*>(t); }

void PutU32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Shared check of the typed getters: fails before the first GetKey, on another type, or on a wrong
// length. A size of 0 accepts every length, as texts need.
OSErr Current(PIReadDescriptor t, FourCC type, size_t size, const Item** item) {
    const Item* c = R(t)->current;
    if (!c || c->type != type || (size && c->bytes.size() != size)) return errMissingParameter;
    *item = c;
    return noErr;
}

// Moves to the next item and makes it current; the getters read that item without advancing, so it
// can be read repeatedly.
Boolean GetKey(PIReadDescriptor t, DescriptorKeyID* key, DescriptorTypeID* type, int32_t* flags) {
    ReadToken* r = R(t);
    if (r->next >= r->items.size()) return false;
    r->current = &r->items[r->next++];
    *key = r->current->key;
    *type = r->current->type;
    *flags = 0;
    return true;
}
OSErr GetInteger(PIReadDescriptor t, int32_t* v) {
    const Item* c;
    if (OSErr e = Current(t, typeInteger, 4, &c)) return e;
    *v = TestDescriptors::AsInteger(*c);
    return noErr;
}
OSErr GetFloat(PIReadDescriptor t, double* v) {
    const Item* c;
    if (OSErr e = Current(t, typeFloat, 8, &c)) return e;
    *v = TestDescriptors::AsFloat(*c);
    return noErr;
}
// Each call creates a new handle, which the caller must dispose or LiveHandles() stays raised.
OSErr GetText(PIReadDescriptor t, Handle* v) {
    const Item* c;
    if (OSErr e = Current(t, typeChar, 0, &c)) return e;
    *v = TestHost::NewHandle(c->bytes.data(), int32_t(c->bytes.size()));
    return noErr;
}
OSErr GetString(PIReadDescriptor t, Str255* v) {
    const Item* c;
    if (OSErr e = Current(t, typeChar, 0, &c)) return e;
    // A Str255 keeps its length in byte 0, so 255 characters is the limit: a 300-character item
    // yields its first 255.
    size_t n = c->bytes.size() < 255 ? c->bytes.size() : 255;
    (*v)[0] = uint8_t(n);
    if (n) memcpy(*v + 1, c->bytes.data(), n);  // an empty item has no bytes to copy from
    return noErr;
}
// Clamping is not reported: with limits 0 and 100, a stored 150 comes back as 100 with noErr.
OSErr GetPinnedInteger(PIReadDescriptor t, int32_t lo, int32_t hi, int32_t* v) {
    OSErr e = GetInteger(t, v);
    if (!e) *v = *v < lo ? lo : *v > hi ? hi : *v;
    return e;
}
// The parameter pack lets one template supply a function of the right signature for each
// unsupported slot, so calling it returns an error instead of jumping through null.
template <class... A>
OSErr Unused(PIReadDescriptor, A...) {
    return errMissingParameter;
}

PIWriteDescriptor OpenWrite() { return reinterpret_cast<PIWriteDescriptor>(new WriteToken); }
// Flattens the collected items into a handle that passes to the caller, then frees the token,
// which must not be used again.
OSErr CloseWrite(PIWriteDescriptor t, PIDescriptorHandle* h) {
    *h = TestDescriptors::Make(W(t)->items);
    delete W(t);
    return noErr;
}
OSErr PutInteger(PIWriteDescriptor t, DescriptorKeyID key, int32_t v) {
    W(t)->items.push_back(TestDescriptors::Integer(key, v));
    return noErr;
}
OSErr PutFloat(PIWriteDescriptor t, DescriptorKeyID key, const double* v) {
    W(t)->items.push_back(TestDescriptors::Float(key, *v));
    return noErr;
}
OSErr PutText(PIWriteDescriptor t, DescriptorKeyID key, Handle h) {
    W(t)->items.push_back(TestDescriptors::Text(key, TestHost::HandleBytes(h)));
    return noErr;
}
OSErr PutString(PIWriteDescriptor t, DescriptorKeyID key, const uint8_t* s) {
    // s[0] is the length: the bytes 3, 'a', 'b', 'c' store "abc".
    W(t)->items.push_back(TestDescriptors::String(key, std::string(s + 1, s + 1 + s[0])));
    return noErr;
}
template <class... A>
OSErr Refuse(PIWriteDescriptor, DescriptorKeyID, A...) {
    return errMissingParameter;
}

}  // namespace

// Lies outside the unnamed namespace because TestDescriptors names this global struct as a friend;
// that gives it closeResult_ and requested_.
struct DescriptorProcsAccess {
    static OSErr Close(PIReadDescriptor t) {
        // The token is freed even when the configured result is an error, so callers must not
        // close again.
        delete R(t);
        return gDescriptors ? gDescriptors->closeResult_ : noErr;
    }
    static PIReadDescriptor Open(PIDescriptorHandle h, const DescriptorKeyID* keys) {
        if (!h) return nullptr;
        // The keys are recorded for inspection and do not filter: the reader still returns every
        // decoded item.
        if (gDescriptors) {
            gDescriptors->requested_.clear();
            for (; keys && *keys; ++keys) gDescriptors->requested_.push_back(*keys);
        }
        auto* r = new ReadToken;
        r->items = TestDescriptors::Items(h);
        return reinterpret_cast<PIReadDescriptor>(r);
    }
};

TestDescriptors::TestDescriptors(TestHost& host) : host_(host) {
    // The entries are positional, so their order must match the struct, and 18 is the number of
    // procedures, as 16 is below.
    read_ = ReadDescriptorProcs{0, 18, DescriptorProcsAccess::Open, DescriptorProcsAccess::Close, GetKey, GetInteger,
                                GetFloat,
                                Unused<FourCC*, double*>, Unused<Boolean*>, GetText,
                                Unused<Handle*>, Unused<FourCC*>, Unused<FourCC*>, Unused<void*>,
                                Unused<FourCC*, PIDescriptorHandle*>, Unused<uint32_t*>, GetString,
                                GetPinnedInteger, Unused<const double*, const double*, double*>,
                                Unused<const double*, const double*, FourCC*, double*>};
    write_ = WriteDescriptorProcs{0, 16, OpenWrite, CloseWrite, PutInteger, PutFloat,
                                  Refuse<FourCC, const double*>, Refuse<Boolean>, PutText,
                                  Refuse<Handle>, Refuse<FourCC, FourCC>, Refuse<FourCC>,
                                  Refuse<const void*>, Refuse<FourCC, PIDescriptorHandle>,
                                  Refuse<uint32_t>, PutString, Refuse<FourCC>,
                                  Refuse<FourCC, PIDescriptorHandle*>};
    params_.descriptorParametersVersion = 0;
    params_.readDescriptorProcs = &read_;
    params_.writeDescriptorProcs = &write_;
    host_.filterRecord().descriptorParameters = &params_;
    gDescriptors = this;
}

TestDescriptors::~TestDescriptors() {
    // Frees the descriptor left in the parameters. The host is used just after, so it must outlive
    // this object.
    if (params_.descriptor) HDispose(params_.descriptor);
    host_.filterRecord().descriptorParameters = nullptr;
    gDescriptors = nullptr;
}

TestDescriptors::Item TestDescriptors::Integer(FourCC key, int32_t v) {
    Item item{key, typeInteger, {}};
    PutU32(item.bytes, uint32_t(v));
    return item;
}
TestDescriptors::Item TestDescriptors::Float(FourCC key, double v) {
    Item item{key, typeFloat, std::vector<uint8_t>(8)};
    memcpy(item.bytes.data(), &v, 8);
    return item;
}
TestDescriptors::Item TestDescriptors::String(FourCC key, const std::string& s) {
    return Item{key, typeChar, std::vector<uint8_t>(s.begin(), s.end())};
}
TestDescriptors::Item TestDescriptors::Text(FourCC key, const std::vector<uint8_t>& bytes) {
    return Item{key, typeChar, bytes};
}

// Each item takes 12 header bytes plus its data, so a lone integer makes a 16-byte handle.
// Duplicate keys are kept.
Handle TestDescriptors::Make(const std::vector<Item>& items) {
    std::vector<uint8_t> bytes;
    for (const Item& item : items) {
        PutU32(bytes, item.key);
        PutU32(bytes, item.type);
        PutU32(bytes, uint32_t(item.bytes.size()));
        bytes.insert(bytes.end(), item.bytes.begin(), item.bytes.end());
    }
    return TestHost::NewHandle(bytes.data(), int32_t(bytes.size()));
}

std::vector<TestDescriptors::Item> TestDescriptors::Items(Handle h) {
    std::vector<uint8_t> bytes = TestHost::HandleBytes(h);
    std::vector<Item> items;
    for (size_t at = 0; at + 12 <= bytes.size();) {
        Item item{GetU32(&bytes[at]), GetU32(&bytes[at + 4]), {}};
        size_t n = GetU32(&bytes[at + 8]);
        at += 12;
        // Comparing with the remaining bytes avoids overflow in at + n. An overlong count ends the
        // parse, keeping the items already read.
        if (n > bytes.size() - at) break;
        item.bytes.assign(bytes.begin() + long(at), bytes.begin() + long(at + n));
        at += n;
        items.push_back(std::move(item));
    }
    return items;
}

// Returns the first match as a pointer into items, so the vector must outlive its use.
const TestDescriptors::Item* TestDescriptors::Find(const std::vector<Item>& items, FourCC key) {
    for (const Item& item : items)
        if (item.key == key) return &item;
    return nullptr;
}

// Needs at least 4 bytes; GetInteger has checked that through Current, direct callers must know
// it.
int32_t TestDescriptors::AsInteger(const Item& item) { return int32_t(GetU32(item.bytes.data())); }

double TestDescriptors::AsFloat(const Item& item) {
    double v;
    // Copies in native byte order, matching Float, whereas integers are stored little-endian
    // explicitly.
    memcpy(&v, item.bytes.data(), 8);
    return v;
}
