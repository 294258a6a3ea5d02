// A minimal in-process host for unit tests: a session whose buffer suite allocates from the
// C heap, counts what is live, and can refuse the n-th allocation; handle procedures backed by
// the same heap; and a filter record with a parameters handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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
    // Makes gSession point at this host's session. The size is taken where the test is
    // compiled and checked where the host is: a host object built from other headers (a build
    // that ran while a merge rewrote them) would fill the session, the filter record and the
    // result slot at offsets the test never reads, and every result would look like 0.
    TestHost() : TestHost(sizeof(TestHost)) {}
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

    // Routes the module's message boxes into Messages() until the host is destroyed.
    void CaptureMessages();
    static std::vector<std::string>& Messages();

private:
    explicit TestHost(size_t layoutSize);

    Session session_{};
    hostapi::FilterRecord record_{};
    hostapi::HandleProcs handleProcs_{};
    hostapi::PropertyProcs propertyProcs_{};
    int16_t result_ = 0;
};

// An in-memory descriptor store implementing the host's read and write procedures. A
// descriptor is a host handle holding its items one after the other: key, type and byte
// count (32 bits each, little-endian), then the bytes (integers 4, doubles 8, strings and
// texts their characters). Keys come back in the order they were stored.
class TestDescriptors {
public:
    struct Item {
        hostapi::FourCC key;
        hostapi::FourCC type;
        std::vector<uint8_t> bytes;
    };

    // Installs descriptor parameters with every procedure into the host's filter record.
    explicit TestDescriptors(TestHost& host);
    ~TestDescriptors();

    hostapi::PIDescriptorParameters& parameters() { return params_; }
    // The result the next reader's close gives (for example errMissingParameter).
    void setCloseResult(hostapi::OSErr r) { closeResult_ = r; }
    // The keys the last reader was opened with, up to the terminating 0.
    const std::vector<hostapi::FourCC>& requestedKeys() const { return requested_; }

    static Item Integer(hostapi::FourCC key, int32_t v);
    static Item Float(hostapi::FourCC key, double v);
    static Item String(hostapi::FourCC key, const std::string& s);
    static Item Text(hostapi::FourCC key, const std::vector<uint8_t>& bytes);
    static hostapi::Handle Make(const std::vector<Item>& items);
    static std::vector<Item> Items(hostapi::Handle descriptor);
    // The item of the descriptor with the key, or null.
    static const Item* Find(const std::vector<Item>& items, hostapi::FourCC key);
    static int32_t AsInteger(const Item& item);
    static double AsFloat(const Item& item);

private:
    friend struct DescriptorProcsAccess;
    hostapi::PIDescriptorParameters params_{};
    hostapi::ReadDescriptorProcs read_{};
    hostapi::WriteDescriptorProcs write_{};
    hostapi::OSErr closeResult_ = 0;
    std::vector<hostapi::FourCC> requested_;
    TestHost& host_;
};
