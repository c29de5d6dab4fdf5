// WebP as libwebp's own tools see it (cwebp, dwebp, webpmux) and exiftool:
// every layout the writer takes, lossy and lossless, with its metadata; a
// lossless input kept lossless; profiles that do not fit RGB dropped with a
// warning; whole pictures refused before their memory is taken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "photo_tools.h"
#include "png_files.h"
#include "tool_runner.h"

namespace corvel::testing {
namespace {

const char kIccDirectory[] = "/usr/share/color/icc/";  // Debian's icc-profiles-free

bool HaveWebpTools() {
  static const bool have = Shell(
                               "{ command -v cwebp && command -v dwebp && command -v webpmux && "
                               "command -v exiftool; } >/dev/null 2>&1") == 0;
  return have;
}

#define CORVEL_SKIP_WITHOUT_WEBP_TOOLS() \
  if (!HaveWebpTools()) GTEST_SKIP() << "needs webp and libimage-exiftool-perl"

std::string Q(const std::string &text) { return ShellQuote(text); }

struct RiffChunk {
  std::string fourcc;
  std::string bytes;
};

// The chunks of a WebP file in order, read by hand from the RIFF container;
// empty when it is not one.
std::vector<RiffChunk> Chunks(const std::string &path) {
  const std::string file = ReadFile(path);
  std::vector<RiffChunk> chunks;
  if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WEBP") != 0) {
    return chunks;
  }
  for (std::size_t at = 12; at + 8 <= file.size();) {
    std::size_t size = 0;
    for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<std::uint8_t>(file[at + 4 + i]);
    if (size > file.size() - at - 8) return {};
    chunks.push_back({file.substr(at, 4), file.substr(at + 8, size)});
    at += 8 + size + (size & 1);
  }
  return chunks;
}

std::string Fourccs(const std::vector<RiffChunk> &chunks) {
  std::string names;
  for (const RiffChunk &chunk : chunks) names += (names.empty() ? "" : ",") + chunk.fourcc;
  return names;
}

// The chunks that hold the picture (ALPH, VP8, VP8L), without the container.
std::string PictureChunks(const std::string &path) {
  std::string bytes;
  for (const RiffChunk &chunk : Chunks(path)) {
    if (chunk.fourcc == "ALPH" || chunk.fourcc == "VP8 " || chunk.fourcc == "VP8L") {
      bytes += chunk.fourcc + chunk.bytes;
    }
  }
  return bytes;
}

// The pixels as dwebp decodes them: RGBA, whatever the file holds.
std::vector<std::uint8_t> DecodeWithDwebp(const std::string &path, std::uint32_t *width,
                                          std::uint32_t *height) {
  const std::string pam = path + ".pam";
  if (Shell("dwebp -quiet " + Q(path) + " -pam -o " + Q(pam)) != 0) return {};
  const std::string file = ReadFile(pam);
  std::remove(pam.c_str());
  const std::size_t end = file.find("ENDHDR\n");
  if (end == std::string::npos) return {};
  unsigned w = 0;
  unsigned h = 0;
  if (std::sscanf(file.c_str(), "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\n", &w, &h) != 2) return {};
  *width = w;
  *height = h;
  return std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(end + 7), file.end());
}

// A PNG's samples as RGBA: grey repeated, opaque without alpha.
std::vector<std::uint8_t> AsRgba(const RawPng &image) {
  const int channels = image.Channels();
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        rgba.push_back(static_cast<std::uint8_t>(image.Sample(x, y, channels >= 3 ? c : 0)));
      }
      const bool alpha = channels == 2 || channels == 4;
      rgba.push_back(alpha ? static_cast<std::uint8_t>(image.Sample(x, y, channels - 1)) : 255);
    }
  }
  return rgba;
}

std::vector<std::uint8_t> AlphaOf(const std::vector<std::uint8_t> &rgba) {
  std::vector<std::uint8_t> alpha;
  for (std::size_t i = 3; i < rgba.size(); i += 4) alpha.push_back(rgba[i]);
  return alpha;
}

// Random samples, and with alpha a band of fully transparent pixels whose
// colour is still there to lose.
RawPng Picture(std::uint32_t width, std::uint32_t height, int colourType, std::uint32_t seed) {
  RawPng image = MakePng(width, height, colourType, 8, seed);
  const int channels = image.Channels();
  if (channels == 2 || channels == 4) {
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width / 3; ++x) image.SetSample(x, y, channels - 1, 0);
    }
  }
  return image;
}

// What webpmux finds of one kind of metadata (icc, exif, xmp); "" for none.
std::string WebpmuxGet(const std::string &path, const std::string &kind) {
  const std::string out = path + "." + kind;
  if (Shell("webpmux -get " + kind + " " + Q(path) + " -o " + Q(out) + " >/dev/null 2>&1") != 0) {
    return "";
  }
  const std::string bytes = ReadFile(out);
  std::remove(out.c_str());
  return bytes;
}

// What exiftool reads of one tag as binary (ICC_Profile, EXIF, XMP).
std::string ExiftoolGet(const std::string &path, const std::string &tag) {
  const std::string out = path + "." + tag;
  Shell("exiftool -q -b -" + tag + " " + Q(path) + " > " + Q(out));
  const std::string bytes = ReadFile(out);
  std::remove(out.c_str());
  return bytes;
}

int ErrorLines(const std::string &text) {
  int lines = 0;
  for (const char c : text) lines += c == '\n';
  return lines;
}

struct LayoutCase {
  const char *name;
  int colourType;
  bool lossless;
};

// Every layout the writer takes, with a profile, EXIF and XMP: the picture
// chunks are cwebp's for the same PNG and settings (quality 90; lossless
// keeping the colour under transparent pixels); dwebp gives back the pixels
// exactly (lossless) or the alpha exactly (lossy); webpmux and exiftool find
// the metadata byte for byte; a grey profile, unfit for WebP's RGB, is
// dropped with one warning.
TEST(WebpFormat, EveryLayoutLossyAndLosslessWithItsMetadata) {
  CORVEL_SKIP_WITHOUT_WEBP_TOOLS();
  const LayoutCase cases[] = {
      {"grey", PNG_COLOR_TYPE_GRAY, false},
      {"grey", PNG_COLOR_TYPE_GRAY, true},
      {"grey+alpha", PNG_COLOR_TYPE_GRAY_ALPHA, false},
      {"grey+alpha", PNG_COLOR_TYPE_GRAY_ALPHA, true},
      {"RGB", PNG_COLOR_TYPE_RGB, false},
      {"RGB", PNG_COLOR_TYPE_RGB, true},
      {"RGBA", PNG_COLOR_TYPE_RGBA, false},
      {"RGBA", PNG_COLOR_TYPE_RGBA, true},
  };
  for (const LayoutCase &entry : cases) {
    SCOPED_TRACE(std::string(entry.name) + (entry.lossless ? " lossless" : " lossy"));
    ScratchDirectory directory;
    const RawPng image = Picture(37, 23, entry.colourType, 11);
    const bool grey = image.Channels() <= 2;
    const bool alpha = image.Channels() == 2 || image.Channels() == 4;
    const std::string plain = directory.Path("plain.png");
    const std::string in = directory.Path("in.png");
    ASSERT_TRUE(WriteRawPng(plain, image));
    const std::string profile = std::string(kIccDirectory) + (grey ? "Gray.icc" : "sRGB.icc");
    WriteFile(directory.Path("in.xmp"),
              "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/"
              "22-rdf-syntax-ns#'><rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/' "
              "dc:format='corvel-test'/></rdf:RDF></x:xmpmeta>");
    ASSERT_EQ(Shell("exiftool -q -o " + Q(in) + " '-ICC_Profile<=" + profile +
                    "' '-XMP<=" + directory.Path("in.xmp") +
                    "' -Orientation#=6 '-Make=Corvel Test Camera' " + Q(plain)),
              0);

    const std::string out = directory.Path("out.webp");
    std::vector<std::string> words = {"tone", in, out};
    if (entry.lossless) words.push_back("--lossless");
    const ToolResult run = RunTool(words);
    ASSERT_EQ(run.status, 0) << run.err;
    if (grey) {
      EXPECT_EQ(ErrorLines(run.err), 1) << run.err;
      EXPECT_NE(run.err.find("describes 'GRAY' data, not the RGB samples written"),
                std::string::npos)
          << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }

    const std::string picture = entry.lossless ? "VP8L" : alpha ? "ALPH,VP8 " : "VP8 ";
    EXPECT_EQ(Fourccs(Chunks(out)),
              "VP8X," + std::string(grey ? "" : "ICCP,") + picture + ",EXIF,XMP ");
    const std::string reference = directory.Path("cwebp.webp");
    ASSERT_EQ(Shell("cwebp -quiet -q 90 " +
                    std::string(entry.lossless ? "-lossless -exact " : "-low_memory ") + Q(plain) +
                    " -o " + Q(reference)),
              0);
    EXPECT_EQ(PictureChunks(out), PictureChunks(reference));

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::vector<std::uint8_t> decoded = DecodeWithDwebp(out, &width, &height);
    EXPECT_EQ(width, image.width);
    EXPECT_EQ(height, image.height);
    const std::vector<std::uint8_t> expected = AsRgba(image);
    if (entry.lossless) {
      EXPECT_TRUE(decoded == expected) << "the pixels changed, colour under alpha 0 included";
    } else {
      EXPECT_TRUE(AlphaOf(decoded) == AlphaOf(expected)) << "the alpha changed";
    }

    EXPECT_EQ(WebpmuxGet(out, "icc"), grey ? "" : ReadFile(profile));
    EXPECT_EQ(ExiftoolGet(out, "ICC_Profile"), grey ? "" : ReadFile(profile));
    const std::string exif = ExiftoolGet(in, "EXIF");
    ASSERT_NE(exif, "");
    EXPECT_EQ(WebpmuxGet(out, "exif"), exif);
    EXPECT_EQ(ExiftoolGet(out, "EXIF"), exif);
    const std::string xmp = ExiftoolGet(in, "XMP");
    ASSERT_NE(xmp, "");
    EXPECT_EQ(WebpmuxGet(out, "xmp"), xmp);
  }
}

// A lossless WebP stays lossless with no options, in place too, and its
// pixels come back exactly; --quality asks for lossy; a lossy one stays
// lossy at quality 90 (cwebp's picture for its decoded pixels), and
// --lossless makes any input lossless.
TEST(WebpFormat, ALosslessInputStaysLosslessUnlessQualityIsGiven) {
  CORVEL_SKIP_WITHOUT_WEBP_TOOLS();
  ScratchDirectory directory;
  const RawPng image = Picture(41, 29, PNG_COLOR_TYPE_RGBA, 5);
  const std::vector<std::uint8_t> pixels = AsRgba(image);
  const std::string png = directory.Path("source.png");
  ASSERT_TRUE(WriteRawPng(png, image));
  const std::string lossless = directory.Path("lossless.webp");
  const std::string lossy = directory.Path("lossy.webp");
  ASSERT_EQ(Shell("cwebp -quiet -lossless -exact " + Q(png) + " -o " + Q(lossless)), 0);
  ASSERT_EQ(Shell("cwebp -quiet -q 60 " + Q(png) + " -o " + Q(lossy)), 0);
  // What the tool should make of the lossy input's pixels at quality 90.
  const std::string lossyPixels = directory.Path("lossy-decoded.png");
  const std::string lossyAt90 = directory.Path("lossy-at-90.webp");
  ASSERT_EQ(Shell("dwebp -quiet " + Q(lossy) + " -o " + Q(lossyPixels)), 0);
  ASSERT_EQ(Shell("cwebp -quiet -q 90 -low_memory " + Q(lossyPixels) + " -o " + Q(lossyAt90)), 0);
  const std::string at80 = directory.Path("at-80.webp");
  ASSERT_EQ(Shell("cwebp -quiet -q 80 -low_memory " + Q(png) + " -o " + Q(at80)), 0);

  struct KindCase {
    std::string input;
    std::vector<std::string> options;
    std::string bitstream;
    std::string sameAs;  // a file whose picture chunks the output's equal, or ""
  };
  const KindCase cases[] = {
      {lossless, {}, "VP8L", ""},
      {lossless, {"--quality", "80"}, "VP8 ", at80},
      {lossless, {"--lossless", "--quality", "80"}, "VP8L", ""},
      {lossy, {}, "VP8 ", lossyAt90},
      {lossy, {"--lossless"}, "VP8L", ""},
  };
  for (const KindCase &entry : cases) {
    std::string options;
    for (const std::string &word : entry.options) options += " " + word;
    SCOPED_TRACE((entry.input == lossless ? "lossless input" : "lossy input") + options);
    const std::string out = directory.Path("out.webp");
    std::vector<std::string> words = {"tone", entry.input, out};
    words.insert(words.end(), entry.options.begin(), entry.options.end());
    const ToolResult run = RunTool(words);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<RiffChunk> chunks = Chunks(out);
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.back().fourcc, entry.bitstream);
    if (!entry.sameAs.empty()) {
      EXPECT_EQ(PictureChunks(out), PictureChunks(entry.sameAs));
    }
    if (entry.input == lossless && entry.bitstream == "VP8L") {
      std::uint32_t width = 0;
      std::uint32_t height = 0;
      EXPECT_TRUE(DecodeWithDwebp(out, &width, &height) == pixels);
    }
  }

  // In place, in a batch: each file keeps its kind.
  const std::string a = directory.Path("a.webp");
  const std::string b = directory.Path("b.webp");
  WriteFile(a, ReadFile(lossless));
  WriteFile(b, ReadFile(lossy));
  const ToolResult run = RunTool({"tone", a, b, "--in-place"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Fourccs(Chunks(a)), "VP8L");
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  EXPECT_TRUE(DecodeWithDwebp(a, &width, &height) == pixels) << "in place lost pixels";
  EXPECT_EQ(PictureChunks(b), PictureChunks(lossyAt90));
}

// A profile of another colour space than RGB (grey, Lab, XYZ) is left out
// of a WebP with one warning; an RGB one is kept byte for byte.
TEST(WebpFormat, ProfilesThatDoNotFitRgbAreDroppedWithOneWarning) {
  CORVEL_SKIP_WITHOUT_WEBP_TOOLS();
  ScratchDirectory directory;
  const std::string png = directory.Path("source.png");
  ASSERT_TRUE(WriteRawPng(png, Picture(19, 13, PNG_COLOR_TYPE_RGB, 3)));
  const std::string plain = directory.Path("plain.webp");
  ASSERT_EQ(Shell("cwebp -quiet -lossless " + Q(png) + " -o " + Q(plain)), 0);
  struct ProfileCase {
    const char *file;
    const char *space;  // as the warning quotes it, "" when the profile fits
  };
  const ProfileCase cases[] = {
      {"Gray.icc", "GRAY"},
      {"ITULab.icc", "Lab"},
      {"LCMSXYZI.ICM", "XYZ"},
      {"sRGB.icc", ""},
      {"compatibleWithAdobeRGB1998.icc", ""},
  };
  for (const ProfileCase &entry : cases) {
    SCOPED_TRACE(entry.file);
    const std::string profile = std::string(kIccDirectory) + entry.file;
    const std::string in = directory.Path("in.webp");
    ASSERT_EQ(Shell("webpmux -set icc " + Q(profile) + " " + Q(plain) + " -o " + Q(in) +
                    " >/dev/null 2>&1"),
              0);
    for (const char *name : {"out.webp", "lossy.webp"}) {
      const std::string out = directory.Path(name);
      std::vector<std::string> words = {"tone", in, out};
      if (std::string(name) == "lossy.webp") words.insert(words.end(), {"--quality", "70"});
      const ToolResult run = RunTool(words);
      ASSERT_EQ(run.status, 0) << run.err;
      if (*entry.space == '\0') {
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(WebpmuxGet(out, "icc"), ReadFile(profile));
      } else {
        EXPECT_EQ(ErrorLines(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(std::string("describes '") + entry.space + "' data"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(WebpmuxGet(out, "icc"), "");
        EXPECT_EQ(Fourccs(Chunks(out)).find("ICCP"), std::string::npos);
      }
    }
  }
}

// WebP's largest side, 16383, is written (dwebp reads it back); one more is
// refused with the reason.
TEST(WebpFormat, WritesUpToSixteenThousandThreeHundredEightyThreePixelsASide) {
  CORVEL_SKIP_WITHOUT_WEBP_TOOLS();
  struct SideCase {
    std::uint32_t width;
    std::uint32_t height;
    bool lossless;
  };
  const SideCase cases[] = {
      {16383, 1, false}, {16383, 1, true}, {1, 16383, false}, {16384, 1, false}, {1, 16384, true},
  };
  for (const SideCase &entry : cases) {
    SCOPED_TRACE(std::to_string(entry.width) + "x" + std::to_string(entry.height) +
                 (entry.lossless ? " lossless" : " lossy"));
    ScratchDirectory directory;
    const RawPng image = MakePng(entry.width, entry.height, PNG_COLOR_TYPE_RGB, 8, 7);
    const std::string in = directory.Path("in.png");
    const std::string out = directory.Path("out.webp");
    ASSERT_TRUE(WriteRawPng(in, image));
    std::vector<std::string> words = {"tone", in, out};
    if (entry.lossless) words.push_back("--lossless");
    const ToolResult run = RunTool(words);
    if (entry.width > 16383 || entry.height > 16383) {
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(": WebP images are at most 16383 pixels wide and high"),
                std::string::npos)
          << run.err;
      EXPECT_TRUE(directory.Entries() == std::vector<std::string>{"in.png"});
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::vector<std::uint8_t> decoded = DecodeWithDwebp(out, &width, &height);
    EXPECT_EQ(width, entry.width);
    EXPECT_EQ(height, entry.height);
    if (entry.lossless) {
      EXPECT_TRUE(decoded == AsRgba(image));
    }
  }
}

// The budget (512 MiB) and the tool's own baseline, with room: no run here
// may take more.
constexpr long kBudgetKib = 512 * 1024 + 64 * 1024;

// 34 bytes: a VP8L header claiming 16383 x 16383 with alpha, and no data.
std::string LosslessBomb() {
  const std::uint32_t bits = 16382u | 16382u << 14 | 1u << 28;
  std::string payload = "\x2f";
  for (int i = 0; i < 4; ++i) payload += static_cast<char>(bits >> (8 * i) & 0xff);
  payload += std::string(9, '\0');
  const auto le32 = [](std::size_t v) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i) & 0xff);
    return bytes;
  };
  const std::string body = "WEBPVP8L" + le32(payload.size()) + payload;
  return "RIFF" + le32(body.size()) + body;
}

// A tiny file that claims the largest picture is refused before anything
// of it is allocated, alone and six at once; with the budget raised, it
// fails as damaged without touching the picture's memory.
TEST(WebpFormat, ATinyFileClaimingTheLargestPictureTakesLittleMemory) {
  CORVEL_SKIP_WITHOUT_WEBP_TOOLS();
  ScratchDirectory directory;
  const std::string bomb = LosslessBomb();
  ASSERT_EQ(bomb.size(), 34u);
  std::vector<std::string> batch = {"tone"};
  for (int i = 0; i < 6; ++i) {
    const std::string path = directory.Path("bomb" + std::to_string(i) + ".webp");
    WriteFile(path, bomb);
    batch.push_back(path);
  }
  batch.insert(batch.end(), {"-o", directory.Path("out")});

  const ToolResult alone = RunToolMeasured({"tone", batch[1], directory.Path("a.png")});
  EXPECT_EQ(alone.status, 1);
  EXPECT_NE(alone.err.find("of memory at once"), std::string::npos) << alone.err;
  EXPECT_NE(alone.err.find("more than --max-memory allows (512 MiB)"), std::string::npos);
  const ToolResult six = RunToolMeasured(batch);
  EXPECT_EQ(six.status, 1);
  EXPECT_EQ(ErrorLines(six.err), 7) << six.err;  // one a file and the summary
  const ToolResult damaged =
      RunToolMeasured({"tone", batch[1], directory.Path("b.webp"), "--max-memory", "16384"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.err.find("damaged WebP"), std::string::npos) << damaged.err;
  EXPECT_NE(access(directory.Path("a.png").c_str(), F_OK), 0) << "nothing is written";
  EXPECT_NE(access(directory.Path("b.webp").c_str(), F_OK), 0);
  if (!kBuiltWithSanitizer) {
    EXPECT_LT(alone.maxRssKib, kBudgetKib);
    EXPECT_LT(six.maxRssKib, kBudgetKib);
    EXPECT_LT(damaged.maxRssKib, kBudgetKib);
  }
}

// A large lossless WebP within the budget is read, adjusted and written
// again in place, its pixels exact, its memory within the budget.
TEST(WebpFormat, ALargeWebpWithinTheBudgetStillWorks) {
  CORVEL_SKIP_WITHOUT_WEBP_TOOLS();
  ScratchDirectory directory;
  const RawPng image = MakePng(2600, 2000, PNG_COLOR_TYPE_RGB, 8, 9);
  const std::string png = directory.Path("source.png");
  const std::string webp = directory.Path("large.webp");
  ASSERT_TRUE(WriteRawPng(png, image));
  ASSERT_EQ(Shell("cwebp -quiet -lossless -q 0 -m 0 " + Q(png) + " -o " + Q(webp)), 0);
  const ToolResult run = RunToolMeasured({"tone", webp, "--in-place"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Chunks(webp).back().fourcc, "VP8L");
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  EXPECT_TRUE(DecodeWithDwebp(webp, &width, &height) == AsRgba(image));
  if (!kBuiltWithSanitizer) {
    EXPECT_LT(run.maxRssKib, kBudgetKib);
  }
}

}  // namespace
}  // namespace corvel::testing
