// corvel tone: every colour sample goes through CreateMappingTable's table,
// alpha only changes depth, and the output keeps the input's colour type.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "png_files.h"
#include "reference.h"
#include "tool_runner.h"

namespace corvel::testing {
namespace {

// Settings that touch every stage, as options and as the record they mean.
const std::vector<std::string> kToneOptions = {"--brightness",    "6",
                                               "--contrast",      "14",
                                               "--gain",          "1.05",
                                               "--gamma",         "1.8",
                                               "--input-levels",  "3:250",
                                               "--output-levels", "5:245",
                                               "--curve",         "60:50,190:205"};
// These are the points of --curve in kToneOptions. The array lives at namespace scope because the
// record returned by ToneSetting keeps referring to it after the function ends.
const CurvePoint kCurve[] = {{60, 50}, {190, 205}};

// This must stay in step with kToneOptions: the tool is run with the options, and the expected
// table is built from this record, so a value changed in only one of them makes the tone tests
// fail.
EnhanceSetting ToneSetting() {
  EnhanceSetting setting = NeutralSetting();
  setting.Brightness = 6;
  setting.Contrast = 14;
  setting.Gain = 1.05f;
  // The record holds gamma in tenths, so 1.8 on the command line is 18 here, just as 2.2 is 22 in
  // OverwritesItsInputInPlace.
  setting.Gamma = 18;
  setting.InputShadow = 3;
  setting.InputHighlight = 250;
  setting.OutputShadow = 5;
  setting.OutputHighlight = 245;
  setting.CurvePointCount = 2;
  setting.CurvePoints = kCurve;
  return setting;
}

// What the tool gives for a colour sample: the table of the input's levels
// when the depth stays, otherwise the table of 65536 to 65536 levels, read at
// v * 257 from 8 bits and rounded to 8 bits as alpha is.
class ExpectedColour {
 public:
  // An unchanged depth of 8 asks for a table of 256 to 256 levels, and 16 for one of 65536 to
  // 65536. Both changes of depth share the full 16-bit table, and operator() then does the
  // conversion on the side that has 8 bits.
  ExpectedColour(const EnhanceSetting &setting, int fromDepth, int toDepth)
      : fromDepth_(fromDepth),
        toDepth_(toDepth),
        table_(fromDepth == toDepth ? LibraryTable(setting, 1u << fromDepth, 1u << toDepth)
                                    : LibraryTable(setting, 65536, 65536)) {}
  // An empty table means that the library gave none. Tests must assert this before the first
  // lookup, since operator() indexes without a check.
  bool Ready() const { return !table_.empty(); }
  std::uint32_t operator()(std::uint32_t v) const {
    if (fromDepth_ == toDepth_) return table_[v];
    // The factor 257 spreads 0..255 over the whole table: 0 reads entry 0 and 255 reads entry
    // 65535, so black and white meet the ends exactly.
    if (fromDepth_ == 8) return table_[v * 257];
    // Adding 32767 before the division rounds to the nearest level. An entry of 128 gives (32640 +
    // 32767) / 65535 = 0, and 129 gives (32895 + 32767) / 65535 = 1. The largest sum, 16744192,
    // fits easily in 32 bits.
    return (table_[v] * 255u + 32767) / 65535;
  }

 private:
  int fromDepth_;
  int toDepth_;
  std::vector<std::uint16_t> table_;
};

std::vector<std::string> ToneCommand(const std::string &in, const std::string &out,
                                     const std::vector<std::string> &extra) {
  std::vector<std::string> words = {"tone", in, out};
  words.insert(words.end(), kToneOptions.begin(), kToneOptions.end());
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

// The 16-bit input is read straight from the 65536-level table and only the result is rounded, so
// rounding the input first would show up as mismatches.
TEST(ToneCommand, Rgb16ToDepth8IsTheTableOf65536LevelsRoundedOnEverySample) {
  ScratchDirectory directory;
  // 256 x 86 x 3 samples: every 16-bit value occurs, in a scrambled order.
  RawPng input = MakePng(256, 86, PNG_COLOR_TYPE_RGB, 16, 1);
  // The product visits all 65536 values because 40503 is odd, which makes multiplication modulo
  // 65536 a permutation. There are 66048 samples, so the last 512 repeat earlier values.
  for (std::uint32_t k = 0; k < 256 * 86 * 3; ++k) {
    // The index k runs through channels, then columns, then rows: k = 770 has pixel number 256,
    // which is x = 0, y = 1, channel 2.
    input.SetSample(k / 3 % 256, k / 3 / 256, static_cast<int>(k % 3), (k * 40503u) & 0xFFFFu);
  }
  ASSERT_TRUE(WriteRawPng(directory.Path("in.png"), input));

  const ToolResult run =
      RunTool(ToneCommand(directory.Path("in.png"), directory.Path("out.png"), {"--depth", "8"}));
  ASSERT_EQ(run.status, 0) << run.err;
  // The shared tone settings are expected to pass without a warning, so any text on stderr is a
  // failure here.
  EXPECT_EQ(run.err, "");

  const ExpectedColour expected(ToneSetting(), 16, 8);
  ASSERT_TRUE(expected.Ready());
  RawPng output;
  ASSERT_TRUE(ReadRawPng(directory.Path("out.png"), &output));
  ASSERT_EQ(output.colourType, PNG_COLOR_TYPE_RGB);
  ASSERT_EQ(output.depth, 8);
  ASSERT_EQ(output.width, 256u);
  ASSERT_EQ(output.height, 86u);
  // Mismatches are counted and checked once, so a wrong table gives one failure instead of up to
  // 66048.
  std::size_t mismatches = 0;
  for (std::uint32_t y = 0; y < 86; ++y) {
    for (std::uint32_t x = 0; x < 256; ++x) {
      for (int c = 0; c < 3; ++c) {
        mismatches += output.Sample(x, y, c) != expected(input.Sample(x, y, c));
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// The first colour type, depth and interlacing describe the input that is generated; the expected
// pair describes the output, which differs from the input for palette images and for grey below 8
// bits.
struct FormatCase {
  const char *name;
  int colourType;
  int depth;
  bool interlaced;
  const char *outputDepth;  // --depth, or nullptr for the default
  int expectedColourType;
  int expectedDepth;
};

// Names the case in test listings.
void PrintTo(const FormatCase &format, std::ostream *out) { *out << format.name; }

// The input's colour value of channel c as the tool sees it (palette
// images expanded, grey below 8 bits widened), and its alpha.
std::uint32_t InputColour(const RawPng &input, std::uint32_t x, std::uint32_t y, int c) {
  // A palette sample is an index, not a colour, so it has to be looked up before the tone table
  // can apply. Channels 0, 1 and 2 are red, green and blue.
  if (input.colourType == PNG_COLOR_TYPE_PALETTE) {
    const png_color &entry = input.palette[input.Sample(x, y, 0)];
    return c == 0 ? entry.red : (c == 1 ? entry.green : entry.blue);
  }
  // The factor is a whole number for depths 1, 2 and 4 (255, 85 and 17), so widening is exact: at
  // depth 4 the sample 15 becomes 255 and 8 becomes 136.
  if (input.depth < 8) return input.Sample(x, y, c) * (255u / ((1u << input.depth) - 1));
  return input.Sample(x, y, c);
}

// Call this only for images with transparency. Without a palette it returns the last channel,
// which in a plain RGB image would be blue.
std::uint32_t InputAlpha(const RawPng &input, std::uint32_t x, std::uint32_t y) {
  if (input.colourType == PNG_COLOR_TYPE_PALETTE) return input.paletteAlpha[input.Sample(x, y, 0)];
  return input.Sample(x, y, input.Channels() - 1);
}

// Alpha never meets the tone table; it is only rescaled. Upwards 255 becomes 65535. Downwards 128
// / 257 is just under a half and gives 0, while 129 / 257 is just over and gives 1. No tie can
// occur because 257 is odd.
std::uint32_t ExpectedAlpha(std::uint32_t alpha, int fromDepth, int toDepth) {
  if (fromDepth == toDepth) return alpha;
  if (toDepth == 16) return alpha * 257;
  return static_cast<std::uint32_t>(std::lround(alpha / 257.0));  // never halfway
}

class ToneFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ToneFormats, ColourThroughTheTableAlphaRescaledExactly) {
  const FormatCase &format = GetParam();
  ScratchDirectory directory;
  // Neither side is a multiple of 8, so interlaced input has incomplete blocks at its edges, and a
  // row of 37 samples at 4 bits ends in the middle of a byte.
  RawPng input = MakePng(37, 23, format.colourType, format.depth, 7);
  input.interlaced = format.interlaced;
  // Both 16-bit RGBA cases get these values, in the first ten pixels of row 0. They matter when
  // going down to 8 bits, where 385 must give 1 and 386 must give 2; at 16 bits they must come
  // back unchanged.
  if (format.colourType == PNG_COLOR_TYPE_RGB_ALPHA && format.depth == 16) {
    // Alpha values beside the halfway points of the rounding to 8 bits.
    const std::uint32_t edges[] = {0, 128, 129, 385, 386, 32767, 32896, 65406, 65407, 65535};
    for (std::uint32_t i = 0; i < 10; ++i) input.SetSample(i, 0, 3, edges[i]);
  }
  ASSERT_TRUE(WriteRawPng(directory.Path("in.png"), input));

  std::vector<std::string> extra;
  // With a nullptr the option is left out altogether, which tests the depth the tool picks by
  // itself.
  if (format.outputDepth != nullptr) extra = {"--depth", format.outputDepth};
  const ToolResult run =
      RunTool(ToneCommand(directory.Path("in.png"), directory.Path("out.png"), extra));
  ASSERT_EQ(run.status, 0) << run.err;

  RawPng output;
  ASSERT_TRUE(ReadRawPng(directory.Path("out.png"), &output));
  ASSERT_EQ(output.colourType, format.expectedColourType);
  ASSERT_EQ(output.depth, format.expectedDepth);
  // This holds for the interlaced case too: the output is expected without interlacing whatever
  // the input had.
  EXPECT_FALSE(output.interlaced);
  // Grey below 8 bits counts as 8-bit input, matching the widening in InputColour. Grey4To8 is
  // therefore a case of unchanged depth and uses the 256-level table.
  const int inputDepth = format.depth < 8 ? 8 : format.depth;
  const ExpectedColour expected(ToneSetting(), inputDepth, format.expectedDepth);
  ASSERT_TRUE(expected.Ready());
  // The expected output type decides, not the input type, because a palette image carries its
  // alpha outside its samples and gains a real alpha channel only in the output.
  const bool hasAlpha = format.expectedColourType & PNG_COLOR_MASK_ALPHA;
  // Alpha is the last channel, so this count of colour channels is also the index of alpha in the
  // output, as used below.
  const int colours = output.Channels() - (hasAlpha ? 1 : 0);
  std::size_t mismatches = 0;
  for (std::uint32_t y = 0; y < input.height; ++y) {
    for (std::uint32_t x = 0; x < input.width; ++x) {
      for (int c = 0; c < colours; ++c) {
        mismatches += output.Sample(x, y, c) != expected(InputColour(input, x, y, c));
      }
      if (hasAlpha) {
        mismatches += output.Sample(x, y, colours) !=
                      ExpectedAlpha(InputAlpha(input, x, y), inputDepth, format.expectedDepth);
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ToneFormats,
    ::testing::Values(
        FormatCase{"Grey8", PNG_COLOR_TYPE_GRAY, 8, false, nullptr, PNG_COLOR_TYPE_GRAY, 8},
        FormatCase{"Grey16", PNG_COLOR_TYPE_GRAY, 16, false, nullptr, PNG_COLOR_TYPE_GRAY, 16},
        FormatCase{"Grey4To8", PNG_COLOR_TYPE_GRAY, 4, false, nullptr, PNG_COLOR_TYPE_GRAY, 8},
        FormatCase{"GreyAlpha8To16", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, "16",
                   PNG_COLOR_TYPE_GRAY_ALPHA, 16},
        FormatCase{"Rgb8To16", PNG_COLOR_TYPE_RGB, 8, false, "16", PNG_COLOR_TYPE_RGB, 16},
        FormatCase{"Rgb8Interlaced", PNG_COLOR_TYPE_RGB, 8, true, nullptr, PNG_COLOR_TYPE_RGB, 8},
        FormatCase{"Rgba16To8", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, "8", PNG_COLOR_TYPE_RGB_ALPHA,
                   8},
        FormatCase{"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, "16", PNG_COLOR_TYPE_RGB_ALPHA,
                   16},
        FormatCase{"PaletteWithTransparency", PNG_COLOR_TYPE_PALETTE, 8, false, nullptr,
                   PNG_COLOR_TYPE_RGB_ALPHA, 8}),
    [](const ::testing::TestParamInfo<FormatCase> &param) {
      // GoogleTest makes this part of the test's name, so each case name must be unique and hold
      // only letters and digits.
      return std::string(param.param.name);
    });

// Neutral settings keep black and white through a depth change: up, every
// level times 257; down, to the nearest level, ties never occurring.
TEST(ToneCommand, ADepthChangeKeepsBlackAndWhite) {
  ScratchDirectory directory;
  RawPng up = MakePng(256, 1, PNG_COLOR_TYPE_GRAY, 8, 1);
  for (std::uint32_t v = 0; v < 256; ++v) up.SetSample(v, 0, 0, v);
  ASSERT_TRUE(WriteRawPng(directory.Path("up.png"), up));
  ASSERT_EQ(RunTool({"tone", directory.Path("up.png"), directory.Path("up16.png"), "--depth", "16"})
                .status,
            0);
  RawPng up16;
  ASSERT_TRUE(ReadRawPng(directory.Path("up16.png"), &up16));
  ASSERT_EQ(up16.depth, 16);
  for (std::uint32_t v = 0; v < 256; ++v) EXPECT_EQ(up16.Sample(v, 0, 0), v * 257) << v;

  // Each pair is an input level and its expected 8-bit level, mostly taken from both sides of a
  // rounding boundary: 32767 / 257 is about 127.498 and gives 127, while 32768 / 257 is about
  // 127.502 and gives 128.
  const std::uint32_t levels[][2] = {{0, 0},       {128, 0},     {129, 1},     {385, 1},
                                     {386, 2},     {32767, 127}, {32768, 128}, {65406, 254},
                                     {65407, 255}, {65535, 255}};
  RawPng down = MakePng(10, 1, PNG_COLOR_TYPE_GRAY, 16, 1);
  for (std::uint32_t i = 0; i < 10; ++i) down.SetSample(i, 0, 0, levels[i][0]);
  ASSERT_TRUE(WriteRawPng(directory.Path("down.png"), down));
  ASSERT_EQ(
      RunTool({"tone", directory.Path("down.png"), directory.Path("down8.png"), "--depth", "8"})
          .status,
      0);
  RawPng down8;
  ASSERT_TRUE(ReadRawPng(directory.Path("down8.png"), &down8));
  ASSERT_EQ(down8.depth, 8);
  for (std::uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(down8.Sample(i, 0, 0), levels[i][1]) << levels[i][0];
  }
}

// Settings the library accepts but that wreck the image are still applied,
// with one warning line that names what is wrong.
TEST(ToneCommand, WarnsOfTablesThatWreckTheImage) {
  struct WarningCase {
    std::vector<std::string> options;
    const char *warning;  // the start of the warning after "corvel: warning: "; "" for none
  };
  // Each case expects at most one message, so the order of the tool's checks matters: brightness
  // 300 sends every level to 255, which is also fully clipped, yet it must be reported as
  // constant. The runs named for curves leave out the end levels: 1..4 does not count level 0, and
  // 251..254 does not count 255.
  const WarningCase cases[] = {
      {{}, ""},
      {{"--gamma", "2.2", "--input-levels", "10:245", "--brightness", "40"}, ""},
      {{"--curve", "64:56,128:136,192:208"}, ""},  // flat at black for two levels only
      {{"--curve", "60:50,190:205"}, ""},          // at white for two levels before the end
      {{"--brightness", "300"}, "the tone table is constant: every level becomes 255"},
      {{"--contrast", "-127"}, "the tone table is constant: every level becomes 127"},
      {{"--contrast", "-200"}, "the tone table is inverted: black becomes 200 and white 55"},
      {{"--curve", "20:21,45:44,70:71,95:94,120:121,145:144,170:171,195:194,220:221,245:244"},
       "the tone table is not monotone: it falls from level 8 to 9"},
      {{"--gamma", "-1"},
       "the tone table clips 256 of 256 levels to its ends (1 to 0, 255 to 255)"},
      {{"--contrast", "200"}, "the tone table clips 256 of 256 levels"},
      {{"--input-levels", "200:50"}, "the tone table clips 256 of 256 levels"},
      {{"--output-levels", "200:50"}, "the tone table clips 256 of 256 levels"},
      {{"--curve", "128:255"}, "the tone table clips 129 of 256 levels"},
      {{"--curve", "200:255"},
       "the curve leaves the scale between its points and clips levels 201..254 to white"},
      {{"--curve", "10:0"},
       "the curve leaves the scale between its points and clips levels 1..21 to black"},
      // At each threshold: more than half the levels clipped, and runs of four.
      {{"--input-levels", "64:193"}, ""},  // 65 + 63: exactly half
      {{"--input-levels", "64:192"},
       "the tone table clips 129 of 256 levels to its ends (65 to 0, 64 to 255)"},
      {{"--curve", "4:1"}, ""},      // levels 1..3 at black
      {{"--curve", "252:255"}, ""},  // levels 252..254 at white
      {{"--curve", "5:1"},
       "the curve leaves the scale between its points and clips levels 1..4 to black"},
      {{"--curve", "242:252"},
       "the curve leaves the scale between its points and clips levels 251..254 to white"},
  };
  ScratchDirectory directory;
  ASSERT_TRUE(WriteRawPng(directory.Path("in.png"), MakePng(8, 8, PNG_COLOR_TYPE_GRAY, 8, 3)));
  for (const WarningCase &warning : cases) {
    std::vector<std::string> command = {"tone", directory.Path("in.png"),
                                        directory.Path("out.png")};
    command.insert(command.end(), warning.options.begin(), warning.options.end());
    const ToolResult run = RunTool(command);
    // The last option word is the value, which is enough to tell most failures apart. The empty
    // case needs its own label because back() on an empty vector is undefined.
    const std::string label = warning.options.empty() ? "neutral" : warning.options.back();
    EXPECT_EQ(run.status, 0) << label;
    if (*warning.warning == '\0') {
      EXPECT_EQ(run.err, "") << label;
      continue;
    }
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The rest of the message stays free, which is why some cases give only its first words.
    EXPECT_EQ(run.err.rfind(std::string("corvel: warning: ") + warning.warning, 0), 0u)
        << label << ": " << run.err;
    EXPECT_NE(run.err.find("; see it with 'corvel table "), std::string::npos) << run.err;
    // The first newline must also be the last character, so the warning is exactly one line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

TEST(ToneCommand, OverwritesItsInputInPlace) {
  ScratchDirectory directory;
  // This copy in memory is the reference for the comparison below, since the file itself is
  // replaced by the run.
  const RawPng input = MakePng(16, 16, PNG_COLOR_TYPE_GRAY, 8, 3);
  ASSERT_TRUE(WriteRawPng(directory.Path("in.png"), input));
  const ToolResult run =
      RunTool({"tone", directory.Path("in.png"), directory.Path("in.png"), "--gamma", "2.2"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The directory must hold the image alone afterwards, so a temporary file left behind by the run
  // would fail here.
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"in.png"});

  EnhanceSetting setting = NeutralSetting();
  setting.Gamma = 22;
  const std::vector<std::uint16_t> table = LibraryTable(setting, 256, 256);
  RawPng output;
  ASSERT_TRUE(ReadRawPng(directory.Path("in.png"), &output));
  ASSERT_EQ(output.rows.size(), input.rows.size());
  for (std::size_t i = 0; i < input.rows.size(); ++i) {
    // In 8-bit grey a stored byte is a whole sample, so it can index the 256-entry table directly.
    ASSERT_EQ(output.rows[i], table[input.rows[i]]) << "sample " << i;
  }
}

}  // namespace
}  // namespace corvel::testing
