#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "geometry/coverage_sweep.h"
#include "geometry/scan_edges.h"

namespace {

// The order the sweep's output is defined by: x, then x step, equals in the order they came
// (inserting one by one). Edges are told apart by their edge pointer.
std::vector<ActiveEdge> Reference(std::vector<ActiveEdge> row) {
    std::stable_sort(row.begin(), row.end(), [](const ActiveEdge& a, const ActiveEdge& b) {
        return a.x < b.x || (a.x == b.x && a.xStep < b.xStep);
    });
    return row;
}

std::vector<BevelEdge*> Order(const std::vector<ActiveEdge>& row) {
    std::vector<BevelEdge*> order;
    for (const ActiveEdge& a : row) order.push_back(a.edge);
    return order;
}

}  // namespace

// Rows of every kind the sweep meets, from calm (a few neighbours swap) to crowded (every edge
// crosses many others, or the row arrives in no order at all), with few distinct keys so that
// equals abound, and with edges entering at the end: whichever sort the row takes, insertion
// or merge, straight or after a crowded row, the order is insertion's.
TEST(SortActive, EveryRowGetsInsertionsOrder) {
    struct Case {
        const char* name;
        size_t stepped, entering;
        int keys;     // distinct x values
        int reach;    // how far a stepped edge may move from its sorted place, in keys; 0: any
        bool crowdedBefore;
    };
    const Case cases[] = {
        {"calm", 500, 0, 100000, 3, false},
        {"calm after a crowded row", 500, 0, 100000, 3, true},
        {"local crossings", 3000, 0, 100000, 400, false},
        {"local crossings, crowded", 3000, 0, 100000, 400, true},
        {"no order", 2000, 0, 100000, 0, false},
        {"no order, crowded", 2000, 0, 100000, 0, true},
        {"many equals", 2000, 0, 6, 0, false},
        {"many equals, crowded", 2000, 0, 6, 2, true},
        {"entering", 800, 300, 1000, 5, false},
        {"entering, crowded", 800, 300, 1000, 0, true},
        {"only entering", 0, 300, 50, 0, false},
        {"one", 1, 0, 10, 0, false},
        {"none", 0, 0, 10, 0, true},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases)
        for (int round = 0; round < 20; ++round) {
            const size_t n = c.stepped + c.entering;
            std::vector<BevelEdge> edges(n);
            std::vector<ActiveEdge> row(n);
            for (size_t i = 0; i < n; ++i)
                row[i] = ActiveEdge{int32_t(rng() % c.keys), int32_t(rng() % 3) - 1, 0, 0, &edges[i]};
            // The stepped part was sorted on the row above; then each edge moved a little.
            std::vector<ActiveEdge> head(row.begin(), row.begin() + c.stepped);
            head = Reference(head);
            if (c.reach)
                for (ActiveEdge& a : head) a.x += int32_t(rng() % (2 * c.reach + 1)) - c.reach;
            std::copy(head.begin(), head.end(), row.begin());

            std::vector<ActiveEdge> sorted = row, scratch(n + 1);
            bool crowded = c.crowdedBefore;
            SortActive(sorted.data(), c.stepped, n, scratch.data(), &crowded);
            // Stepped edges sort before entering ones of the same key: the whole row's order.
            ASSERT_EQ(Order(sorted), Order(Reference(row))) << c.name << ", round " << round;
        }
}

// A crowded row sends the next straight to the merge sort, and a calm row brings the sort back
// to insertion; the order is the same either way (above), so only the flag can be seen.
TEST(SortActive, CrowdedRowsAreRemembered) {
    const size_t n = 2000;
    std::vector<BevelEdge> edges(n);
    std::vector<ActiveEdge> row(n), scratch(n);
    for (size_t i = 0; i < n; ++i) row[i] = ActiveEdge{int32_t(n - i), 0, 0, 0, &edges[i]};
    bool crowded = false;
    SortActive(row.data(), n, n, scratch.data(), &crowded);  // every pair crosses
    EXPECT_TRUE(crowded);
    SortActive(row.data(), n, n, scratch.data(), &crowded);  // none does
    EXPECT_FALSE(crowded);
    SortActive(row.data(), n, n, scratch.data(), &crowded);
    EXPECT_FALSE(crowded);
}
