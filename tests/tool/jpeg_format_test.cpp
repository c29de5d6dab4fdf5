// JPEG through the tool, with files made by cjpeg, ImageMagick, exiftool
// and Pillow and read back by them: every layout libjpeg decodes, the
// sampling and resolution kept, damage refused, metadata byte for byte, and
// whole-image decodes held to the memory budget.
#include <gtest/gtest.h>

#include <corvel.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "photo_tools.h"
#include "reference.h"
#include "tool_runner.h"

namespace corvel::testing {
namespace {

bool HaveJpegTools() {
  static const bool have =
      HaveSampleMakers() &&
      Shell(
          "{ command -v cjpeg && command -v wrjpgcom && command -v exiftool; } >/dev/null 2>&1") ==
          0;
  return have;
}

#define CORVEL_SKIP_WITHOUT_JPEG_TOOLS() \
  if (!HaveJpegTools()) GTEST_SKIP() << "needs libjpeg-turbo-progs, exiftool, imagemagick"

// A shell command's standard output; *ok false when it fails.
std::string Output(const std::string &command, bool *ok = nullptr) {
  std::FILE *pipe = popen(command.c_str(), "r");
  std::string out;
  if (pipe == nullptr) {
    if (ok != nullptr) *ok = false;
    return out;
  }
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  if (ok != nullptr) *ok = status == 0;
  return out;
}

std::string Q(const std::string &path) { return ShellQuote(path); }

// The chroma sampling as ImageMagick reports it ("2x2,1x1,1x1"; "1x1" grey).
std::string Sampling(const std::string &path) {
  return Output("identify -format '%[jpeg:sampling-factor]' " + Q(path));
}

// One tag's value as exiftool prints it, or its bytes with binary.
std::string ExifTool(const std::string &path, const std::string &tag, bool binary = false) {
  return Output("exiftool -s -s -s " + std::string(binary ? "-b " : "") + "-" + tag + " " +
                Q(path) + " 2>/dev/null");
}

// The COM markers' bytes before the first scan, in file order.
std::vector<std::string> Comments(const std::string &path) {
  const std::string file = ReadFile(path);
  std::vector<std::string> comments;
  for (std::size_t at = 2; at + 4 <= file.size() && static_cast<unsigned char>(file[at]) == 0xFF;) {
    const unsigned char marker = static_cast<unsigned char>(file[at + 1]);
    const std::size_t length =
        static_cast<unsigned char>(file[at + 2]) << 8 | static_cast<unsigned char>(file[at + 3]);
    if (marker == 0xDA) break;
    if (marker == 0xFE) comments.push_back(file.substr(at + 4, length - 2));
    at += 2 + length;
  }
  return comments;
}

double Psnr(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

const std::vector<std::string> kTone = {"--gamma", "1.4", "--contrast", "8"};

EnhanceSetting ToneSetting() {
  EnhanceSetting setting = NeutralSetting();
  setting.Gamma = 14;
  setting.Contrast = 8;
  return setting;
}

std::vector<std::string> Words(std::vector<std::string> words,
                               const std::vector<std::string> &more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// Source pictures made by ImageMagick, in a scratch directory of the test.
class JpegFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVEL_SKIP_WITHOUT_JPEG_TOOLS();
    ASSERT_EQ(
        Shell("convert -seed 7 -size 96x64 plasma:fractal -depth 8 " + Q(Path("photo.ppm")) +
              " && convert " + Q(Path("photo.ppm")) + " -colorspace gray " + Q(Path("photo.pgm"))),
        0);
    // Saturated shapes on white: chroma subsampling shows on their edges.
    ASSERT_EQ(Shell("convert -size 96x64 xc:white -fill red -draw 'rectangle 5,5 40,30' "
                    "-fill blue -draw 'circle 65,40 65,58' -fill '#00a000' "
                    "-draw 'line 0,63 95,0' -depth 8 " +
                    Q(Path("graphic.ppm"))),
              0);
  }
  std::string Path(const std::string &name) const { return directory_.Path(name); }
  // cjpeg's JPEG of a source picture.
  std::string Cjpeg(const std::string &source, const std::string &flags, const std::string &name) {
    const std::string path = Path(name);
    EXPECT_EQ(Shell("cjpeg " + flags + " -outfile " + Q(path) + " " + Q(Path(source))), 0) << flags;
    return path;
  }
  // An RGB profile of over 64 KiB, so that it takes three APP2 markers:
  // sRGB's, its size field raised over zero padding after its tags.
  std::string BigProfile() {
    std::string profile = ReadFile("/usr/share/color/icc/sRGB.icc");
    profile.resize(150000, '\0');
    for (int i = 0; i < 4; ++i) profile[i] = static_cast<char>(profile.size() >> (24 - 8 * i));
    const std::string path = Path("big.icc");
    WriteFile(path, profile);
    return path;
  }

  ScratchDirectory directory_;
};

// A JPEG cut inside its last scan's entropy-coded data, with an EOI marker
// after the cut unless bare.
std::string CutInScan(const std::string &jpeg, bool withEoi) {
  const std::size_t sos = jpeg.rfind("\xFF\xDA");
  if (sos == std::string::npos) return "";
  const std::size_t data =
      sos + 2 +
      (static_cast<unsigned char>(jpeg[sos + 2]) << 8 | static_cast<unsigned char>(jpeg[sos + 3]));
  std::string cut = jpeg.substr(0, data + (jpeg.size() - 2 - data) / 2);
  if (cut.back() == '\xFF') cut.pop_back();
  return withEoi ? cut + "\xFF\xD9" : cut;
}

// Missing entropy-coded data is an error, whether the file ends or a marker
// (an EOI appended after the cut) stops a scan: nothing is written. Stray
// bytes between header markers leave the pixels whole: one warning.
// (libjpeg's arithmetic decoder cannot tell a scan cut before a marker from
// one whose encoder dropped its final zero bytes, as arithmetic coding
// allows, so only its bare cut is here.)
TEST_F(JpegFormat, LostDataIsDamageAndNothingIsWritten) {
  const struct {
    const char *name;
    const char *flags;
    bool eoi;
  } cuts[] = {
      {"baseline-eoi.jpg", "-quality 90", true},
      {"progressive-eoi.jpg", "-progressive", true},
      {"arithmetic-bare.jpg", "-arithmetic", false},
      {"restarts-eoi.jpg", "-restart 1", true},
      {"baseline-bare.jpg", "-quality 90", false},
      {"progressive-bare.jpg", "-progressive", false},
  };
  for (const auto &cut : cuts) {
    SCOPED_TRACE(cut.name);
    const std::string whole = ReadFile(Cjpeg("photo.ppm", cut.flags, "whole.jpg"));
    const std::string damaged = CutInScan(whole, cut.eoi);
    ASSERT_FALSE(damaged.empty());
    WriteFile(Path(cut.name), damaged);
    for (const char *out : {"out.png", "out.jpg"}) {
      const ToolResult run = RunTool({"tone", Path(cut.name), Path(out), "--gamma", "1.2"});
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("': damaged JPEG: "), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
    std::vector<std::string> left = {cut.name, "graphic.ppm", "photo.pgm", "photo.ppm",
                                     "whole.jpg"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(directory_.Entries(), left);
    std::remove(Path(cut.name).c_str());
  }
  // Bytes between the scan and EOI that the decoder did not use (beyond
  // what it reads ahead) mean it and the encoder disagree: damage too.
  const std::string whole = ReadFile(Cjpeg("photo.ppm", "-quality 90", "whole.jpg"));
  std::string junk;
  for (int i = 0; i < 16; ++i) junk += "junk";
  WriteFile(Path("junk-after-scan.jpg"), whole.substr(0, whole.size() - 2) + junk + "\xFF\xD9");
  const ToolResult after = RunTool({"tone", Path("junk-after-scan.jpg"), Path("out.png")});
  EXPECT_EQ(after.status, 1);
  EXPECT_NE(after.err.find("damaged JPEG: Corrupt JPEG data: "), std::string::npos) << after.err;
  EXPECT_NE(after.err.find(" extraneous bytes before marker 0xd9"), std::string::npos) << after.err;

  const std::size_t dqt = whole.find("\xFF\xDB");
  ASSERT_NE(dqt, std::string::npos);
  WriteFile(Path("junk-in-header.jpg"), whole.substr(0, dqt) + "junk" + whole.substr(dqt));
  const ToolResult note = RunTool({"tone", Path("junk-in-header.jpg"), Path("out.png")});
  EXPECT_EQ(note.status, 0) << note.err;
  EXPECT_NE(note.err.find("warning: "), std::string::npos);
  EXPECT_NE(note.err.find("4 extraneous bytes before marker 0xdb"), std::string::npos) << note.err;
  EXPECT_EQ(note.err.find('\n'), note.err.size() - 1) << note.err;
  ASSERT_EQ(RunTool({"tone", Path("whole.jpg"), Path("whole.png")}).status, 0);
  EXPECT_TRUE(DecodeWithImageMagick(Path("out.png"), "rgb", 8) ==
              DecodeWithImageMagick(Path("whole.png"), "rgb", 8));
}

struct LayoutCase {
  const char *name;
  const char *flags;     // cjpeg's
  const char *sampling;  // as ImageMagick reports it, in and out
};

const LayoutCase kLayouts[] = {
    {"rgb444", "-sample 1x1", "1x1,1x1,1x1"},
    {"rgb422", "-sample 2x1", "2x1,1x1,1x1"},
    {"rgb420", "-sample 2x2", "2x2,1x1,1x1"},
    {"rgb440", "-sample 1x2", "1x2,1x1,1x1"},
    {"progressive420", "-progressive -sample 2x2", "2x2,1x1,1x1"},
    {"restarts422", "-restart 1 -sample 2x1", "2x1,1x1,1x1"},
    {"arithmetic420", "-arithmetic", "2x2,1x1,1x1"},
    {"arithmetic-progressive444", "-arithmetic -progressive -sample 1x1", "1x1,1x1,1x1"},
    {"grey", "-grayscale", "1x1"},
    {"grey-progressive", "-grayscale -progressive -restart 2", "1x1"},
};

// Every layout libjpeg decodes, carrying every kind of metadata JPEG holds:
// toned into PNG it is the library's result on ImageMagick's decode; into
// JPEG it is what cjpeg makes of that result at the same sampling and
// quality, and exiftool finds the profile (three APP2 markers), EXIF, XMP,
// comment and density unchanged.
TEST_F(JpegFormat, EveryLayoutKeepsItsPixelsSamplingAndMetadata) {
  const std::string big = BigProfile();
  const std::string comment = "caf\xc3\xa9: a comment \x01 with: colons";
  WriteFile(Path("comment.txt"), comment);
  for (const LayoutCase &layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const bool grey = std::string(layout.sampling) == "1x1";
    const std::string map = grey ? "gray" : "rgb";
    const std::string in =
        Cjpeg(grey ? "photo.pgm" : "photo.ppm", layout.flags + std::string(" -quality 85"),
              std::string(layout.name) + ".jpg");
    const std::string profile = grey ? "/usr/share/color/icc/Gray.icc" : big;
    ASSERT_EQ(Shell("wrjpgcom -cfile " + Q(Path("comment.txt")) + " " + Q(in) + " >" +
                    Q(in + ".com") + " && mv " + Q(in + ".com") + " " + Q(in) +
                    " && exiftool -q -overwrite_original '-ICC_Profile<=" + profile +
                    "' -EXIF:Make=Corvel -EXIF:Orientation=6 -n -XMP-dc:Title=corvel-test "
                    "-JFIF:XResolution=300 -JFIF:YResolution=300 -JFIF:ResolutionUnit=1 " +
                    Q(in)),
              0);
    ASSERT_EQ(Sampling(in), layout.sampling);
    ASSERT_EQ(ExifTool(in, "ICC_Profile", true), ReadFile(profile));

    const std::vector<std::uint8_t> decoded = DecodeWithImageMagick(in, map, 8);
    ASSERT_FALSE(decoded.empty());
    const std::vector<std::uint16_t> table = LibraryTable(ToneSetting(), 256, 256);
    std::vector<std::uint8_t> toned = decoded;
    for (std::uint8_t &v : toned) v = static_cast<std::uint8_t>(table.at(v));
    ToolResult run = RunTool(Words({"tone", in, Path("out.png")}, kTone));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(DecodeWithImageMagick(Path("out.png"), map, 8) == toned);

    const std::string out = Path(std::string(layout.name) + "-out.jpg");
    run = RunTool(Words({"tone", in, out}, kTone));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Sampling(out), layout.sampling);
    const std::string sample =
        grey ? "" : std::string(" -sample ") + std::string(layout.sampling).substr(0, 3);
    ASSERT_EQ(Shell("convert " + Q(Path("out.png")) + " " + Q(Path(grey ? "ref.pgm" : "ref.ppm"))),
              0);
    const std::string ref = Cjpeg(grey ? "ref.pgm" : "ref.ppm",
                                  "-quality 90" + sample + (grey ? " -grayscale" : ""), "ref.jpg");
    EXPECT_TRUE(DecodeWithImageMagick(out, map, 8) == DecodeWithImageMagick(ref, map, 8));
    EXPECT_EQ(ExifTool(out, "ColorComponents"), grey ? "1\n" : "3\n");
    EXPECT_TRUE(ExifTool(out, "ICC_Profile", true) == ReadFile(profile));
    EXPECT_TRUE(ExifTool(out, "EXIF", true) == ExifTool(in, "EXIF", true));
    EXPECT_EQ(ExifTool(out, "EXIF:Make"), "Corvel\n");
    EXPECT_EQ(ExifTool(out, "XMP-dc:Title"), "corvel-test\n");
    EXPECT_EQ(Comments(out), std::vector<std::string>{comment});
    EXPECT_EQ(ExifTool(out, "JFIF:XResolution") + ExifTool(out, "JFIF:YResolution") +
                  ExifTool(out, "JFIF:ResolutionUnit"),
              "300\n300\ninches\n");
  }
}

// What JPEG cannot hold is refused on one line, nothing written: CMYK
// input, and alpha (grey or RGB) or 16 bits for output.
TEST_F(JpegFormat, LayoutsJpegCannotHoldAreRefused) {
  ASSERT_EQ(Shell("convert " + Q(Path("photo.ppm")) + " -colorspace cmyk " + Q(Path("cmyk.jpg")) +
                  " && convert " + Q(Path("photo.pgm")) + " -alpha set -define png:color-type=4 " +
                  Q(Path("grey-alpha.png")) + " && convert " + Q(Path("photo.ppm")) +
                  " -alpha set " + Q(Path("rgba.png")) + " && convert " + Q(Path("photo.ppm")) +
                  " -depth 16 PNG48:" + Q(Path("rgb16.png"))),
            0);
  ASSERT_EQ(Output("identify -format '%[channels] %z ' " + Q(Path("grey-alpha.png")) + " " +
                   Q(Path("rgb16.png"))),
            "graya 8 srgb 16 ");
  const struct {
    const char *input;
    const char *output;
    const char *message;
  } cases[] = {
      {"cmyk.jpg", "out.png", "': CMYK JPEG images are not supported\n"},
      {"grey-alpha.png", "out.jpg", "JPEG has no alpha channel"},
      {"rgba.png", "out.jpg", "JPEG has no alpha channel"},
      {"rgb16.png", "out.jpg", "JPEG holds 8-bit samples only"},
  };
  for (const auto &entry : cases) {
    SCOPED_TRACE(entry.input);
    const ToolResult run = RunTool({"tone", Path(entry.input), Path(entry.output)});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("corvel: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(entry.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_FALSE(std::ifstream(Path(entry.output)).good());
  }
}

// A JPEG output keeps a JPEG input's sampling unless --sampling names one;
// other inputs get 4:2:0. At --quality 100 a 4:4:4 graphic stays close to
// its input only when 4:4:4 is kept.
TEST_F(JpegFormat, SamplingIsTheInputsUnlessNamed) {
  ASSERT_EQ(Shell("convert " + Q(Path("graphic.ppm")) + " " + Q(Path("graphic.png"))), 0);
  Cjpeg("graphic.ppm", "-quality 100 -sample 1x1", "graphic444.jpg");
  Cjpeg("graphic.ppm", "-quality 100 -sample 2x1", "graphic422.jpg");
  Cjpeg("graphic.ppm", "-quality 100 -sample 2x2", "graphic420.jpg");
  Cjpeg("photo.pgm", "-grayscale", "grey.jpg");
  const struct {
    const char *input;
    std::vector<std::string> options;
    const char *sampling;
    double minPsnr;  // against the input as ImageMagick decodes it
    double maxPsnr;
  } cases[] = {
      {"graphic444.jpg", {}, "1x1,1x1,1x1", 45, 99},
      {"graphic444.jpg", {"--sampling", "444"}, "1x1,1x1,1x1", 45, 99},
      {"graphic444.jpg", {"--sampling", "420"}, "2x2,1x1,1x1", 0, 35},
      {"graphic422.jpg", {}, "2x1,1x1,1x1", 0, 99},
      {"graphic422.jpg", {"--sampling", "444"}, "1x1,1x1,1x1", 0, 99},
      {"graphic420.jpg", {}, "2x2,1x1,1x1", 0, 99},
      {"graphic420.jpg", {"--sampling", "422"}, "2x1,1x1,1x1", 0, 99},
      {"graphic.png", {}, "2x2,1x1,1x1", 0, 35},
      {"graphic.png", {"--sampling", "444"}, "1x1,1x1,1x1", 45, 99},
      {"graphic.png", {"--sampling", "422"}, "2x1,1x1,1x1", 0, 99},
      {"grey.jpg", {"--sampling", "420"}, "1x1", 0, 99},
  };
  for (const auto &entry : cases) {
    const std::string in = Path(entry.input);
    const std::string out = Path("out.jpg");
    SCOPED_TRACE(std::string(entry.input) + (entry.options.empty() ? "" : " " + entry.options[1]));
    const ToolResult run = RunTool(Words({"tone", in, out, "--quality", "100"}, entry.options));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Sampling(out), entry.sampling);
    const std::string map = std::string(entry.input) == "grey.jpg" ? "gray" : "rgb";
    const double psnr = Psnr(DecodeWithImageMagick(in, map, 8), DecodeWithImageMagick(out, map, 8));
    EXPECT_GE(psnr, entry.minPsnr);
    EXPECT_LE(psnr, entry.maxPsnr);
  }
  const ToolResult hue = RunTool({"hue", Path("grey.jpg"), Path("hue.jpg"), "--hue", "10"});
  ASSERT_EQ(hue.status, 0) << hue.err;
  EXPECT_EQ(Sampling(Path("hue.jpg")), "2x2,1x1,1x1");
  const ToolResult bad = RunTool({"tone", Path("grey.jpg"), Path("out.jpg"), "--sampling", "411"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--sampling: '411' is not 444, 422 or 420"), std::string::npos) << bad.err;
}

// JFIF density survives JPEG to JPEG, through PNG and back, and from PNG, as
// exiftool and ImageMagick read it; an EXIF resolution without JFIF density
// stays in the EXIF, untouched.
TEST_F(JpegFormat, ResolutionSurvivesEveryTrip) {
  ASSERT_EQ(
      Shell("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + Path("photo.ppm") +
            "'); im.save('" + Path("dpi.jpg") + "', dpi=(300, 300)); im.save('" + Path("dpi.png") +
            "', dpi=(300, 300)); im.save('" + Path("cm.jpg") + "')\""),
      0);
  ASSERT_EQ(Shell("exiftool -q -overwrite_original -JFIF:XResolution=118 -JFIF:YResolution=59 "
                  "-JFIF:ResolutionUnit=cm " +
                  Q(Path("cm.jpg"))),
            0);
  const struct {
    std::vector<std::string> chain;  // each file toned into the next
    const char *expected;            // exiftool's JFIF X, Y and unit of the last
  } trips[] = {
      {{"dpi.jpg", "a.jpg"}, "300 300 inches"},
      {{"dpi.jpg", "b.png", "b.jpg"}, "300 300 inches"},
      {{"dpi.png", "c.jpg"}, "300 300 inches"},
      {{"cm.jpg", "d.jpg"}, "118 59 cm"},
      {{"cm.jpg", "e.png", "e.jpg"}, "118 59 cm"},
  };
  for (const auto &trip : trips) {
    SCOPED_TRACE(trip.chain.back());
    for (std::size_t i = 0; i + 1 < trip.chain.size(); ++i) {
      const ToolResult run = RunTool({"tone", Path(trip.chain[i]), Path(trip.chain[i + 1])});
      ASSERT_EQ(run.status, 0) << run.err;
    }
    const std::string out = Path(trip.chain.back());
    EXPECT_EQ(Output("exiftool -s -s -s -JFIF:XResolution -JFIF:YResolution "
                     "-JFIF:ResolutionUnit " +
                     Q(out) + " | tr '\\n' ' '"),
              std::string(trip.expected) + " ");
  }
  EXPECT_EQ(Output("identify -format '%x %y %U' " + Q(Path("c.jpg"))), "300 300 PixelsPerInch");

  ASSERT_EQ(Shell("cp " + Q(Path("cm.jpg")) + " " + Q(Path("exif.jpg")) +
                  " && exiftool -q -overwrite_original -JFIF:all= -EXIF:XResolution=240 "
                  "-EXIF:YResolution=240 -EXIF:ResolutionUnit=inches " +
                  Q(Path("exif.jpg"))),
            0);
  ASSERT_EQ(ExifTool(Path("exif.jpg"), "JFIF:XResolution"), "");
  const ToolResult run = RunTool({"tone", Path("exif.jpg"), Path("exif-out.jpg")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(ExifTool(Path("exif-out.jpg"), "EXIF", true) ==
              ExifTool(Path("exif.jpg"), "EXIF", true));
  EXPECT_EQ(ExifTool(Path("exif-out.jpg"), "EXIF:XResolution"), "240\n");
}

// Runs the tool; its peak memory (max RSS) in KiB goes to *kib.
ToolResult RunMeasured(const std::vector<std::string> &arguments, long *kib) {
  const ToolResult run = RunToolMeasured(arguments);
  *kib = run.maxRssKib;
  return run;
}

constexpr long kBudgetKib = 512 << 10;  // --max-memory's default

// A 1 KB progressive JPEG whose frame claims 16000 x 16000 needs 734 MiB of
// coefficients: refused before they are allocated, alone and six at once,
// with the peak memory far under the budget. A real progressive photo
// whose coefficients (25 MiB at 2048 x 2048, 4:4:4) exceed --max-memory is
// refused, and decodes within the default; a baseline one streams under
// any budget.
TEST_F(JpegFormat, WholeImageDecodesStayWithinTheBudget) {
  std::string bomb = ReadFile(Cjpeg("photo.ppm", "-progressive -quality 50", "small.jpg"));
  const std::size_t sof = bomb.find("\xFF\xC2");
  ASSERT_NE(sof, std::string::npos);
  for (const std::size_t at : {sof + 5, sof + 7}) {
    bomb[at] = static_cast<char>(16000 >> 8);
    bomb[at + 1] = static_cast<char>(16000 & 0xFF);
  }
  ASSERT_LT(bomb.size(), 2500u);
  ASSERT_EQ(Shell("mkdir " + Q(Path("bombs")) + " " + Q(Path("out"))), 0);
  for (int i = 0; i < 6; ++i) WriteFile(Path("bombs/b" + std::to_string(i) + ".jpg"), bomb);
  long kib = 0;
  ToolResult run = RunMeasured({"tone", Path("bombs/b0.jpg"), Path("out/b0.png")}, &kib);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("needs 734 MiB of memory at once"), std::string::npos) << run.err;
  EXPECT_GT(kib, 0);
  EXPECT_LT(kib, kBudgetKib / 4);
  std::vector<std::string> batch = {"tone", "-o", Path("out")};
  for (int i = 0; i < 6; ++i) batch.push_back(Path("bombs/b" + std::to_string(i) + ".jpg"));
  run = RunMeasured(batch, &kib);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("6 of 6 files failed"), std::string::npos) << run.err;
  EXPECT_GT(kib, 0);
  EXPECT_LT(kib, kBudgetKib / 4);
  EXPECT_EQ(Output("ls " + Q(Path("out"))), "");

  ASSERT_EQ(Shell("convert -seed 3 -size 2048x2048 plasma:fractal -depth 8 " + Q(Path("big.ppm"))),
            0);
  const std::string progressive = Cjpeg("big.ppm", "-progressive -sample 1x1", "progressive.jpg");
  const std::string baseline = Cjpeg("big.ppm", "-sample 1x1", "baseline.jpg");
  run = RunTool({"tone", progressive, Path("refused.jpg"), "--max-memory", "24"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("needs 25 MiB of memory at once"), std::string::npos) << run.err;
  run = RunTool({"tone", baseline, Path("baseline-out.jpg"), "--max-memory", "16"});
  EXPECT_EQ(run.status, 0) << run.err;
  run = RunMeasured({"tone", progressive, Path("progressive-out.png")}, &kib);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_LT(kib, kBudgetKib);
  const std::vector<std::uint16_t> table = LibraryTable(NeutralSetting(), 256, 256);
  std::vector<std::uint8_t> expected = DecodeWithImageMagick(progressive, "rgb", 8);
  for (std::uint8_t &v : expected) v = static_cast<std::uint8_t>(table.at(v));
  EXPECT_TRUE(DecodeWithImageMagick(Path("progressive-out.png"), "rgb", 8) == expected);
}

// The profile goes along when it describes the output's samples, byte for
// byte; a grey one on RGB output and an RGB one on grey output are left out
// with one warning.
TEST_F(JpegFormat, ProfilesGoAlongOnlyWhenTheyFit) {
  const std::string rgbProfile = BigProfile();
  const std::string greyProfile = "/usr/share/color/icc/Gray.icc";
  Cjpeg("photo.ppm", "", "rgb.jpg");
  Cjpeg("photo.pgm", "-grayscale", "grey.jpg");
  const struct {
    const char *input;
    const char *profile;  // put into the input by exiftool
    std::vector<std::string> command;
    bool kept;
  } cases[] = {
      {"rgb.jpg", "rgb", {"tone"}, true},
      {"grey.jpg", "grey", {"tone"}, true},
      {"rgb.jpg", "grey", {"tone"}, false},
      {"grey.jpg", "rgb", {"tone"}, false},
      {"grey.jpg", "grey", {"hue", "--hue", "5"}, false},  // grey made RGB
      {"rgb.jpg", "rgb", {"hue", "--hue", "5"}, true},
  };
  for (const auto &entry : cases) {
    SCOPED_TRACE(std::string(entry.input) + " " + entry.profile + " " + entry.command[0]);
    const std::string profile = std::string(entry.profile) == "rgb" ? rgbProfile : greyProfile;
    const std::string in = Path("with-profile.jpg");
    ASSERT_EQ(Shell("exiftool -q -o " + Q(in) + " '-ICC_Profile<=" + profile + "' " +
                    Q(Path(entry.input))),
              0);
    ASSERT_TRUE(ExifTool(in, "ICC_Profile", true) == ReadFile(profile));
    const std::string out = Path("out.jpg");
    const ToolResult run = RunTool(
        Words({entry.command[0], in, out}, {entry.command.begin() + 1, entry.command.end()}));
    std::remove(in.c_str());
    ASSERT_EQ(run.status, 0) << run.err;
    if (entry.kept) {
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(ExifTool(out, "ICC_Profile", true) == ReadFile(profile));
      EXPECT_TRUE(Output("convert " + Q(out) + " icc:-") == ReadFile(profile));
    } else {
      EXPECT_NE(run.err.find("warning: "), std::string::npos);
      EXPECT_NE(run.err.find("the colour profile describes"), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
      EXPECT_EQ(ExifTool(out, "ICC_Profile", true), "");
    }
  }
}

// A comment is a comment: every COM marker survives JPEG to JPEG byte for
// byte, twice over and in order, and a PNG's "Comment" text becomes a COM
// of that text alone, other keys "Key: text".
TEST_F(JpegFormat, CommentsSurviveByteForByte) {
  const std::vector<std::string> comments = {"Comment: not a key", "caf\xc3\xa9 \x01\x7f\xff end",
                                             "second"};
  std::string in = Cjpeg("photo.ppm", "", "in.jpg");
  for (std::size_t i = 0; i < comments.size(); ++i) {
    WriteFile(Path("c.txt"), comments[i]);
    ASSERT_EQ(Shell("wrjpgcom -cfile " + Q(Path("c.txt")) + " " + Q(in) + " >" +
                    Q(Path("c" + std::to_string(i) + ".jpg"))),
              0);
    in = Path("c" + std::to_string(i) + ".jpg");
  }
  ASSERT_EQ(Comments(in), comments);
  ASSERT_EQ(RunTool({"tone", in, Path("once.jpg"), "--gamma", "1.1"}).status, 0);
  ASSERT_EQ(RunTool({"hue", Path("once.jpg"), Path("twice.jpg"), "--hue", "4"}).status, 0);
  EXPECT_EQ(Comments(Path("once.jpg")), comments);
  EXPECT_EQ(Comments(Path("twice.jpg")), comments);

  ASSERT_EQ(Shell("/usr/bin/python3 -c \"from PIL import Image, PngImagePlugin; "
                  "info = PngImagePlugin.PngInfo(); info.add_text('Comment', 'plain words: here'); "
                  "info.add_text('Title', 'A title'); Image.open('" +
                  Path("photo.ppm") + "').save('" + Path("text.png") + "', pnginfo=info)\""),
            0);
  ASSERT_EQ(RunTool({"tone", Path("text.png"), Path("text.jpg")}).status, 0);
  EXPECT_EQ(Comments(Path("text.jpg")),
            (std::vector<std::string>{"plain words: here", "Title: A title"}));
}

}  // namespace
}  // namespace corvel::testing
