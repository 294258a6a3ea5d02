// A counting sort by row, on the module's threads, for lists that are built by pushing each
// entry onto its row's list and then read row by row.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/bands.h"
#include "core/memory.h"

// Places in row order for the entries of items 0 .. n - 1 (each item's entries on rows of their
// own), found by runs of items on the module's threads: row by row, and within a row the later
// item's entry first, as pushing each onto its row's list would leave them. each(i, put) calls
// put(row, extra...) for every entry of item i, the same in both passes: the first counts each
// run's entries by row, the second calls at(place, extra...) for each.
class RowPlaces {
public:
    RowPlaces(size_t items, size_t rows)
        : n_(items), rows_(rows),
          runs_(std::max<size_t>(1, std::min({(items + 8191) / 8192, size_t(4 * kMostThreads), items / rows}))) {}
    ~RowPlaces() { Dispose(ends_); }
    // False when memory runs out (-108); *total: the entries of all items.
    template <class Each>
    bool Count(Each each, uint64_t* total) {
        ends_ = AllocateArray<uint32_t>(runs_ * rows_);  // run r's row y at r × rows + y
        uint64_t* rowEnds = ends_ ? AllocateArray<uint64_t>(rows_) : nullptr;
        if (!rowEnds) return false;
        std::fill(ends_, ends_ + runs_ * rows_, 0u);
        auto count = [&](int r) {
            uint32_t* mine = ends_ + size_t(r) * rows_;
            for (size_t i = RunStart(size_t(r)); i < RunStart(size_t(r) + 1); ++i)
                each(i, [&](int32_t row, auto&&...) { ++mine[row]; });
        };
        ForEachBand(int(runs_), count);
        InRowPieces([&](size_t y) {
            uint64_t n = 0;
            for (size_t r = 0; r < runs_; ++r) n += ends_[r * rows_ + y];
            rowEnds[y] = n;
        });
        *total = 0;
        for (size_t y = 0; y < rows_; ++y) *total += rowEnds[y], rowEnds[y] = *total;
        // Run r's entries of a row end where run r - 1's start.
        InRowPieces([&](size_t y) {
            uint64_t end = rowEnds[y];
            for (size_t r = 0; r < runs_; ++r) {
                const uint32_t n = ends_[r * rows_ + y];
                ends_[r * rows_ + y] = uint32_t(end);
                end -= n;
            }
        });
        Dispose(rowEnds);
        if (*total >= UINT32_MAX) {
            ReportOutOfMemory();
            return false;
        }
        return true;
    }
    template <class Each, class At>
    void Place(Each each, At at) {
        auto place = [&](int r) {
            uint32_t* ends = ends_ + size_t(r) * rows_;
            for (size_t i = RunStart(size_t(r)); i < RunStart(size_t(r) + 1); ++i)
                each(i, [&](int32_t row, auto&&... extra) { at(size_t(--ends[row]), extra...); });
        };
        ForEachBand(int(runs_), place);
        Dispose(ends_);
    }

private:
    size_t RunStart(size_t r) const { return n_ * r / runs_; }
    template <class F>
    void InRowPieces(F f) {
        ForEachPiece(rows_, 4096, [&](size_t from, size_t to) {
            for (size_t y = from; y < to; ++y) f(y);
        });
    }
    const size_t n_, rows_, runs_;
    uint32_t* ends_ = nullptr;
};
