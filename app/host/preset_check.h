// Whether the module can read the remembered settings beside it, asked of the module itself:
// the host never reads a settings file. A settings file the module can't read (cut short,
// empty, of another kind) leaves its style as it was; one it reads replaces the whole style.
#pragma once

#include "host/module_loader.h"
#include "host/run_filter.h"

namespace qbhost {

// One small run on a document of its own that first sets a marker style through a descriptor
// which then reports a missing parameter, so that the module reads its remembered settings
// over the marker. *read is true when the style the module ran with is no longer the marker.
// The outcome is the probe run's (a non-zero result leaves *read false).
FilterOutcome ProbeRememberedSettings(Module& module, uint64_t memoryBudget, bool* read);

}  // namespace qbhost
