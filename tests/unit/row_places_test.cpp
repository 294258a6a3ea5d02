// The counting sort by row that lists the pruned bevel edges: on many threads, every entry gets
// the place a list made by pushing each entry onto its row's list would give it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/bands.h"
#include "geometry/row_places.h"
#include "support/test_host.h"

namespace {

TEST(RowPlaces, PlaceEveryEntryAsPushedRowListsWouldOnAnyThreadCount) {
    TestHost host;
    // Items with none, one or several entries on scattered rows (a fixed pseudo-random mix),
    // enough of them for many runs.
    constexpr size_t kItems = 100000, kRows = 97;
    auto each = [](size_t i, auto put) {
        const uint32_t h = uint32_t(i) * 2654435761u;
        for (uint32_t k = 0; k < (h >> 29) % 3; ++k) put(int32_t((h >> (k * 7)) % kRows), i, k);
    };
    // What pushing gives: row by row, within a row the last pushed first.
    std::vector<std::vector<std::pair<size_t, uint32_t>>> lists(kRows);
    for (size_t i = 0; i < kItems; ++i)
        each(i, [&](int32_t row, size_t item, uint32_t k) { lists[size_t(row)].insert(lists[size_t(row)].begin(), {item, k}); });
    std::vector<std::pair<size_t, uint32_t>> expected;
    for (const auto& l : lists) expected.insert(expected.end(), l.begin(), l.end());
    ASSERT_GT(expected.size(), kItems / 2);
    for (int threads : {1, 3, 8}) {
        SetThreadCount(threads);
        RowPlaces places(kItems, kRows);
        uint64_t total = 0;
        ASSERT_TRUE(places.Count(each, &total));
        ASSERT_EQ(total, expected.size());
        std::vector<std::pair<size_t, uint32_t>> placed(expected.size(), {SIZE_MAX, 0});
        places.Place(each, [&](size_t at, size_t item, uint32_t k) { placed[at] = {item, k}; });
        EXPECT_EQ(placed, expected) << threads << " threads";
    }
    SetThreadCount(0);
}

}  // namespace
