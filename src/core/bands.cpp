/*
 * Splits row work among threads. BandCount picks a number of bands from the thread count, and
 * RunBands either loops over them directly or shares one stack-held Bands among runners. Each
 * Runner claims indices from its counter, so RunOnThreads must not return while a worker still
 * uses that frame.
 */
#include "core/bands.h"

#include <atomic>
#include <cstdlib>

#include "platform/platform.h"

namespace {

std::atomic<int> gThreadCount{0};

int Clamp(long n) { return n < 1 ? 1 : n > kMostThreads ? kMostThreads : int(n); }

struct Bands {
    void (*work)(void*, int);
    void* context;
    int count;
    std::atomic<int> next{0};
};

// Each runner takes the next band until none is left, so the bands get done however many
// threads the system gave.
void Runner(void* p) {
    Bands& b = *static_cast<Bands*>(p);
    // Relaxed order is enough, since the counter only hands out distinct indices; it may end above
    // count.
    for (int k; (k = b.next.fetch_add(1, std::memory_order_relaxed)) < b.count;) b.work(b.context, k);
}

}  // namespace

void SetThreadCount(int threads) { gThreadCount.store(threads > 0 ? Clamp(threads) : 0); }

int ThreadCount() {
    if (const int set = gThreadCount.load()) return set;
    char value[16];
    if (platform::EnvironmentValue("QB_THREADS", value, sizeof value)) {
        char* end = nullptr;
        const long n = strtol(value, &end, 10);
        // Trailing characters or a value below 1 fall through to the processor count; 500 becomes
        // 64.
        if (end != value && *end == 0 && n > 0) return Clamp(n);
    }
    return Clamp(platform::ProcessorCount());
}

int BandCount(int32_t rows, int32_t minRows) {
    if (minRows < 1) minRows = 1;
    // With 8 threads and minRows 30, 100 rows give 3 bands and 20 rows give one.
    const int32_t most = rows / minRows;
    const int threads = ThreadCount();
    return most <= 1 ? 1 : most < threads ? int(most) : threads;
}

void RunBands(int bands, void (*work)(void*, int), void* context) {
    if (bands <= 0) return;
    const int threads = ThreadCount();
    if (bands == 1 || threads == 1) {
        for (int k = 0; k < bands; ++k) work(context, k);
        return;
    }
    Bands b{work, context, bands};
    platform::RunOnThreads((bands < threads ? bands : threads) - 1, Runner, &b);
}
