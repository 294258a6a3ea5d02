// What every module fuzz target shares: a test host per input whose buffer suite refuses
// blocks once a budget is spent (a real host runs out too, and the refusal paths deserve the
// same fuzzing as the rest), message boxes captured instead of printed, libtiff quiet, and a
// check after each input that every block and every handle has been given back.
#pragma once

#include <tiffio.h>

#include <cstdio>
#include <cstdlib>

#include "input_file.h"
#include "support/test_host.h"

namespace fuzz {

// Live bytes the module may hold at once. Enough for every sensible input, small enough
// that a huge request is refused instead of exhausting the fuzzer's memory.
constexpr uint64_t kBufferBudget = 96u << 20;

class ModuleHarness {
public:
    explicit ModuleHarness(uint64_t budget = kBufferBudget) : budget_(budget) {
        static bool quiet = [] {
            TIFFSetWarningHandler(nullptr);
            TIFFSetErrorHandler(nullptr);
            return true;
        }();
        (void)quiet;
        TestHost::ResetCounters();
        inner_ = host_.session().buffers;
        budgeted_ = {New, Dispose, GetSize, GetSpace};
        host_.session().buffers = &budgeted_;
        host_.CaptureMessages();
        live_ = 0;
        current_ = this;
    }
    ~ModuleHarness() { current_ = nullptr; }

    TestHost& host() { return host_; }

    // Aborts (a finding) when the module kept a block or a handle past the input's end. The
    // parameters handle is the host's and goes first.
    void ExpectNothingLive(const char* what) {
        hostapi::FilterRecord& fr = host_.filterRecord();
        if (fr.parameters) {
            fr.handleProcs->disposeProc(fr.parameters);
            fr.parameters = nullptr;
        }
        long blocks = TestHost::LiveBlocks();
        long handles = TestHost::LiveHandles();
        if (blocks != 0 || handles != 0) {
            fprintf(stderr, "%s: %ld blocks and %ld handles still live\n", what, blocks, handles);
            abort();
        }
    }

private:
    static hostapi::Ptr New(uint32_t* requested, uint32_t minimum) {
        ModuleHarness* h = current_;
        uint32_t n = *requested < minimum ? minimum : *requested;
        if (h->live_ + n > h->budget_) return nullptr;
        hostapi::Ptr p = h->inner_->New(requested, minimum);
        if (p) h->live_ += h->inner_->GetSize(p);
        return p;
    }
    static void Dispose(hostapi::Ptr* p) {
        ModuleHarness* h = current_;
        if (*p) h->live_ -= h->inner_->GetSize(*p);
        h->inner_->Dispose(p);
    }
    static uint32_t GetSize(hostapi::Ptr p) { return current_->inner_->GetSize(p); }
    static uint32_t GetSpace() { return uint32_t(current_->budget_ - current_->live_); }

    static inline ModuleHarness* current_ = nullptr;
    TestHost host_;
    hostapi::PSBufferSuite1* inner_ = nullptr;
    hostapi::PSBufferSuite1 budgeted_{};
    uint64_t budget_;
    uint64_t live_ = 0;
};

}  // namespace fuzz
