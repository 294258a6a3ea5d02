// One filter invocation of a loaded module on a document, as the commands run it: the
// descriptor to replay (or none), the dialog or not, the progress bar, and what came back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/driver_win32.h"
#include "host/host.h"

namespace qbhost {

struct FilterRun {
    std::optional<std::vector<uint8_t>> replay;  // descriptor text handed to the module
    bool dialog = false;
    bool progress = false;  // a bar on standard error
    ProgressSink progressSink = nullptr;  // or the host's own display
    uint64_t memoryBudget = 0;  // bytes for the module's buffers; 0 DefaultMemoryBudget()
    // What closing the replayed descriptor answers: errMissingParameter makes the module read
    // its remembered settings over what the descriptor set.
    hostapi::OSErr descriptorCloseError = 0;
    Faults faults;
    DriverOptions driver;
};

struct FilterOutcome {
    int16_t result = 0;
    std::vector<Message> messages;
    std::optional<std::vector<uint8_t>> recorded;  // the descriptor the module wrote
    std::string scriptError;  // a dialog script that failed, with its line
};

FilterOutcome RunFilter(Module& module, Document& document, const FilterRun& run);

// A descriptor without entries: the module reads it successfully and so keeps the style's
// defaults instead of turning to its remembered settings.
std::vector<uint8_t> EmptyDescriptor();

// True when standard error is a terminal (where a progress bar belongs).
bool StandardErrorIsTerminal();

}  // namespace qbhost
