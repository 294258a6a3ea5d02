// Work in horizontal bands on several threads. Every stage that splits does so by rows, and
// each band writes only its own rows, so the pixels are the same for every thread count. The
// bands' memory is taken from the buffer suite before any worker starts, on the calling
// thread, and no worker calls the host: a band allocation that fails is still -108 before a
// single word is written.
//
// The thread count: SetThreadCount() when set (tests, and hosts that link the module's layers
// themselves); otherwise the environment's QB_THREADS, which our own host sets from its
// --threads option before it loads the module (the editor's records have no place for it);
// otherwise one thread per processor the process may use. 1 is the single-threaded path.
#pragma once

#include <cstdint>

constexpr int kMostThreads = 64;

// 0 returns to the environment or the processor count.
void SetThreadCount(int threads);
int ThreadCount();

// The bands `rows` rows make at the thread count, at least minRows rows each (at least 1).
int BandCount(int32_t rows, int32_t minRows);
// The first row of band k of `bands` over `rows` rows; band k ends where band k + 1 starts.
inline int32_t BandStart(int32_t rows, int bands, int k) {
    return int32_t(int64_t(rows) * k / bands);
}

// Calls work(context, k) once for every band k < bands, on up to ThreadCount() threads (the
// calling one among them), and returns when all are done.
void RunBands(int bands, void (*work)(void* context, int band), void* context);

// The same with a callable: f(k).
template <class F>
void ForEachBand(int bands, F& f) {
    RunBands(bands, [](void* c, int k) { (*static_cast<F*>(c))(k); }, &f);
}
