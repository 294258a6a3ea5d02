#include "host/threads.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <cstdlib>
#include <string>
#include <algorithm>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qbhost {

namespace {
// 0 means no count is set. It is a plain int, so set it before other threads read it.
int gThreads = 0;

int FromEnvironment() {
#if defined(_WIN32)
    char value[16];
    const DWORD length = GetEnvironmentVariableA("QB_THREADS", value, sizeof value);
    // When the buffer is too small the call returns the size needed, so value holds no usable
    // text.
    if (length == 0 || length >= sizeof value) return 0;
#else
    const char* value = getenv("QB_THREADS");
    if (!value) return 0;
#endif
    char* end = nullptr;
    const long n = strtol(value, &end, 10);
    // "12" gives 12; "12x", "0" and "2000" give 0, which ThreadCount takes as not set.
    return end != value && *end == 0 && n > 0 && n <= 1024 ? int(n) : 0;
}
}  // namespace

void SetThreadCount(int threads) {
    gThreads = threads > 0 ? threads : 0;
    const std::string value = std::to_string(gThreads > 0 ? gThreads : ThreadCount());
#if defined(_WIN32)
    // The module reads the process environment itself (it has its own runtime).
    SetEnvironmentVariableA("QB_THREADS", value.c_str());
#else
    setenv("QB_THREADS", value.c_str(), 1);
#endif
}

int ThreadCount() {
    if (gThreads > 0) return gThreads;
    if (const int n = FromEnvironment()) return n;
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
}

void ParallelFor(int count, const std::function<void(int)>& f) {
    const int threads = std::min(ThreadCount(), count);
    if (threads <= 1) {
        for (int k = 0; k < count; ++k) f(k);
        return;
    }
    // An exception (an allocation that failed, say) must not end the process from a worker:
    // the first one stops the handing out of further pieces and is raised again here, on the
    // caller's thread, once every worker has finished.
    std::atomic<int> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto run = [&] {
        try {
            for (int k; (k = next.fetch_add(1)) < count;) f(k);
        } catch (...) {
            next.store(count);
            std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    try {
        for (int i = 1; i < threads; ++i) workers.emplace_back(run);
    } catch (...) {
        // No thread to be had: the pieces are still done, on the threads there are.
    }
    run();
    for (std::thread& t : workers) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace qbhost
