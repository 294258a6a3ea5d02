/*
 * Runs the module once on a document and collects what came back. RunFilter hands over the
 * descriptor to replay, sets up a Host and, within it, a Driver that supplies the owner window,
 * then gathers the result, messages and recorded descriptor. The nested blocks end the driver
 * first, then restore the close error, and only then end the host.
 */
#include "host/run_filter.h"

#include "host/descriptors.h"
#include "host/handles.h"

#if defined(_WIN32)
#include <io.h>
#define QB_ISATTY _isatty
#else
#include <unistd.h>
#define QB_ISATTY isatty
#endif

using namespace hostapi;

namespace qbhost {

std::vector<uint8_t> EmptyDescriptor() { return FormatDescriptor({}); }

bool StandardErrorIsTerminal() { return QB_ISATTY(2) != 0; }

FilterOutcome RunFilter(Module& module, Document& document, const FilterRun& run) {
    PIDescriptorParameters descriptor{0, int16_t(run.dialog ? plugInDialogDisplay : plugInDialogDontDisplay),
                                      plugInDialogOptional, nullptr, WriteDescriptorProcedures(),
                                      ReadDescriptorProcedures()};
    // Without a replay the handle stays null, which is not the same as replaying an empty
    // descriptor.
    if (run.replay) descriptor.descriptor = NewHandleWith(run.replay->data(), int32_t(run.replay->size()));
    FilterOutcome out;
    {
        Host host(module, document, run.faults);
        host.SetDescriptorParameters(&descriptor);
        host.SetProgress(run.progress);
        host.SetProgressSink(run.progressSink);
        if (run.memoryBudget) host.SetMemoryBudget(run.memoryBudget);
        struct CloseError {  // for this run only, whatever way it ends
            OSErr kept = Descriptors().closeError;
            explicit CloseError(OSErr e) { Descriptors().closeError = e; }
            ~CloseError() { Descriptors().closeError = kept; }
        } closeError(run.descriptorCloseError);
        {
            Driver driver(run.driver);
            host.SetWindow(driver.ownerWindow());
            out.result = host.Run(run.dialog);
            out.scriptError = driver.scriptError();
            // Appended after the host's own messages, so the list is grouped by source and not by
            // time.
            for (Message& m : driver.TakeMessages()) host.messages().push_back(std::move(m));
        }
        out.messages = std::move(host.messages());
    }
    // The module disposes what it read and leaves what it wrote; both belong to the host.
    if (descriptor.descriptor && IsLiveHandle(descriptor.descriptor)) {
        // A failed run's descriptor is disposed but not reported.
        if (out.result == 0) out.recorded = HandleBytes(descriptor.descriptor);
        DisposeHandle(descriptor.descriptor);
    }
    return out;
}

}  // namespace qbhost
