// PNG, JPEG, TIFF and WebP files made by Pillow and ImageMagick: the tool's
// pixels are the library's on the samples those programs decode, in every
// format it writes, and the metadata survives the trip.
#include <gtest/gtest.h>

#include <corvel.h>

#include <string>
#include <vector>

#include "photo_tools.h"
#include "png_files.h"
#include "reference.h"
#include "tool_runner.h"

namespace corvel::testing {
namespace {

// GTEST_SKIP returns from the function it is written in, so this has to be a macro: inside a
// helper function it would leave the helper and the caller would run on.
#define CORVEL_SKIP_WITHOUT_SAMPLE_MAKERS() \
  if (!HaveSampleMakers()) GTEST_SKIP() << "needs python3-pil and imagemagick"

// The command-line form of ToneSetting below. The two must change together, or the tool and the
// library compute different tones.
const std::vector<std::string> kTone = {"--gamma",        "1.7",  "--contrast", "12",
                                        "--input-levels", "4:250"};

// Gamma is held in tenths here, so the 1.7 of kTone becomes 17; contrast and the two input levels
// carry over unchanged.
EnhanceSetting ToneSetting() {
  EnhanceSetting setting = NeutralSetting();
  setting.Gamma = 17;
  setting.Contrast = 12;
  setting.InputShadow = 4;
  setting.InputHighlight = 250;
  return setting;
}

constexpr int kHue = -70;
constexpr int kSaturation = 25;

// A directory of the samples, made once for the test program.
class PhotoSamples : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. It leaves samples_ null both when the programs
  // are not installed and when the script fails; SetUp tells the two apart.
  static void SetUpTestSuite() {
    if (!HaveSampleMakers()) return;
    samples_ = new ScratchDirectory;
    bool ok = false;
    RunSampleScript({"make", samples_->Path("")}, &ok);
    if (!ok) {
      delete samples_;
      samples_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete samples_;
    samples_ = nullptr;
  }
  // The skip has to come first: without the programs a null samples_ is expected, after it null
  // means the script failed. Either way the test body does not run, so Sample can dereference the
  // pointer.
  void SetUp() override {
    CORVEL_SKIP_WITHOUT_SAMPLE_MAKERS();
    ASSERT_NE(samples_, nullptr) << "photo_samples.py make failed";
  }
  static std::string Sample(const std::string &name) { return samples_->Path(name); }

  // Shared by the tests of the suite, which put their outputs in scratch directories of their own.
  // DecodeWithImageMagick still writes a short-lived raw file beside a sample in here.
  static ScratchDirectory *samples_;
};

ScratchDirectory *PhotoSamples::samples_ = nullptr;

struct SampleFile {
  const char *name;
  const char *map;  // as ImageMagick names the layout: gray, rgb, rgba
  int depth;
};

// The layout and depth of a row decide how ImageMagick unpacks the file and how large the tone
// table is, so a new sample needs its real ones. The 8-bit rows also go through the hue
// comparison.
const SampleFile kSamples[] = {
    {"photo.png", "rgb", 8},
    {"photo.jpg", "rgb", 8},
    {"grey-progressive.jpg", "gray", 8},
    {"rgba-lossless.webp", "rgba", 8},
    {"rgb-lossy.webp", "rgb", 8},
    {"rgb16-strips-lzw.tif", "rgb", 16},
    {"rgba16-tiles-deflate.tif", "rgba", 16},
    {"rgb8-planar-lzw.tif", "rgb", 8},
    {"grey16-deflate.tif", "gray", 16},
    {"grey8-tiles.tif", "gray", 8},
};

// The length of "rgb" and "rgba" is their channel count; "gray" has four letters for one channel,
// hence 4 - 3 = 1.
int Channels(const std::string &map) {
  return static_cast<int>(map.size()) - (map == "gray" ? 3 : 0);
}

// The tone table on every colour sample, alpha kept.
std::vector<std::uint8_t> ExpectedTone(const std::vector<std::uint8_t> &samples,
                                       const std::string &map, int depth) {
  // 1 << depth is the number of values a sample can take: 256 at 8 bits, 65536 at 16.
  const std::vector<std::uint16_t> table = LibraryTable(ToneSetting(), 1u << depth, 1u << depth);
  return TableOnColourSamples(samples, table, Channels(map), depth);
}

// HueSaturationAdjustment on the colour bytes (grey repeated), alpha kept.
std::vector<std::uint8_t> ExpectedHue(const std::vector<std::uint8_t> &samples,
                                      const std::string &map, std::uint16_t width,
                                      std::uint16_t height) {
  const int channels = Channels(map);
  const std::size_t pixels = std::size_t{width} * height;
  std::vector<std::uint8_t> rgb(3 * pixels);
  for (std::size_t p = 0; p < pixels; ++p) {
    // Grey has one channel, so all three colours read samples[p]. With rgba the stride steps over
    // alpha: pixel 2, colour 1 reads byte 2 * 4 + 1 = 9.
    for (int c = 0; c < 3; ++c) rgb[3 * p + c] = samples[p * channels + (channels >= 3 ? c : 0)];
  }
  // The adjustment works in place on rgb. ASSERT_TRUE cannot be used in a function that returns a
  // value, so a refusal is recorded and the function goes on.
  EXPECT_TRUE(HueSaturationAdjustment(rgb.data(), 0, width, height, kHue, kSaturation));
  // Grey comes back as three channels too, so the caller has to decode the tool's output as rgb
  // for it.
  if (map != "rgba") return rgb;
  // Alpha was left out of the adjustment and is taken here from the untouched input samples.
  std::vector<std::uint8_t> rgba(4 * pixels);
  for (std::size_t p = 0; p < pixels; ++p) {
    for (int c = 0; c < 3; ++c) rgba[4 * p + c] = rgb[3 * p + c];
    rgba[4 * p + 3] = samples[4 * p + 3];
  }
  return rgba;
}

// The first list is taken by value, so appending to it leaves kTone and other shared lists as they
// were.
std::vector<std::string> Words(std::vector<std::string> words,
                               const std::vector<std::string> &more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// Every sample read, toned and written without loss (PNG and TIFF) and, when
// 8-bit, turned by hue: the library's results on what ImageMagick decodes.
TEST_F(PhotoSamples, EveryInputGivesTheLibrarysResultOnItsDecodedSamples) {
  for (const SampleFile &sample : kSamples) {
    SCOPED_TRACE(sample.name);
    // A fresh directory for each sample, so a tone.png from the sample before cannot be mistaken
    // for this one's.
    ScratchDirectory directory;
    const std::string in = Sample(sample.name);
    const std::vector<std::uint8_t> decoded = DecodeWithImageMagick(in, sample.map, sample.depth);
    // A failed decode gives an empty vector. Without this check, failed decodes of input and
    // output would compare equal and the test would pass on nothing.
    ASSERT_FALSE(decoded.empty());
    const std::vector<std::uint8_t> toned = ExpectedTone(decoded, sample.map, sample.depth);
    for (const char *extension : {".png", ".tif"}) {
      const std::string out = directory.Path(std::string("tone") + extension);
      const ToolResult run = RunTool(Words({"tone", in, out}, kTone));
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(DecodeWithImageMagick(out, sample.map, sample.depth) == toned) << extension;
    }
    // ExpectedHue works on single bytes, so 16-bit samples stop after the tone.
    if (sample.depth != 8) continue;
    // The raw decode carries no dimensions; they are read from the tone.png that the loop above
    // has just written.
    RawPng probe;
    ASSERT_TRUE(ReadRawPng(directory.Path("tone.png"), &probe));
    const std::string out = directory.Path("hue.png");
    const ToolResult run = RunTool({"hue", in, out, "--hue", std::to_string(kHue), "--saturation",
                                    std::to_string(kSaturation)});
    ASSERT_EQ(run.status, 0) << run.err;
    // A grey input is compared as rgb, since turning the hue is expected on its value repeated in
    // three channels.
    const std::string outMap = std::string(sample.map) == "rgba" ? "rgba" : "rgb";
    EXPECT_TRUE(DecodeWithImageMagick(out, outMap, 8) ==
                ExpectedHue(decoded, sample.map, static_cast<std::uint16_t>(probe.width),
                            static_cast<std::uint16_t>(probe.height)));
  }
}

// One 8-bit and one 16-bit input written in every format: lossless ones hold
// the library's result exactly; JPEG holds what libjpeg makes of it at the
// same quality (Pillow encoding the expected pixels); 16 bits stay 16.
TEST_F(PhotoSamples, EveryOutputFormatHoldsTheResult) {
  ScratchDirectory directory;
  const std::string in = Sample("photo.png");
  const std::vector<std::uint8_t> toned =
      ExpectedTone(DecodeWithImageMagick(in, "rgb", 8), "rgb", 8);
  // The first word of each entry is the file name, the rest are extra options; an entry with a
  // name alone adds an empty range to the command.
  for (const std::vector<std::string> &output :
       {std::vector<std::string>{"out.png"},
        {"out.tif"},
        {"out.tiff"},
        {"out.webp", "--lossless"},
        {"out.WEBP", "--lossless", "--format", "webp"},
        {"stored.png", "--compression", "0", "--strip"},
        {"smallest.png", "--compression", "12", "--threads", "3", "--strip"},
        {"smallest.tif", "--compression", "12"}}) {
    const ToolResult run = RunTool(Words({"tone", in, directory.Path(output[0])},
                                         Words(kTone, {output.begin() + 1, output.end()})));
    ASSERT_EQ(run.status, 0) << output[0] << ": " << run.err;
    EXPECT_TRUE(DecodeWithImageMagick(directory.Path(output[0]), "rgb", 8) == toned) << output[0];
  }
  // The raw pixels take 40 * 30 * 3 = 3600 bytes. Both files were written with --strip, so
  // carried-over metadata cannot tip either comparison.
  EXPECT_GT(ReadFile(directory.Path("stored.png")).size(), toned.size());
  EXPECT_LT(ReadFile(directory.Path("smallest.png")).size(), toned.size());

  // The toned pixels as a PNG for Pillow to encode. The size must be that of photo.png, and the
  // colour type and depth stay at RawPng's defaults.
  RawPng expected;
  expected.width = 40;
  expected.height = 30;
  expected.rows = toned;
  ASSERT_TRUE(WriteRawPng(directory.Path("expected.png"), expected));
  bool encoded = false;
  // The 75 must match the --quality given to the tool below.
  RunSampleScript({"jpeg", directory.Path("expected.png"), directory.Path("ref.jpg"), "75"},
                  &encoded);
  ASSERT_TRUE(encoded);
  for (const char *name : {"out.jpg", "out.jpeg"}) {
    const ToolResult run =
        RunTool(Words({"tone", in, directory.Path(name), "--quality", "75"}, kTone));
    ASSERT_EQ(run.status, 0) << run.err;
    // Decoded pixels are compared, not file bytes, because the tool's JPEG also carries the
    // metadata of photo.png.
    EXPECT_TRUE(DecodeWithImageMagick(directory.Path(name), "rgb", 8) ==
                DecodeWithImageMagick(directory.Path("ref.jpg"), "rgb", 8))
        << name;
  }

  // Decoding at 16 bits keeps the low byte of each sample in the comparison, so an output cut down
  // to 8 bits would show.
  const std::string in16 = Sample("rgba16-tiles-deflate.tif");
  const std::vector<std::uint8_t> toned16 =
      ExpectedTone(DecodeWithImageMagick(in16, "rgba", 16), "rgba", 16);
  for (const char *name : {"out16.tif", "out16.png"}) {
    const ToolResult run = RunTool(Words({"tone", in16, directory.Path(name)}, kTone));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(DecodeWithImageMagick(directory.Path(name), "rgba", 16) == toned16) << name;
  }
}

// Standard input may be a pipe for every format (TIFF is copied aside to
// be read); standard output takes the input's format or --format's, but
// not TIFF, which needs a file to seek in.
TEST_F(PhotoSamples, PipesCarryEveryFormatButTiffOutput) {
  ScratchDirectory directory;
  const struct {
    const char *input;
    const char *format;  // for standard output; empty: the input's
    const char *extension;
  } cases[] = {
      {"photo.jpg", "", ".jpg"},
      {"rgb16-strips-lzw.tif", "png", ".png"},
      {"rgba-lossless.webp", "", ".webp"},
      {"grey-progressive.jpg", "tiff", ".tif"},
  };
  for (const auto &entry : cases) {
    SCOPED_TRACE(entry.input);
    // The same job written to a named file, whose extension picks the format, gives the bytes the
    // pipe must deliver. For the tiff case it also shows that the format itself works when the
    // output is a file.
    const std::string file = directory.Path(std::string("file") + entry.extension);
    ASSERT_EQ(RunTool(Words({"tone", Sample(entry.input), file}, kTone)).status, 0);
    std::string command = "cat " + ShellQuote(Sample(entry.input)) + " | " +
                          ShellQuote(CORVEL_TOOL_PATH) + " tone - -";
    // These words go to the shell unquoted, which suits plain options and numbers; one with a
    // blank or a special character would need ShellQuote.
    for (const std::string &word : kTone) command += " " + word;
    if (*entry.format != 0) command += std::string(" --format ") + entry.format;
    const std::string piped = directory.Path("piped");
    const std::string errors = directory.Path("errors");
    // The last cat makes the tool's standard output a real pipe rather than a file. The shell
    // returns that cat's status, so 0 says nothing about the tool, and the errors file has to tell
    // whether it failed.
    const int status = Shell(command + " 2>" + ShellQuote(errors) + " | cat >" + ShellQuote(piped));
    ASSERT_EQ(status, 0);
    if (std::string(entry.format) == "tiff") {
      EXPECT_NE(ReadFile(errors).find("TIFF needs a file it can seek in"), std::string::npos)
          << ReadFile(errors);
      // The refusal must come before the first byte is written.
      EXPECT_EQ(ReadFile(piped), "");
    } else {
      EXPECT_EQ(ReadFile(errors), "");
      EXPECT_TRUE(ReadFile(piped) == ReadFile(file));
    }
  }
}

struct MetadataCase {
  const char *source;
  const char *output;
  // Any option here is taken for --strip when the expected text is built.
  std::vector<std::string> options;
  // Just the first two lines; the test appends the metadata lines that the source and output call
  // for.
  const char *expected;  // what Pillow finds in the output (photo_samples.py meta)
};

// The sources have different orientations (6, 8 and, for the WebP, 3), so a value from the wrong
// place would show. The script's whole output is compared, line order included.
const char kJpegMetadata[] = "icc sRGB\norientation 6\ncamera Corvel Test Camera\nxmp\n";
const char kPngMetadata[] = "icc sRGB\norientation 8\ncamera Corvel Test Camera\nxmp\n";

// The profile, EXIF (orientation and all), XMP and text go along wherever
// the output format holds them; the pixels are not rotated (the other tests
// compare them unrotated); --strip drops everything.
TEST_F(PhotoSamples, MetadataGoesAlongWhereTheFormatHoldsIt) {
  // The escapes are UTF-8 bytes, so the text checks more than ASCII. A hex digit right after an
  // escape would be read as part of it; here blanks and a j follow.
  const std::string kPngText =
      "text Description=Caf\xc3\xa9 \xe2\x80\x93 d\xc3\xa9j\xc3\xa0 vu\ntext Title=A test photo\n";
  const MetadataCase cases[] = {
      {"photo.jpg", "out.jpg", {}, "format JPEG\nmode RGB\n"},
      {"photo.jpg", "out.png", {}, "format PNG\nmode RGB\n"},
      {"photo.jpg", "out.webp", {}, "format WEBP\nmode RGB\n"},
      {"photo.jpg", "out.tif", {}, "format TIFF\nmode RGB\n"},
      {"photo.png", "out.png", {}, "format PNG\nmode RGB\n"},
      {"photo.png", "out.jpg", {}, "format JPEG\nmode RGB\n"},
      {"photo.png", "out.tif", {}, "format TIFF\nmode RGB\n"},
      {"rgb-lossy.webp", "out.png", {}, "format PNG\nmode RGB\n"},
      {"photo.jpg", "stripped.png", {"--strip"}, "format PNG\nmode RGB\n"},
      {"photo.png", "stripped.jpg", {"--strip"}, "format JPEG\nmode RGB\n"},
  };
  for (const MetadataCase &entry : cases) {
    SCOPED_TRACE(std::string(entry.source) + " to " + entry.output);
    ScratchDirectory directory;
    const std::string out = directory.Path(entry.output);
    const ToolResult run =
        RunTool(Words({"hue", Sample(entry.source), out, "--hue", "15"}, entry.options));
    ASSERT_EQ(run.status, 0) << run.err;
    bool ok = false;
    const std::string found = RunSampleScript({"meta", out}, &ok);
    ASSERT_TRUE(ok);
    std::string expected = entry.expected;
    const std::string source = entry.source;
    const std::string output = entry.output;
    const bool strip = !entry.options.empty();
    const bool tiff = output.find(".tif") != std::string::npos;
    if (!strip && source == "photo.jpg") expected += kJpegMetadata;
    if (!strip && source == "photo.png") expected += kPngMetadata;
    // This sample is expected to yield no xmp line, unlike the two photos.
    if (!strip && source == "rgb-lossy.webp") {
      expected += "icc sRGB\norientation 3\ncamera Corvel Test Camera\n";
    }
    if (!strip && source == "photo.png" && output == "out.png") expected += kPngText;
    if (!strip && source == "photo.png" && tiff) expected += kPngText;
    // In a JPEG the texts are expected as comments with the keyword in front, and Title comes
    // before Description, the reverse of the PNG and TIFF order.
    if (!strip && source == "photo.png" && output == "out.jpg") {
      expected +=
          "comment Title: A test photo\n"
          "comment Description: Caf\xc3\xa9 \xe2\x80\x93 d\xc3\xa9j\xc3\xa0 vu\n";
    }
    EXPECT_EQ(found, expected);
  }
}

// Without --quality, JPEG and lossy WebP are written at 90: the same bytes
// as --quality 90 and not 75's, and ImageMagick reads the JPEG's 90 back.
TEST(PhotoFormats, TheDefaultQualityIsNinety) {
  // No Pillow samples are needed, so this is outside the fixture and the byte comparisons run
  // without the sample programs.
  ScratchDirectory directory;
  const std::string in = directory.Path("in.png");
  ASSERT_TRUE(WriteRawPng(in, MakePng(48, 32, PNG_COLOR_TYPE_RGB, 8, 7)));
  for (const char *extension : {".jpg", ".webp"}) {
    std::string bytes[3];
    // The empty entry means no --quality at all; its files are q.jpg and q.webp.
    const char *qualities[] = {"", "90", "75"};
    for (int i = 0; i < 3; ++i) {
      const std::string out = directory.Path(std::string("q") + qualities[i] + extension);
      std::vector<std::string> command = {"tone", in, out};
      if (*qualities[i] != '\0') command.insert(command.end(), {"--quality", qualities[i]});
      const ToolResult run = RunTool(command);
      ASSERT_EQ(run.status, 0) << run.err;
      bytes[i] = ReadFile(out);
    }
    EXPECT_TRUE(bytes[0] == bytes[1]) << extension;
    // Without this, a tool that ignored --quality altogether would pass the line above.
    EXPECT_FALSE(bytes[0] == bytes[2]) << extension;
  }
  // Skipping this late keeps the comparisons above in force: a failure there is still reported.
  if (Shell("identify -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs imagemagick";
  const std::string quality = directory.Path("quality.txt");
  ASSERT_EQ(Shell("identify -format %Q " + ShellQuote(directory.Path("q.jpg")) + " >" +
                  ShellQuote(quality)),
            0);
  EXPECT_EQ(ReadFile(quality), "90");
}

}  // namespace
}  // namespace corvel::testing
