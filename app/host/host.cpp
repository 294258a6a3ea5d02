#include "host/host.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/channel_ports.h"
#include "host/descriptors.h"
#include "host/driver_win32.h"
#include "host/handles.h"
#include "host/no_throw.h"
#include "host/properties.h"
#include "host/suites.h"

using namespace hostapi;

namespace qbhost {

namespace {
Host* gCurrent = nullptr;
bool gProgress = false;
ProgressSink gProgressSink = nullptr;
int gLastBar = -1;

Boolean NeverAbort() { return false; }
Boolean AlwaysAbort() { return true; }

void Progress(int32_t done, int32_t total) {
    if (gProgressSink) gProgressSink(done, total);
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

// The native module's messages, through its own channel.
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

// Rectangles and sizes are 16-bit in the record's oldest fields; a bigger document is described
// by its channels, which the module reads.
int16_t Clamp16(int32_t v) { return int16_t(v > 32767 ? 32767 : v); }

// The host's loop would hand the module its next rectangle here; the module asks for none.
OSErr AdvanceState() { return noErr; }

// An sRGB display: gamma 2.2, Rec. 709 primaries, D65 white, in 16.16.
constexpr Fixed F(double v) { return Fixed(v * 65536.0 + 0.5); }
constexpr PlugInMonitor kMonitor{F(2.2), F(0.64), F(0.33), F(0.30), F(0.60),
                                 F(0.15), F(0.06), F(0.3127), F(0.3290), F(0.0)};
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
    : module_(module), document_(document), faults_(faults), budget_(DefaultMemoryBudget()) {
    play_ = PIDescriptorParameters{0, plugInDialogDontDisplay, plugInDialogOptional, nullptr,
                                   WriteDescriptorProcedures(), ReadDescriptorProcedures()};
    record_.descriptorParameters = &play_;
}

Host::~Host() {
    // What the module recorded into the play descriptor is the host's as well.
    if (play_.descriptor && IsLiveHandle(play_.descriptor)) DisposeHandle(play_.descriptor);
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
    Suites().hollow = faults_.hollowSuite;
    Ports().failAll = faults_.failChannelPorts;
    Ports().failAt = faults_.failChannelPortCall;
    Properties().failKey = faults_.failProperty;
    Properties().failError = faults_.propertyError;

    // What an editor fills in for a filter that works through the channel ports: the
    // document's size and mode, the colours, the monitor, every procedure table, and zero for
    // the rectangles and buffers of the older per-rectangle protocol, which this module
    // doesn't use. The module's parameters handle and the scripting parameters persist.
    Handle parameters = record_.parameters;
    PIDescriptorParameters* descriptors = record_.descriptorParameters;
    record_ = FilterRecord{};
    record_.serialNumber = 0;
    record_.abortProc = faults_.userAborted ? AlwaysAbort : NeverAbort;
    record_.progressProc = Progress;
    record_.parameters = parameters;
    int32_t layerPlanes = int32_t(document_.layer().size());
    record_.imageSize = Point16{Clamp16(document_.height()), Clamp16(document_.width())};
    record_.planes = int16_t(layerPlanes + (document_.transparency() ? 1 : 0));
    record_.filterRect = Rect16{0, 0, Clamp16(document_.height()), Clamp16(document_.width())};
    record_.background = RGBColor16{0xFFFF, 0xFFFF, 0xFFFF};
    record_.foreground = RGBColor16{0, 0, 0};
    // The budget as announced (these fields hold at most 2 GB, the 64-bit ones all of it) and
    // as the buffer suite keeps it.
    const int32_t announced = int32_t(std::min<uint64_t>(budget_, INT32_MAX));
    record_.maxSpace = announced;
    record_.bufferSpace = announced;
    Buffers().budget = budget_;
    record_.haveMask = document_.selection() ? 1 : 0;
    for (int i = 0; i < 4; ++i) record_.backColor[i] = 255, record_.foreColor[i] = 0;
    record_.hostSig = kPhotoshopSignature;
    record_.imageMode = document_.mode();
    record_.imageHRes = record_.imageVRes = kResolution;
    record_.wholeSize = record_.imageSize;
    record_.monitor = kMonitor;
    record_.platformData = &platform_;
    record_.displayPixels = faults_.noDisplayPixels ? nullptr : DisplayPixelsProcedure();
    record_.handleProcs = HandleProcedures(faults_.handleProcCount);
    record_.filterCase = document_.FilterCase();
    record_.dummyPlaneValue = -1;
    record_.advanceState = AdvanceState;
    record_.inputRate = record_.maskRate = 1 << 16;
    record_.colorServices = faults_.noColorServices ? nullptr : ColorServicesProcedure();
    record_.inLayerPlanes = record_.outLayerPlanes = record_.absLayerPlanes = int16_t(layerPlanes);
    record_.inTransparencyMask = record_.outTransparencyMask = record_.absTransparencyMask =
        document_.transparency() ? 1 : 0;
    record_.inLayerMasks = record_.absLayerMasks = document_.layerMask() ? 1 : 0;
    record_.inNonLayerPlanes = record_.absNonLayerPlanes = int16_t(document_.alphas().size());
    record_.propertyProcs = faults_.noPropertyProcs ? nullptr : PropertyProcedures(&document_);
    record_.descriptorParameters = descriptors;
    record_.documentInfo = faults_.noDocument ? nullptr : document_.Describe();
    record_.sSPBasic = faults_.noBasicSuite ? nullptr : BasicSuite();
    record_.depth = 8;
    record_.bufferSpace64 = int64_t(budget_);
    record_.maxSpace64 = int64_t(budget_);
    about_ = AboutRecord{};
    about_.platformData = &platform_;
    about_.sSPBasic = BasicSuite();
}

int16_t Host::Call(int16_t selector) {
    Prepare();
    calls_.push_back(selector);
    int16_t result = 0;
    gCurrent = this;
    gProgress = progress_;
    gProgressSink = progressSink_;
    void* record = selector == filterSelectorAbout ? static_cast<void*>(&about_) : static_cast<void*>(&record_);
    if (module_.messageSink()) module_.messageSink()(ShowMessage);
#if defined(_WIN32)
    // The module shows real message boxes; unless the caller watches them, a driver of our own
    // records and closes them, so that no call waits for a person.
    std::unique_ptr<Driver> own;
    if (Driver::LiveCount() == 0) own = std::make_unique<Driver>(DriverOptions{});
    intptr_t owner = platform_.hwnd;
    if (own && !owner) platform_.hwnd = own->ownerWindow();
#endif
    HostRanOutOfMemory() = false;
    module_.entry()(selector, record, &data_, &result);
#if defined(_WIN32)
    if (own) {
        for (Message& m : own->TakeMessages()) messages_.push_back(std::move(m));
        platform_.hwnd = owner;
    }
#endif
    gCurrent = nullptr;
    gProgressSink = nullptr;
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
