// One host session with a loaded module: the filter record and every service behind it, the
// selector sequence of a filter invocation, the messages the module showed, and the faults a
// test can inject.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/document.h"
#include "host/module_loader.h"
#include "hostapi/hostapi.h"

namespace qbhost {

struct Faults {
    long failBufferAllocation = 0;  // the n-th buffer-suite allocation fails (from 1; 0 none)
    long failHandleAllocation = 0;  // the n-th handle the module creates fails
    std::string refuseSuite;        // the basic suite refuses this suite name
    std::string hollowSuite;        // the basic suite gives this suite with null procedures
    bool noPropertyProcs = false;
    int16_t handleProcCount = hostapi::kCurrentHandleProcsCount;
    bool noBasicSuite = false;
    bool noDocument = false;
    bool noDisplayPixels = false;
    bool noColorServices = false;
    bool failChannelPorts = false;  // every channel-port call fails
    long failChannelPortCall = 0;   // the n-th channel-port call fails (from 1; 0 none)
    hostapi::FourCC failProperty = 0;  // this property request fails with propertyError
    hostapi::OSErr propertyError = -1;
    bool userAborted = false;       // the abort procedure answers true
};

// Where a host that has a progress display of its own takes the module's progress.
using ProgressSink = void (*)(int32_t done, int32_t total);

struct Message {
    std::string caption, text;
    int32_t kind = 0;  // 0 information, 1 stop, 2 exclamation
};

class Host {
public:
    Host(Module& module, Document& document, const Faults& faults = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // One call of the entry point; the filter record for all but selector 0.
    int16_t Call(int16_t selector);
    // The about call, with this host's about record.
    int16_t About() { return Call(hostapi::filterSelectorAbout); }
    // A whole invocation: parameters (when a dialog is wanted), prepare, start, continue,
    // finish, stopping at the first call that fails. Returns the last result.
    int16_t Run(bool wantDialog);

    hostapi::FilterRecord& record() { return record_; }
    intptr_t& data() { return data_; }
    hostapi::Handle sessionHandle() const { return reinterpret_cast<hostapi::Handle>(data_); }
    std::vector<Message>& messages() { return messages_; }
    std::vector<int16_t>& calls() { return calls_; }  // selectors called, in order

    // Filter-record settings for callers. Without a call of SetDescriptorParameters the module
    // gets descriptor procedures with nothing to replay and the play mode "don't display".
    void SetDescriptorParameters(hostapi::PIDescriptorParameters* p) { record_.descriptorParameters = p; }
    void SetProgress(bool onStandardError) { progress_ = onStandardError; }
    void SetProgressSink(ProgressSink sink) { progressSink_ = sink; }
    void SetWindow(intptr_t hwnd) { platform_.hwnd = hwnd; }
    // The memory the module's buffers may take together (DefaultMemoryBudget unless set).
    void SetMemoryBudget(uint64_t bytes) { budget_ = bytes; }

    static Host* Current();  // the host whose module call is running
    void AddMessage(const std::string& caption, const std::string& text, int32_t kind);

private:
    void Prepare();

    Module& module_;
    Document& document_;
    Faults faults_;
    hostapi::FilterRecord record_{};
    hostapi::AboutRecord about_{};
    hostapi::PlatformData platform_{};
    // Until a caller gives its own: descriptor procedures that play without the dialog, so a
    // plain invocation runs the way a recorded action does instead of opening the dialog.
    hostapi::PIDescriptorParameters play_{};
    intptr_t data_ = 0;
    bool progress_ = false;
    ProgressSink progressSink_ = nullptr;
    uint64_t budget_;
    std::vector<Message> messages_;
    std::vector<int16_t> calls_;
};

// The memory an editor would let a filter use: a share of the machine's physical memory, and
// in a 32-bit process no more than half of what it can address (the document needs the rest).
uint64_t DefaultMemoryBudget();

// Colour services and pixel display: real on Windows, answered without a screen elsewhere.
hostapi::DisplayPixelsProc DisplayPixelsProcedure();
hostapi::ColorServicesProc ColorServicesProcedure();

}  // namespace qbhost
