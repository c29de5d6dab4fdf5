// The run's memory budget: refusal beyond the whole, waiting in turn within it.
#include "formats/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace corvel::tool {
namespace {

TEST(MemoryBudget, RefusesMoreThanTheWholeAndWaitsForTheRest) {
  MemoryBudget budget(100);
  MemoryReservation over;
  EXPECT_FALSE(over.Take(&budget, 101));
  MemoryReservation first;
  ASSERT_TRUE(first.Take(&budget, 100));
  ASSERT_TRUE(first.Take(&budget, 60));  // gives back the 100 before taking 60

  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    MemoryReservation second;
    EXPECT_TRUE(second.Take(&budget, 50));
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(taken);  // 60 + 50 is more than 100
  first.Release();
  waiter.join();
  EXPECT_TRUE(taken);

  MemoryReservation all;
  EXPECT_TRUE(all.Take(&budget, 100));  // the waiter gave its 50 back
  MemoryReservation none;
  EXPECT_TRUE(none.Take(nullptr, 1u << 30));
  EXPECT_TRUE(none.Take(&budget, 0));
}

TEST(MemoryBudget, SizesInMessages) {
  EXPECT_EQ(MemorySizeText(512u << 20), "512 MiB");
  EXPECT_EQ(MemorySizeText((3u << 30) / 2), "1.5 GiB");
  EXPECT_EQ(MemorySizeText(1), "1 MiB");
}

}  // namespace
}  // namespace corvel::tool
