// corvel hue and the banded adjustment: exactly HueSaturationAdjustment on
// the same bytes, alpha untouched, any band split.
#include <gtest/gtest.h>

#include <corvel.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "jobs/parallel_adjust.h"
#include "png_files.h"
#include "tool_runner.h"

namespace corvel::testing {
namespace {

// The library's adjustment of rows of 3 channel bytes, in one call.
std::vector<std::uint8_t> LibraryAdjusted(std::vector<std::uint8_t> rgb, std::uint16_t width,
                                          std::uint16_t height, int hue, int saturation) {
  // The pixels come in by value, so the caller's bytes stay as they were and can serve as input
  // again. The 0 selects RGB order, as the PNG rows hold it. EXPECT is used because an ASSERT
  // cannot return from a function that yields a value.
  EXPECT_TRUE(HueSaturationAdjustment(rgb.data(), 0, width, height, hue, saturation));
  return rgb;
}

// The name becomes the test's suffix, so it must be unique and made of letters and digits. The
// expected type differs from the input's where the tool has to widen grey or a palette to hold
// colour.
struct HueCase {
  const char *name;
  int colourType;
  int expectedColourType;
};

// GoogleTest finds this overload by the argument's type and prints the name in place of the
// struct's raw bytes.
void PrintTo(const HueCase &format, std::ostream *out) { *out << format.name; }

class HueFormats : public ::testing::TestWithParam<HueCase> {};

TEST_P(HueFormats, ColourBytesAsTheLibraryAdjustsThemAlphaUntouched) {
  const HueCase &format = GetParam();
  ScratchDirectory directory;
  const RawPng input = MakePng(41, 29, format.colourType, 8, 11);
  ASSERT_TRUE(WriteRawPng(directory.Path("in.png"), input));

  const ToolResult run = RunTool({"hue", directory.Path("in.png"), directory.Path("out.png"),
                                  "--hue", "-40", "--saturation", "35", "--threads", "4"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  // The colour bytes the tool starts from: grey repeated, palettes looked up.
  const bool alpha = format.expectedColourType & PNG_COLOR_MASK_ALPHA;
  // Both lists grow pixel by pixel in row order, the order in which the output is read back below,
  // so they can be compared whole.
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> alphas;
  for (std::uint32_t y = 0; y < input.height; ++y) {
    for (std::uint32_t x = 0; x < input.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        if (format.colourType == PNG_COLOR_TYPE_PALETTE) {
          const png_color &entry = input.palette[input.Sample(x, y, 0)];
          rgb.push_back(c == 0 ? entry.red : (c == 1 ? entry.green : entry.blue));
        } else {
          // Grey images have one or two channels, and channel 0 then stands for red, green and
          // blue alike. With three or more, each colour has its own channel.
          const int channel = input.Channels() >= 3 ? c : 0;
          rgb.push_back(static_cast<std::uint8_t>(input.Sample(x, y, channel)));
        }
      }
      if (format.colourType == PNG_COLOR_TYPE_PALETTE) {
        // A palette pixel's alpha is looked up by the same index as its colour, which is why this
        // case expects RGBA output.
        alphas.push_back(input.paletteAlpha[input.Sample(x, y, 0)]);
      } else if (alpha) {
        // Alpha is the last channel: index 1 for grey with alpha, index 3 for RGBA.
        alphas.push_back(static_cast<std::uint8_t>(input.Sample(x, y, input.Channels() - 1)));
      }
    }
  }
  const std::vector<std::uint8_t> expected = LibraryAdjusted(rgb, 41, 29, -40, 35);

  RawPng output;
  ASSERT_TRUE(ReadRawPng(directory.Path("out.png"), &output));
  // Fatal on a mismatch, because the loop below reads channels 0 to 2, and 3 with alpha, as 8-bit
  // samples.
  ASSERT_EQ(output.colourType, format.expectedColourType);
  ASSERT_EQ(output.depth, 8);
  std::vector<std::uint8_t> outRgb;
  std::vector<std::uint8_t> outAlphas;
  for (std::uint32_t y = 0; y < output.height; ++y) {
    for (std::uint32_t x = 0; x < output.width; ++x) {
      for (int c = 0; c < 3; ++c)
        outRgb.push_back(static_cast<std::uint8_t>(output.Sample(x, y, c)));
      if (alpha) outAlphas.push_back(static_cast<std::uint8_t>(output.Sample(x, y, 3)));
    }
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing the 41 x 29 x 3 = 3567 bytes of
  // each side.
  EXPECT_TRUE(outRgb == expected);
  // For the formats without alpha both lists are empty and compare equal.
  EXPECT_TRUE(outAlphas == alphas);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, HueFormats,
    ::testing::Values(HueCase{"Rgb", PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB},
                      HueCase{"Rgba", PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_RGB_ALPHA},
                      HueCase{"GreyBecomesRgb", PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB},
                      HueCase{"GreyAlphaBecomesRgba", PNG_COLOR_TYPE_GRAY_ALPHA,
                              PNG_COLOR_TYPE_RGB_ALPHA},
                      HueCase{"Palette", PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_RGB_ALPHA}),
    [](const ::testing::TestParamInfo<HueCase> &param) { return std::string(param.param.name); });

// A whole turn either way is a shift like any other: every pixel goes
// through both conversions, as the library does for 360.
TEST(HueCommand, AWholeTurnEitherWayIsTheLibrarysShiftOf360) {
  ScratchDirectory directory;
  const RawPng input = MakePng(64, 32, PNG_COLOR_TYPE_RGB, 8, 12);
  ASSERT_TRUE(WriteRawPng(directory.Path("in.png"), input));
  // The rows of an 8-bit RGB image are already packed channel bytes, so they go to the library as
  // they are.
  const std::vector<std::uint8_t> expected = LibraryAdjusted(input.rows, 64, 32, 360, 0);
  // The library's result for 360 must differ from the input, or a tool that skipped a whole turn
  // as "no change" would pass as well.
  ASSERT_FALSE(expected == input.rows);
  // Both directions are held to the one result computed for +360. The second run replaces the
  // first run's output file.
  for (const char *turn : {"360", "-360"}) {
    const ToolResult run =
        RunTool({"hue", directory.Path("in.png"), directory.Path("out.png"), "--hue", turn});
    ASSERT_EQ(run.status, 0) << turn << ": " << run.err;
    RawPng output;
    ASSERT_TRUE(ReadRawPng(directory.Path("out.png"), &output));
    EXPECT_TRUE(output.rows == expected) << turn;
  }
}

TEST(HueCommand, RefusesSixteenBitsAndSaysHowToConvert) {
  ScratchDirectory directory;
  ASSERT_TRUE(WriteRawPng(directory.Path("in.png"), MakePng(4, 4, PNG_COLOR_TYPE_RGB, 16, 1)));
  const ToolResult run =
      RunTool({"hue", directory.Path("in.png"), directory.Path("out.png"), "--hue", "30"});
  EXPECT_EQ(run.status, 1);
  // rfind with position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(run.err.rfind("corvel: ", 0), 0u) << run.err;
  // The suggested command must quote the very path that was given, so that the user can run it as
  // printed.
  EXPECT_NE(run.err.find("corvel tone '" + directory.Path("in.png") + "' "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("--depth 8"), std::string::npos) << run.err;
  // The refusal leaves neither an output nor a temporary file beside the input.
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"in.png"});
}

// Pixels are independent, so one library call over the same bytes in
// another shape is the reference for any split into bands and pieces.
struct BandCase {
  // The first pair is the image's real shape, in 32 bits; the reference pair has to fit the
  // library's 16-bit parameters. Their products must be equal, since both describe the same bytes.
  std::uint32_t width;
  std::uint32_t height;
  std::uint16_t referenceWidth;
  std::uint16_t referenceHeight;
};

TEST(AdjustInBands, EveryBandSplitGivesTheBytesOfOneCall) {
  // 70000 x 2 and 35000 x 4 are both 140000 pixels, as are 2 x 70000 and 20000 x 7, so a single
  // library call can cover an image with a side beyond 65535. The 1 x 1 image has fewer rows than
  // most of the thread counts tried below.
  const BandCase cases[] = {
      {5, 13, 5, 13},           {1, 1, 1, 1},
      {70000, 2, 35000, 4},    // rows wider than the library's 65535 pixels
      {2, 70000, 20000, 7},    // more rows than the library's 65535
      {4096, 600, 4096, 600},  // bands of 128 rows, the last one shorter
      {1000, 1500, 1000, 1500},
  };
  for (const BandCase &size : cases) {
    // Widening the first factor to size_t makes the whole product that wide, not just the result.
    std::vector<std::uint8_t> pixels(3 * std::size_t{size.width} * size.height);
    SampleGenerator generator(size.width);
    for (std::uint8_t &byte : pixels) byte = static_cast<std::uint8_t>(generator.Next());
    for (const std::int32_t bgrOrder : {0, 1}) {
      std::vector<std::uint8_t> expected = pixels;
      ASSERT_TRUE(HueSaturationAdjustment(expected.data(), bgrOrder, size.referenceWidth,
                                          size.referenceHeight, 77, -20));
      for (const unsigned threads : {1u, 2u, 3u, 7u, 64u}) {
        // The adjustment works in place, so each thread count needs its own copy of the untouched
        // pixels.
        std::vector<std::uint8_t> actual = pixels;
        ASSERT_TRUE(corvel::tool::AdjustInBands(actual.data(), size.width, size.height, bgrOrder,
                                                77, -20, threads));
        EXPECT_TRUE(actual == expected) << size.width << "x" << size.height << ", bgrOrder "
                                        << bgrOrder << ", " << threads << " threads";
      }
    }
  }
}

}  // namespace
}  // namespace corvel::testing
