// The threads kept for a module call: every round of work is done, by the same threads from
// one round to the next while the pool is open, and by threads of their own for callers that
// don't own it or once it has closed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/platform.h"

namespace {

thread_local int tRounds = 0;  // the rounds this thread has run

// One round: every runner waits until `runners` have arrived (so each is a thread of its own),
// then records how many rounds its thread has run.
struct Round {
    int runners;
    std::atomic<int> arrived{0};
    int seen[8] = {};
    bool caller[8] = {};
    std::thread::id callerId;
};

void Run(void* p) {
    Round& r = *static_cast<Round*>(p);
    const int k = r.arrived.fetch_add(1);
    if (k >= r.runners) return;  // a seat taken after the round was full
    r.seen[k] = ++tRounds;
    r.caller[k] = std::this_thread::get_id() == r.callerId;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (r.arrived.load() < r.runners && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

// Runs `rounds` rounds on 1 + extra runners; the fewest rounds one of the last round's other
// threads had run.
int RunRounds(int rounds, int extra) {
    int least = 0;
    for (int i = 0; i < rounds; ++i) {
        Round r;
        r.runners = extra + 1;
        r.callerId = std::this_thread::get_id();
        platform::RunOnThreads(extra, Run, &r);
        EXPECT_EQ(r.arrived.load(), extra + 1) << "round " << i;
        least = 1 << 30;
        for (int k = 0; k < extra + 1; ++k)
            if (!r.caller[k] && r.seen[k] < least) least = r.seen[k];
    }
    return least;
}

TEST(ThreadPool, KeepsItsThreadsWhileOpenAndEndsThemWhenClosed) {
    // Without a pool, every round's threads are new.
    EXPECT_EQ(RunRounds(3, 3), 1);
    {
        platform::ThreadPoolScope pool;
        {
            platform::ThreadPoolScope nested;  // nests: still the one pool
            EXPECT_EQ(RunRounds(5, 3), 5);
        }
        // More runners than kept threads start the missing ones; fewer take some of them.
        EXPECT_EQ(RunRounds(1, 5), 1);
        EXPECT_GE(RunRounds(2, 2), 2);
        // A round from another thread starts threads of its own.
        std::thread other([] { EXPECT_EQ(RunRounds(2, 2), 1); });
        other.join();
        EXPECT_GE(RunRounds(1, 5), 2);
    }
    EXPECT_EQ(RunRounds(2, 3), 1);
}

}  // namespace
