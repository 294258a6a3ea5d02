// The thread count of a run: the module's bands and the host's own image coding. The module
// learns it from the process environment (QB_THREADS), which the editor's records have no
// field for; the host sets it from --threads before the module runs.
#pragma once

#include <functional>

namespace qbhost {

// 0 or less: one per processor. Sets QB_THREADS in the process environment too.
void SetThreadCount(int threads);
// The count set, else QB_THREADS, else one per processor; at least 1.
int ThreadCount();
// Calls f(k) for every k < count on up to ThreadCount() threads, and returns when all are done.
// When f throws, pieces not yet begun are left undone and the first exception is raised again
// on the calling thread after every thread has finished.
void ParallelFor(int count, const std::function<void(int)>& f);

}  // namespace qbhost
