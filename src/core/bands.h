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

#include <algorithm>
#include <cstddef>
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

// Splits rows 0 .. rows - 1 into `bands` bands of about the same work, weight(y) being the
// work of row y (called twice for every row): starts[k] is band k's first row, starts[bands]
// is rows. Every band keeps at least one row (bands must not exceed rows).
template <class W>
void SplitByWork(int32_t rows, int bands, W weight, int32_t* starts) {
    uint64_t total = 0;
    for (int32_t y = 0; y < rows; ++y) total += uint64_t(weight(y));
    starts[0] = 0;
    int32_t y = 0;
    uint64_t done = 0;  // the work of rows [0, y)
    for (int k = 1; k < bands; ++k) {
        // Band k starts at the first row where k / bands of the work is done, within the rows
        // that leave every band a row.
        const int32_t lo = starts[k - 1] + 1, hi = rows - (bands - k);
        while (y < hi && (y < lo || done * uint64_t(bands) < total * uint64_t(k))) done += uint64_t(weight(y++));
        starts[k] = y;
    }
    starts[bands] = rows;
}

// Calls work(context, k) once for every band k < bands, on up to ThreadCount() threads (the
// calling one among them), and returns when all are done.
void RunBands(int bands, void (*work)(void* context, int band), void* context);

// The same with a callable: f(k).
template <class F>
void ForEachBand(int bands, F& f) {
    RunBands(bands, [](void* c, int k) { (*static_cast<F*>(c))(k); }, &f);
}

// Calls f(from, to) for the pieces of [0, count), about `piece` each (at most 4 a thread of
// the most), on the threads as bands.
template <class F>
void ForEachPiece(size_t count, size_t piece, F f) {
    const int pieces = int(std::min<size_t>((count + piece - 1) / piece, size_t(4 * kMostThreads)));
    auto one = [&](int r) { f(count * size_t(r) / size_t(pieces), count * size_t(r + 1) / size_t(pieces)); };
    ForEachBand(pieces, one);
}
