// 300 dpi from every format that holds a resolution to every other, and
// back, read by Pillow rather than by the tool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "photo_tools.h"
#include "tool_runner.h"

namespace corvel::testing {
namespace {

// The dots per inch that Pillow reads from a file, both ways; empty when
// it finds none.
std::string PillowDpi(const std::string &path) {
  std::string out;
  const std::string command =
      "/usr/bin/python3 -c 'import sys; from PIL import Image; d = "
      "Image.open(sys.argv[1]).info.get(\"dpi\");"
      " print(\"\" if d is None else \"%.2f %.2f\" % (float(d[0]), float(d[1])))' " +
      ShellQuote(path);
  std::FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool NearlyDpi(const std::string &found, double x, double y) {
  double foundX = 0;
  double foundY = 0;
  if (std::sscanf(found.c_str(), "%lf %lf", &foundX, &foundY) != 2) return false;
  // PNG holds pixels per metre: 300 dpi is 11811, read back as 299.9994.
  return std::fabs(foundX - x) < 0.01 && std::fabs(foundY - y) < 0.01;
}

TEST(ResolutionAcrossFormats, ThreeHundredDpiSurvivesEveryDirectionThatHoldsIt) {
  if (!HaveSampleMakers()) GTEST_SKIP() << "needs python3-pil and imagemagick";
  ScratchDirectory directory;
  const std::vector<std::string> formats = {"png", "jpg", "tif"};
  // 300 by 150 dpi, so that the axes cannot be swapped unseen.
  for (const std::string &format : formats) {
    const std::string source = directory.Path("source." + format);
    ASSERT_EQ(Shell("convert -size 40x30 gradient:red-blue -depth 8 -units PixelsPerInch -density "
                    "300x150 " +
                    ShellQuote(source)),
              0);
    ASSERT_TRUE(NearlyDpi(PillowDpi(source), 300, 150)) << format << ": " << PillowDpi(source);
  }
  for (const std::string &from : formats) {
    for (const std::string &to : formats) {
      const std::string out = directory.Path(from + "-to." + to);
      const ToolResult there =
          RunTool({"tone", directory.Path("source." + from), out, "--gamma", "1.2"});
      ASSERT_EQ(there.status, 0) << from << " to " << to << ": " << there.err;
      EXPECT_TRUE(NearlyDpi(PillowDpi(out), 300, 150))
          << from << " to " << to << ": " << PillowDpi(out);
      const std::string back = directory.Path(from + "-to-" + to + "-and-back." + from);
      const ToolResult again = RunTool({"tone", out, back});
      ASSERT_EQ(again.status, 0) << to << " back to " << from << ": " << again.err;
      EXPECT_TRUE(NearlyDpi(PillowDpi(back), 300, 150))
          << from << " to " << to << " and back: " << PillowDpi(back);
    }
  }
  // Hue makes RGB from grey and keeps the density too.
  const std::string hue = directory.Path("hue.tif");
  ASSERT_EQ(RunTool({"hue", directory.Path("source.jpg"), hue, "--hue", "30"}).status, 0);
  EXPECT_TRUE(NearlyDpi(PillowDpi(hue), 300, 150)) << PillowDpi(hue);
}

}  // namespace
}  // namespace corvel::testing
