#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "geometry/coverage_sweep.h"
#include "geometry/scan_edges.h"

// Rows where many edges cross are sorted by a merge sort instead of insertion; the order must
// be exactly insertion's, equal keys included, or the sweep's output would change.
TEST(SortActive, MergeSortingGivesInsertionsOrder) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const size_t n = 1 + rng() % 400;
        std::vector<BevelEdge> edges(n);
        for (BevelEdge& e : edges) {
            e = BevelEdge{};
            e.x = int32_t(rng() % (round % 2 ? 8 : 1000));  // few keys: many equals
            e.xStep = int32_t(rng() % 3) - 1;
        }
        std::vector<BevelEdge*> plain, merged, scratch(n);
        for (BevelEdge& e : edges) plain.push_back(&e);
        // Mostly sorted on some rounds, like a row after a row.
        if (round % 3 == 0) {
            SortActive(plain.data(), n, nullptr);
            for (int swaps = 0; swaps < 3; ++swaps) std::swap(plain[rng() % n], plain[rng() % n]);
        }
        merged = plain;
        SortActive(plain.data(), n, nullptr);
        SortActive(merged.data(), n, scratch.data());
        ASSERT_EQ(plain, merged) << "round " << round;
    }
}

// Edges that enter on a row are sorted apart and merged in; the order must be the one of
// sorting the whole row, entering edges after old ones of the same key.
TEST(SortActive, EnteringEdgesMergeIntoTheWholeRowsOrder) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        const size_t stepped = rng() % 300, n = stepped + rng() % (round % 4 ? 40 : 400);
        std::vector<BevelEdge> edges(n + 1);
        for (BevelEdge& e : edges) {
            e = BevelEdge{};
            e.x = int32_t(rng() % (round % 2 ? 8 : 1000));
            e.xStep = int32_t(rng() % 3) - 1;
        }
        std::vector<BevelEdge*> whole, parts, scratch(n + 1);
        for (size_t i = 0; i < n; ++i) whole.push_back(&edges[i]);
        SortActive(whole.data(), stepped, nullptr);  // the row above, then stepped
        for (size_t i = 0; i < stepped; ++i) whole[i]->x += whole[i]->xStep * int32_t(rng() % 3);
        parts = whole;
        SortActive(whole.data(), n, nullptr);
        SortActive(parts.data(), stepped, n, scratch.data());
        ASSERT_EQ(whole, parts) << "round " << round;
    }
}
