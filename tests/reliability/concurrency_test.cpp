// Both functions called from many threads at once, each thread on its own
// data: every result equals the one computed alone beforehand.
#include <corvel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "support/counting_heap.h"

namespace {

// Also the number of jobs, so the formulas below see indices 0 to 15. Check them before raising
// it: at index 24 the image height, 48 - 2 * index, would reach 0 and the image would be empty.
constexpr int kThreads = 16;
constexpr int kRounds = 4;

// The curve lives in points, and setting carries no pointer to it: jobs are copied into vectors
// and threads, and a stored pointer would still refer to the source job's points.
struct MappingJob {
  std::uint32_t inCount, outCount;
  EnhanceSetting setting;
  std::vector<CurvePoint> points;
  bool useDarkTable;
  std::vector<std::uint16_t> darkTable;
};

struct ColourJob {
  std::uint16_t width, height;
  std::int32_t bgrOrder, hueShift, saturationShift;
  std::vector<std::uint8_t> image;
};

// Job `index`, each a different mix of counts, settings, curve and shifts.
MappingJob MakeMappingJob(int index) {
  static const std::uint32_t counts[][2] = {{256, 256},  {1024, 256}, {65536, 65536}, {300, 1024},
                                            {16, 65536}, {256, 4096}, {65536, 256},   {1, 1}};
  MappingJob job;
  job.inCount = counts[index % 8][0];
  job.outCount = counts[index % 8][1];
  std::memset(&job.setting, 0, sizeof job.setting);
  job.setting.StructSize = sizeof(EnhanceSetting);
  // Over the 16 jobs brightness runs from -50 to 55, contrast from -90 to 105 and gain from 0.75
  // to 1.6875.
  job.setting.Brightness = 7 * index - 50;
  job.setting.Contrast = 13 * index - 90;
  job.setting.Gain = 0.75f + 0.0625f * static_cast<float>(index);
  job.setting.Gamma = static_cast<std::int8_t>(5 + index);
  job.setting.InputShadow = static_cast<std::uint32_t>(index);
  job.setting.InputHighlight = static_cast<std::uint32_t>(255 - 3 * index);
  job.setting.OutputShadow = static_cast<std::uint32_t>(2 * index);
  job.setting.OutputHighlight = 255;
  // Multiples of three get no curve, and neither does index 11, where 11 % 11 is 0. Index 10 gets
  // the longest: ten points with X from 20 to 209.
  if (index % 3 != 0) {
    for (int p = 0; p < index % 11; ++p) {
      job.points.push_back({20 + 21 * p, (40 + 37 * p + 11 * index) % 256});
    }
  }
  // True for indices 1, 5, 9 and 13, which have the count pairs 1024 to 256 and 256 to 4096. The
  // other jobs pass the table too, with the flag off.
  job.useDarkTable = index % 4 == 1;
  for (int k = 0; k < 32; ++k) job.darkTable.push_back(static_cast<std::uint16_t>(k * index));
  return job;
}

ColourJob MakeColourJob(int index) {
  ColourJob job;
  job.width = static_cast<std::uint16_t>(32 + 8 * index);
  job.height = static_cast<std::uint16_t>(48 - 2 * index);
  job.bgrOrder = index % 2;
  job.hueShift = 47 * index - 360;
  job.saturationShift = 25 * index - 200;
  // Seeding with the index gives each job its own pixels and the same ones on every run.
  std::mt19937 generator(static_cast<std::uint32_t>(index));
  // Three bytes per pixel with no padding between rows: index 15 is 152 by 18 pixels, 8208 bytes.
  job.image.resize(3u * job.width * job.height);
  for (std::uint8_t &byte : job.image) byte = static_cast<std::uint8_t>(generator());
  return job;
}

// The caller's table, or nothing when the call fails.
std::vector<std::uint16_t> RunMapping(const MappingJob &job) {
  // Completes a local copy, so the job stays constant and the curve pointer refers to the points
  // of the very job passed in.
  EnhanceSetting setting = job.setting;
  setting.CurvePointCount = static_cast<std::int8_t>(job.points.size());
  setting.CurvePoints = job.points.empty() ? nullptr : job.points.data();
  std::vector<std::uint16_t> table(job.inCount);
  if (!CreateMappingTable(table.data(), job.inCount, job.outCount, &setting, job.useDarkTable,
                          job.darkTable.data())) {
    return {};
  }
  return table;
}

std::vector<std::uint8_t> RunColour(const ColourJob &job) {
  // The adjustment works in place, so each call gets a fresh copy; otherwise a second round would
  // shift pixels already shifted.
  std::vector<std::uint8_t> image = job.image;
  if (!HueSaturationAdjustment(image.data(), job.bgrOrder, job.width, job.height, job.hueShift,
                               job.saturationShift)) {
    return {};
  }
  return image;
}

TEST(Concurrency, ManyThreadsGiveTheResultsOfOne) {
  corvel::testing::ResetHeap();
  std::vector<MappingJob> mappingJobs;
  std::vector<ColourJob> colourJobs;
  std::vector<std::vector<std::uint16_t>> expectedTables;
  std::vector<std::vector<std::uint8_t>> expectedImages;
  for (int t = 0; t < kThreads; ++t) {
    mappingJobs.push_back(MakeMappingJob(t));
    colourJobs.push_back(MakeColourJob(t));
    expectedTables.push_back(RunMapping(mappingJobs.back()));
    expectedImages.push_back(RunColour(colourJobs.back()));
    // Empty means the call failed. Stopping here matters, since a failure repeated in the threads
    // would otherwise compare equal to an empty expectation.
    ASSERT_FALSE(expectedTables.back().empty()) << t;
    ASSERT_FALSE(expectedImages.back().empty()) << t;
  }

  // Each thread works on its own copy of its jobs; all start together.
  std::vector<std::vector<std::vector<std::uint16_t>>> tables(kThreads);
  // Sized before the threads start, so the outer vectors never reallocate. Thread t touches only
  // element t, which is why no lock is needed.
  std::vector<std::vector<std::vector<std::uint8_t>>> images(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The jobs and t are copied into the closure; the result vectors and ready are captured by
    // reference and must outlive the threads, which the join below ensures.
    threads.emplace_back([&, t, mapping = mappingJobs[t], colour = colourJobs[t]] {
      // Each thread reports in and then yields until all 16 have, so early starters do not finish
      // before the last one exists.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        // Alternate the order, so that both functions overlap with both.
        if ((t + round) % 2 == 0) {
          tables[t].push_back(RunMapping(mapping));
          images[t].push_back(RunColour(colour));
        } else {
          images[t].push_back(RunColour(colour));
          tables[t].push_back(RunMapping(mapping));
        }
      }
    });
  }
  // Results may be read only after this, when no thread is still writing them.
  for (std::thread &thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_EQ(tables[t][round], expectedTables[t]) << "round " << round;
      EXPECT_EQ(images[t][round], expectedImages[t]) << "round " << round;
    }
  }
  EXPECT_EQ(corvel::testing::LiveAllocations(), 0u);
}

}  // namespace
