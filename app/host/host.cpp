#include "host/host.h"

#include <algorithm>
#include <cstdio>
#include <new>
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/channel_ports.h"
#include "host/handles.h"
#include "host/no_throw.h"
#include "host/properties.h"
#include "host/suites.h"

using namespace hostapi;

namespace qbhost {

namespace {
Host* gCurrent = nullptr;
bool gProgress = false;
int gLastBar = -1;

Boolean NeverAbort() { return false; }

void Progress(int32_t done, int32_t total) {
    if (!gProgress || total <= 0) return;
    if (done < 0) done = 0;
    if (done > total) done = total;
    int bar = int(int64_t(done) * 40 / total);
    if (bar == gLastBar && done != total) return;
    gLastBar = bar;
    fprintf(stderr, "\r[%-40.*s] %3d%%", bar, "========================================",
            int(int64_t(done) * 100 / total));
    if (done == total) fputc('\n', stderr), gLastBar = -1;
    fflush(stderr);
}

void ShowMessage(const char* caption, const char* text, int32_t kind) {
    if (gCurrent) NoThrow(0, [&] { return gCurrent->AddMessage(caption ? caption : "", text ? text : "", kind), 0; });
}

uint64_t PhysicalMemory() {
#if defined(_WIN32)
    MEMORYSTATUSEX m{};
    m.dwLength = sizeof m;
    return GlobalMemoryStatusEx(&m) ? m.ullTotalPhys : 0;
#else
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : 0;
#endif
}
}  // namespace

bool& HostRanOutOfMemory() {
    static bool ranOut = false;
    return ranOut;
}

uint64_t DefaultMemoryBudget() {
    uint64_t physical = PhysicalMemory();
    uint64_t budget = physical ? physical / 10 * 7 : uint64_t(1) << 30;  // 70%, as editors offer
#if defined(_WIN32)
    MEMORYSTATUSEX m{};
    m.dwLength = sizeof m;
    if (GlobalMemoryStatusEx(&m)) budget = std::min<uint64_t>(budget, m.ullTotalVirtual / 2);
#endif
    if (sizeof(void*) == 4) budget = std::min<uint64_t>(budget, uint64_t(1) << 31);
    return budget;
}

Host* Host::Current() { return gCurrent; }

Host::Host(Module& module, Document& document, const Faults& faults)
    : module_(module), document_(document), faults_(faults), budget_(DefaultMemoryBudget()) {}

Host::~Host() {
    // The session handle and the parameters handle belong to the host.
    if (data_) DisposeHandle(reinterpret_cast<Handle>(data_));
    if (record_.parameters) DisposeHandle(record_.parameters);
}

void Host::AddMessage(const std::string& caption, const std::string& text, int32_t kind) {
    messages_.push_back(Message{caption, text, kind});
}

void Host::Prepare() {
    Handles().failAt = faults_.failHandleAllocation;
    Buffers().failAt = faults_.failBufferAllocation;
    Suites().refuse = faults_.refuseSuite;
    Ports().failAll = faults_.failChannelPorts;
    Ports().failAt = faults_.failChannelPortCall;
    Properties().failKey = faults_.failProperty;
    Properties().failError = faults_.propertyError;

    platform_.showMessage = ShowMessage;
    record_.abortProc = NeverAbort;
    record_.progressProc = Progress;
    // The budget as announced (the fields hold at most 2 GB) and as the buffer suite keeps it.
    const int32_t announced = int32_t(std::min<uint64_t>(budget_, INT32_MAX));
    record_.maxSpace = announced;
    record_.bufferSpace = announced;
    Buffers().budget = budget_;
    record_.imageMode = document_.mode();
    record_.filterCase = document_.FilterCase();
    record_.handleProcs = HandleProcedures(faults_.handleProcCount);
    record_.propertyProcs = faults_.noPropertyProcs ? nullptr : PropertyProcedures(&document_);
    record_.sSPBasic = faults_.noBasicSuite ? nullptr : BasicSuite();
    record_.documentInfo = faults_.noDocument ? nullptr : document_.Describe();
    record_.displayPixels = faults_.noDisplayPixels ? nullptr : DisplayPixelsProcedure();
    record_.colorServices = ColorServicesProcedure();
    record_.platformData = &platform_;
    record_.hostSig = kPhotoshopSignature;
    about_.platformData = &platform_;
    about_.sSPBasic = BasicSuite();
}

int16_t Host::Call(int16_t selector) {
    Prepare();
    calls_.push_back(selector);
    int16_t result = 0;
    gCurrent = this;
    gProgress = progress_;
    void* record = selector == filterSelectorAbout ? static_cast<void*>(&about_) : static_cast<void*>(&record_);
    HostRanOutOfMemory() = false;
    module_.entry()(selector, record, &data_, &result);
    gCurrent = nullptr;
    // A service that ran out of memory answered the module as best it could; the host's own
    // shortage surfaces here, on the host's side of the call.
    if (HostRanOutOfMemory()) {
        HostRanOutOfMemory() = false;
        throw std::bad_alloc();
    }
    return result;
}

int16_t Host::Run(bool wantDialog) {
    int16_t r = 0;
    if (wantDialog && (r = Call(filterSelectorParameters)) != 0) return r;
    if ((r = Call(filterSelectorPrepare)) != 0) return r;
    if ((r = Call(filterSelectorStart)) != 0) return r;
    // The module never asks for image rectangles, so one continue call ends the loop.
    if ((r = Call(filterSelectorContinue)) != 0) return r;
    r = Call(filterSelectorFinish);
    if (r == 0) document_.UpdateMerged();
    return r;
}

}  // namespace qbhost
