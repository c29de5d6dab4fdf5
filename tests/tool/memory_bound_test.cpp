// The tool's peak memory on a large noisy PNG with many threads: the PNG
// encoder's slots, not the threads, bound what it holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "png_files.h"
#include "tool_runner.h"

namespace corvel::testing {
namespace {

constexpr long kBudgetKib = 128 * 1024;

TEST(ToolMemory, ANoisyPngAt64ThreadsStaysUnderTheBudget) {
  if (kBuiltWithSanitizer) GTEST_SKIP() << "a sanitizer's own memory inflates the peak";
  // 48 MiB of filtered rows that do not compress: 48 pieces, each of which
  // could hold a thread, its compressor and its buffers at once without
  // the encoder's bound (about 235 MiB then, 108 MiB within it).
  ScratchDirectory directory;
  RawPng noise = MakePng(4096, 4096, PNG_COLOR_TYPE_RGB, 8, 1);
  const std::string input = directory.Path("noise.png");
  ASSERT_TRUE(WriteRawPng(input, noise));
  noise = RawPng();
  const std::string output = directory.Path("out.png");
  const std::vector<std::string> jobs[] = {{"hue", "--hue", "120"}, {"tone", "--gamma", "2.2"}};
  for (const std::vector<std::string> &job : jobs) {
    SCOPED_TRACE(job[0]);
    const ToolResult result =
        RunToolMeasured({job[0], input, output, job[1], job[2], "--threads", "64", "--quiet"});
    ASSERT_EQ(result.status, 0) << result.err;
    const long kib = result.maxRssKib;
    EXPECT_GT(kib, 0);
    EXPECT_LT(kib, kBudgetKib) << "max RSS " << kib << " KiB";
  }
}

// Files in parallel take their bands and encoders from --max-memory too:
// 24 files at 64 threads hold what 64 MiB allows (two or three files at
// once, some 30 MiB each), not 24 times a file's memory.
TEST(ToolMemory, ManyFilesAt64ThreadsStayWithinMaxMemory) {
  if (kBuiltWithSanitizer) GTEST_SKIP() << "a sanitizer's own memory inflates the peak";
  ScratchDirectory directory;
  const std::string input = directory.Path("noise.png");
  ASSERT_TRUE(WriteRawPng(input, MakePng(1024, 1024, PNG_COLOR_TYPE_RGB, 8, 2)));
  std::vector<std::string> arguments = {
      "tone",      "--gamma", "2.2",          "-o", directory.Path("out"),
      "--threads", "64",      "--max-memory", "64", "--quiet"};
  for (int i = 0; i < 24; ++i) {
    const std::string link = directory.Path("in" + std::to_string(i) + ".png");
    ASSERT_EQ(symlink(input.c_str(), link.c_str()), 0);
    arguments.push_back(link);
  }
  const ToolResult result = RunToolMeasured(arguments);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_GT(result.maxRssKib, 0);
  // The budget, and the tool's baseline with room.
  EXPECT_LT(result.maxRssKib, (64 + 48) * 1024) << "max RSS " << result.maxRssKib << " KiB";
}

}  // namespace
}  // namespace corvel::testing
