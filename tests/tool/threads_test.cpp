// The shared worker threads: every item once, on as many threads as asked.
#include "formats/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvel::tool {
namespace {

// Zero threads count as one, and no more threads are used than there are items: 16 threads with 2
// items give 2, and 0 items give 0.
TEST(RunOnWorkers, EveryItemOnceOnAtMostTheThreadsAskedFor) {
  for (const unsigned threads : {0u, 1u, 3u, 16u}) {
    for (const std::size_t items : {0u, 1u, 2u, 100u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(items) + " items");
      std::vector<std::atomic<int>> runs(items);
      std::mutex mutex;
      std::set<std::thread::id> seen;
      const std::size_t ran = RunOnWorkers(items, threads, [&](std::size_t item) {
        ++runs[item];
        // The counters are atomic, but the set is not, so inserting into it needs the lock.
        const std::lock_guard<std::mutex> lock(mutex);
        seen.insert(std::this_thread::get_id());
      });
      for (std::size_t i = 0; i < items; ++i) EXPECT_EQ(runs[i], 1) << "item " << i;
      const std::size_t allowed = std::min<std::size_t>(std::max(threads, 1u), items);
      EXPECT_EQ(ran, allowed);
      // Only an upper bound: a quick thread may take several items before another gets its first,
      // so fewer threads than allowed may be seen.
      EXPECT_LE(seen.size(), allowed);
    }
  }
}

TEST(RunOnWorkers, RunsAsManyThreadsAtOnceAsAskedWhileItemsRemain) {
  // Each item waits until `want` items are running together, which only
  // that many threads at once can reach (the calling thread among them).
  struct Case {
    unsigned threads;
    std::size_t items;
    std::size_t want;
  };
  for (const Case c : {Case{2, 2, 2}, Case{4, 12, 4}, Case{5, 5, 5}, Case{8, 3, 3}}) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.items) + " items");
    std::mutex mutex;
    std::condition_variable allThere;
    std::size_t running = 0;
    bool reached = false;
    std::set<std::thread::id> seen;
    std::atomic<std::size_t> met{0};
    RunOnWorkers(c.items, c.threads, [&](std::size_t) {
      std::unique_lock<std::mutex> lock(mutex);
      seen.insert(std::this_thread::get_id());
      // Once set, reached stays true. With 4 threads and 12 items the first four wait for one
      // another, and the later eight pass without waiting.
      if (++running == c.want) reached = true;
      allThere.notify_all();
      if (allThere.wait_for(lock, std::chrono::seconds(10), [&] { return reached; })) {
        ++met;
      } else {
        reached = true;  // never: the others need not wait as long
        allThere.notify_all();
      }
      --running;
    });
    EXPECT_EQ(met, c.items);
    EXPECT_EQ(seen.size(), c.want);
    // The calling thread takes items itself, so asking for 4 threads needs only 3 new ones.
    EXPECT_TRUE(seen.count(std::this_thread::get_id()) == 1);
  }
}

TEST(WorkerThreads, StartsTheThreadsAskedForAndJoinsThemAll) {
  std::atomic<int> finished{0};
  {
    WorkerThreads workers;
    // Start returns the total so far, not the number just added: 3, then 3 + 2 = 5.
    EXPECT_EQ(workers.Start(3, [&] { ++finished; }), 3u);
    EXPECT_EQ(workers.Start(2, [&] { ++finished; }), 5u);
    EXPECT_EQ(workers.Count(), 5u);
  }  // joined here
  // Leaving the scope above joins the threads, so all five increments are done before the count is
  // read.
  EXPECT_EQ(finished, 5);
  EXPECT_GE(DefaultThreadCount(), 1u);
}

}  // namespace
}  // namespace corvel::tool
