// PNG through the tool: every layout with every metadata chunk, chunks after
// the image data, the colour chunks exactly as the input has them, warnings
// only when something is lost, and memory bounded whatever a tiny file
// claims. Outputs are read back by a raw chunk walker, Pillow, ImageMagick
// and exiftool.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/image_stream.h"
#include "photo_tools.h"
#include "png_builder.h"
#include "png_files.h"
#include "tool_runner.h"

namespace corvel::testing {
namespace {

#define CORVEL_SKIP_WITHOUT_SAMPLE_MAKERS() \
  if (!HaveSampleMakers()) GTEST_SKIP() << "needs python3-pil and imagemagick"

const char kRgbProfile[] = "/usr/share/color/icc/sRGB.icc";  // icc-profiles-free
const char kGreyProfile[] = "/usr/share/color/icc/Gray.icc";
const char kPngSuite[] = "/usr/share/doc/libsixel-examples/examples/images/pngsuite";
// python3-imageio's sample photo carries the old HP/Microsoft sRGB profile
// (3144 bytes) that libpng calls "known incorrect".
const char kOldSrgbPhoto[] =
    "/usr/lib/python3/dist-packages/imageio/resources/images/astronaut.png";

struct Chunk {
  std::string type;
  std::string data;
};

// The chunks of a PNG file as they are, each CRC checked unless told not to.
std::vector<Chunk> WalkChunks(const std::string &path, bool checkCrc = true) {
  const std::string file = ReadFile(path);
  std::vector<Chunk> chunks;
  EXPECT_EQ(file.compare(0, 8, "\x89PNG\r\n\x1a\n", 8), 0) << path;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(file[i]); };
    const std::uint32_t length =
        byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    if (at + 12 + length > file.size()) {
      ADD_FAILURE() << path << ": chunk beyond the end";
      break;
    }
    Chunk chunk{file.substr(at + 4, 4), file.substr(at + 8, length)};
    if (checkCrc) {
      EXPECT_EQ(PngChunk(chunk.type, chunk.data), file.substr(at, 12 + length))
          << path << ": bad CRC in " << chunk.type;
    }
    chunks.push_back(chunk);
    at += 12 + length;
  }
  EXPECT_TRUE(!chunks.empty() && chunks.back().type == "IEND") << path;
  return chunks;
}

std::vector<std::string> Types(const std::vector<Chunk> &chunks) {
  std::vector<std::string> types;
  for (const Chunk &chunk : chunks) types.push_back(chunk.type);
  return types;
}

// The first chunk of this type, or null.
const Chunk *Find(const std::vector<Chunk> &chunks, const std::string &type) {
  for (const Chunk &chunk : chunks) {
    if (chunk.type == type) return &chunk;
  }
  return nullptr;
}

std::string Deflate(const std::string &data) {
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(data.size())));
  uLongf size = static_cast<uLongf>(packed.size());
  EXPECT_EQ(compress2(packed.data(), &size, reinterpret_cast<const Bytef *>(data.data()),
                      static_cast<uLong>(data.size()), 9),
            Z_OK);
  return std::string(reinterpret_cast<const char *>(packed.data()), size);
}

// The profile an iCCP chunk holds.
std::string IccProfile(const Chunk &iccp) {
  const std::size_t name = iccp.data.find('\0');
  std::string profile;
  EXPECT_TRUE(Inflate(iccp.data.substr(name + 2), &profile));
  return profile;
}

std::string Iccp(const std::string &profile) {
  return PngChunk("iCCP", std::string("Profile\0\0", 9) + Deflate(profile));
}
std::string Text(const std::string &key, const std::string &value) {
  return PngChunk("tEXt", key + '\0' + value);
}
std::string CompressedText(const std::string &key, const std::string &value) {
  return PngChunk("zTXt", key + std::string(2, '\0') + Deflate(value));
}
std::string InternationalText(const std::string &key, const std::string &value,
                              const std::string &language, const std::string &translatedKey,
                              bool compressed) {
  return PngChunk("iTXt", key + '\0' + (compressed ? '\1' : '\0') + '\0' + language + '\0' +
                              translatedKey + '\0' + (compressed ? Deflate(value) : value));
}
std::string Exif(int orientation) {
  const std::vector<std::uint8_t> exif = tool::ExifWithOrientation(orientation);
  return PngChunk("eXIf", std::string(exif.begin(), exif.end()));
}

// A PNG of this image (written by libpng) with chunks put after its IHDR
// and before its IEND.
void WritePngWithChunks(const std::string &path, const RawPng &image, const std::string &before,
                        const std::string &after = "") {
  ASSERT_TRUE(WriteRawPng(path, image));
  const std::string file = ReadFile(path);
  const std::size_t ihdrEnd = 8 + 25;
  const std::size_t iend = file.size() - 12;
  WriteFile(path, file.substr(0, ihdrEnd) + before + file.substr(ihdrEnd, iend - ihdrEnd) + after +
                      file.substr(iend));
}

// What Pillow's PNG reader finds besides the pixels.
std::string PillowMetadata(const std::string &path) {
  bool ok = false;
  const std::string lines = RunSampleScript({"png", path}, &ok);
  EXPECT_TRUE(ok) << path;
  return lines;
}

std::string Exiftool(const std::string &path, const std::string &tag) {
  const std::string out = path + ".exiftool";
  Shell("exiftool -s3 -n -" + tag + " " + ShellQuote(path) + " > " + ShellQuote(out) +
        " 2>/dev/null");
  std::string value = ReadFile(out);
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

int LineCount(const std::string &text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::string RepeatedText(const std::string &piece, std::size_t size) {
  std::string text;
  while (text.size() < size) text += piece;
  return text;
}

// Every layout the writer takes and every reader input kind, each with all
// the metadata PNG holds: the output keeps the pixels (ImageMagick decodes
// both the same), every chunk (the walker sees them before the image data,
// text compressed when long), and Pillow reads the same metadata from both.
TEST(PngFormat, EveryLayoutKeepsEveryMetadataChunk) {
  CORVEL_SKIP_WITHOUT_SAMPLE_MAKERS();
  const struct {
    const char *name;
    int colourType;
    int depth;
    bool interlaced;
  } cases[] = {
      {"grey8", PNG_COLOR_TYPE_GRAY, 8, false},
      {"grey16", PNG_COLOR_TYPE_GRAY, 16, false},
      {"grey-alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
      {"grey-alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
      {"rgb8", PNG_COLOR_TYPE_RGB, 8, false},
      {"rgb16", PNG_COLOR_TYPE_RGB, 16, false},
      {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
      {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
      {"rgb8-interlaced", PNG_COLOR_TYPE_RGB, 8, true},
      {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false},
      {"palette4", PNG_COLOR_TYPE_PALETTE, 4, false},
      {"palette1-interlaced", PNG_COLOR_TYPE_PALETTE, 1, true},
      {"grey1", PNG_COLOR_TYPE_GRAY, 1, false},
      {"grey2", PNG_COLOR_TYPE_GRAY, 2, false},
      {"grey4-interlaced", PNG_COLOR_TYPE_GRAY, 4, true},
  };
  const std::string longAscii = RepeatedText("a long comment, ", 3000);
  const std::string longUtf8 = RepeatedText("d\xc3\xa9j\xc3\xa0 vu \xe2\x80\x93 ", 3000);
  const std::string xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>";
  ScratchDirectory directory;
  bool withProfile = false;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // sRGB and iCCP in turn: PNG allows one of them (the colour chunk test
    // has both together).
    withProfile = !withProfile;
    const std::string colourChunk = withProfile ? "iCCP" : "sRGB";
    RawPng image = MakePng(13, 9, c.colourType, c.depth, 7);
    image.interlaced = c.interlaced;
    const bool grey =
        c.colourType == PNG_COLOR_TYPE_GRAY || c.colourType == PNG_COLOR_TYPE_GRAY_ALPHA;
    const std::string profile = ReadFile(grey ? kGreyProfile : kRgbProfile);
    const std::string gamma = BigEndian32(45455);
    std::string chromaticities;
    for (std::uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u}) {
      chromaticities += BigEndian32(v);
    }
    const std::string physical = BigEndian32(11811) + BigEndian32(11811) + '\1';
    const std::string chunks =
        PngChunk("gAMA", gamma) + PngChunk("cHRM", chromaticities) +
        (withProfile ? Iccp(profile) : PngChunk("sRGB", "\1")) + PngChunk("pHYs", physical) +
        Exif(6) + Text("Title", "A test") + CompressedText("Comment", longAscii) +
        InternationalText("Description", longUtf8, "", "", true) +
        InternationalText("Caption", "Une photo", "fr", "L\xc3\xa9gende", false) +
        InternationalText("XML:com.adobe.xmp", xmp, "", "", false);
    const std::string in = directory.Path(std::string(c.name) + ".png");
    const std::string out = directory.Path(std::string(c.name) + "-out.png");
    WritePngWithChunks(in, image, chunks);
    const ToolResult run = RunTool({"tone", in, out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    EXPECT_EQ(DecodeWithImageMagick(out, "rgba", 16), DecodeWithImageMagick(in, "rgba", 16));
    EXPECT_EQ(PillowMetadata(out), PillowMetadata(in));

    const std::vector<Chunk> written = WalkChunks(out);
    const std::vector<std::string> types = Types(written);
    const auto firstImageData = std::find(types.begin(), types.end(), "IDAT");
    ASSERT_NE(firstImageData, types.end());
    EXPECT_EQ(types.front(), "IHDR");
    // Nothing but image data after the first IDAT, and no palette.
    EXPECT_EQ(std::set<std::string>(firstImageData, types.end()),
              (std::set<std::string>{"IDAT", "IEND"}));
    const std::multiset<std::string> before(types.begin() + 1, firstImageData);
    EXPECT_EQ(before, (std::multiset<std::string>{"gAMA", "cHRM", colourChunk, "pHYs", "eXIf",
                                                  "tEXt", "zTXt", "iTXt", "iTXt", "iTXt"}));
    for (const auto &[type, data] : std::vector<std::pair<std::string, std::string>>{
             {"gAMA", gamma}, {"cHRM", chromaticities}, {"pHYs", physical}}) {
      ASSERT_NE(Find(written, type), nullptr) << type;
      EXPECT_EQ(Find(written, type)->data, data) << type;
    }
    ASSERT_NE(Find(written, colourChunk), nullptr);
    if (withProfile) {
      EXPECT_EQ(IccProfile(*Find(written, "iCCP")), profile);
    } else {
      EXPECT_EQ(Find(written, "sRGB")->data, "\1");
    }
    ASSERT_NE(Find(written, "eXIf"), nullptr);
    EXPECT_EQ(PngChunk("eXIf", Find(written, "eXIf")->data), Exif(6));
    // Short ASCII text stays tEXt, long ASCII text is zTXt, long UTF-8 a
    // compressed iTXt; language and translated key are kept.
    for (const Chunk &chunk : written) {
      if (chunk.type == "tEXt") {
        EXPECT_EQ(chunk.data, std::string("Title\0A test", 12));
      }
      if (chunk.type == "zTXt") {
        EXPECT_EQ(chunk.data.substr(0, 9), std::string("Comment\0\0", 9));
      }
      if (chunk.type != "iTXt") continue;
      const std::string key = chunk.data.substr(0, chunk.data.find('\0'));
      const char flag = chunk.data[key.size() + 1];
      if (key == "Description") {
        EXPECT_EQ(flag, '\1') << "long UTF-8 text not compressed";
      } else if (key == "Caption") {
        EXPECT_EQ(chunk.data,
                  InternationalText("Caption", "Une photo", "fr", "L\xc3\xa9gende", false)
                      .substr(8, chunk.data.size()));
      } else {
        EXPECT_EQ(key, "XML:com.adobe.xmp");
      }
    }
  }
}

// Every combination of the colour chunks: the output has exactly those the
// input has, with their bytes (libpng's colour handling would make up gAMA
// and cHRM from sRGB, change a gAMA that disagrees with sRGB, or drop sRGB
// beside iCCP), and no warning.
TEST(PngFormat, ColourChunksExactlyAsTheInputHasThem) {
  const std::string profile = ReadFile(kRgbProfile);
  ASSERT_FALSE(profile.empty()) << "needs icc-profiles-free";
  std::string chromaticities;
  for (std::uint32_t v : {31000u, 33000u, 65000u, 32000u, 29000u, 61000u, 14000u, 7000u}) {
    chromaticities += BigEndian32(v);
  }
  const std::vector<Chunk> colour = {{"gAMA", BigEndian32(50000)},
                                     {"cHRM", chromaticities},
                                     {"sRGB", "\2"},
                                     {"iCCP", std::string("Profile\0\0", 9) + Deflate(profile)}};
  ScratchDirectory directory;
  for (int mask = 0; mask < 16; ++mask) {
    std::string chunks;
    std::multiset<std::string> expected;
    for (int i = 0; i < 4; ++i) {
      if ((mask >> i & 1) == 0) continue;
      chunks += PngChunk(colour[i].type, colour[i].data);
      expected.insert(colour[i].type);
    }
    SCOPED_TRACE(::testing::PrintToString(expected));
    const std::string in = directory.Path("in.png");
    const std::string out = directory.Path("out.png");
    WritePngWithChunks(in, MakePng(5, 4, PNG_COLOR_TYPE_RGB, 8, 1), chunks);
    const ToolResult run = RunTool({"tone", in, out, "--gamma", "1.2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<Chunk> written = WalkChunks(out);
    std::multiset<std::string> got;
    for (const Chunk &chunk : written) {
      if (chunk.type == "gAMA" || chunk.type == "cHRM" || chunk.type == "sRGB" ||
          chunk.type == "iCCP") {
        got.insert(chunk.type);
      }
    }
    EXPECT_EQ(got, expected);
    for (int i = 0; i < 3; ++i) {
      if ((mask >> i & 1) != 0 && Find(written, colour[i].type) != nullptr) {
        EXPECT_EQ(Find(written, colour[i].type)->data, colour[i].data) << colour[i].type;
      }
    }
    if ((mask & 8) != 0 && Find(written, "iCCP") != nullptr) {
      EXPECT_EQ(IccProfile(*Find(written, "iCCP")), profile);
    }
  }
}

// pHYs through PNG to PNG: pixels per metre, and the aspect ratio alone
// (unit 0), as the walker and Pillow read them.
TEST(PngFormat, ResolutionAndAspectKept) {
  CORVEL_SKIP_WITHOUT_SAMPLE_MAKERS();
  const struct {
    std::uint32_t x, y;
    char unit;
    const char *pillow;
  } cases[] = {
      {11811, 11811, '\1', "dpi 299.999 299.999\n"},
      {3937, 7874, '\1', "dpi 100.000 200.000\n"},
      {2, 1, '\0', "aspect 2 1\n"},
      {3, 4, '\0', "aspect 3 4\n"},
  };
  ScratchDirectory directory;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pillow);
    const std::string physical = BigEndian32(c.x) + BigEndian32(c.y) + c.unit;
    const std::string in = directory.Path("in.png");
    const std::string out = directory.Path("out.png");
    WritePngWithChunks(in, MakePng(6, 5, PNG_COLOR_TYPE_RGB, 8, 2), PngChunk("pHYs", physical));
    const ToolResult run = RunTool({"tone", in, out});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Chunk> chunks = WalkChunks(out);
    const Chunk *written = Find(chunks, "pHYs");
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->data, physical);
    EXPECT_EQ(PillowMetadata(out), c.pillow);
  }
}

// Text and eXIf after the image data, where ImageMagick writes them: kept,
// written before the output's image data in file order, also from a pipe.
TEST(PngFormat, ChunksAfterTheImageDataKept) {
  CORVEL_SKIP_WITHOUT_SAMPLE_MAKERS();
  ScratchDirectory directory;
  const std::string in = directory.Path("in.png");
  const std::string longUtf8 = RepeatedText("\xc3\xa9t\xc3\xa9 ", 2000);
  WritePngWithChunks(in, MakePng(7, 6, PNG_COLOR_TYPE_RGB, 8, 3), Text("Before", "first"),
                     Exif(6) + Text("After", "second") + CompressedText("Compressed", "third") +
                         InternationalText("Intl", longUtf8, "fr", "Apr\xc3\xa8s", true) +
                         PngChunk("tEXt", std::string("Bad\0crc", 7), true) +
                         Text("Last", "fourth"));
  ASSERT_EQ(Types(WalkChunks(in, false)).back(), "IEND");
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "from a pipe" : "from a file");
    const std::string out = directory.Path("out.png");
    std::string err;
    if (pipe) {
      const std::string errPath = directory.Path("err.txt");
      ASSERT_EQ(Shell("cat " + ShellQuote(in) + " | " + ShellQuote(CORVEL_TOOL_PATH) + " tone - " +
                      ShellQuote(out) + " 2>" + ShellQuote(errPath)),
                0);
      err = ReadFile(errPath);
    } else {
      const ToolResult run = RunTool({"tone", in, out});
      ASSERT_EQ(run.status, 0) << run.err;
      err = run.err;
    }
    // The one damaged chunk is the one warning.
    EXPECT_EQ(LineCount(err), 1) << err;
    EXPECT_NE(err.find("bad CRC"), std::string::npos) << err;
    const std::vector<Chunk> written = WalkChunks(out);
    std::vector<std::string> text;
    for (const Chunk &chunk : written) {
      if (chunk.type == "tEXt" || chunk.type == "zTXt" || chunk.type == "iTXt") {
        text.push_back(chunk.data.substr(0, chunk.data.find('\0')));
      }
    }
    EXPECT_EQ(text, (std::vector<std::string>{"Before", "After", "Compressed", "Intl", "Last"}));
    const std::vector<std::string> types = Types(written);
    EXPECT_LT(std::find(types.begin(), types.end(), "eXIf"),
              std::find(types.begin(), types.end(), "IDAT"));
    EXPECT_EQ(types[types.size() - 2], "IDAT");
    EXPECT_EQ(Exiftool(out, "Orientation"), "6");
    const std::string meta = PillowMetadata(out);
    EXPECT_NE(meta.find("[fr|Apr\xc3\xa8s]"), std::string::npos) << meta;
  }
}

// A camera JPEG made PNG by ImageMagick has its EXIF after the image data:
// the orientation survives tone to PNG and to JPEG.
TEST(PngFormat, ImageMagickExifAfterTheImageDataKeepsTheOrientation) {
  CORVEL_SKIP_WITHOUT_SAMPLE_MAKERS();
  ScratchDirectory directory;
  const std::string jpeg = directory.Path("camera.jpg");
  const std::string png = directory.Path("camera.png");
  ASSERT_EQ(Shell("/usr/bin/python3 -c \"import sys; from PIL import Image; e = Image.Exif(); "
                  "e[0x0112] = 6; Image.new('RGB', (24, 16), (200, 120, 40)).save(sys.argv[1], "
                  "exif=e.tobytes())\" " +
                  ShellQuote(jpeg)),
            0);
  ASSERT_EQ(Shell("convert " + ShellQuote(jpeg) + " " + ShellQuote(png)), 0);
  const std::vector<std::string> types = Types(WalkChunks(png));
  ASSERT_GT(std::find(types.begin(), types.end(), "eXIf"),
            std::find(types.begin(), types.end(), "IDAT"))
      << "ImageMagick no longer writes eXIf after the image data";
  for (const char *name : {"out.png", "out.jpg"}) {
    const std::string out = directory.Path(name);
    const ToolResult run = RunTool({"tone", png, out, "--brightness", "5"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Exiftool(out, "Orientation"), "6") << name;
  }
}

// Every valid file of PngSuite (its basic ones and the rest: gamma,
// chunks, filters, odd sizes, palettes, transparency) and a private chunk
// give no warning; a corrupted one fails with one line; the animated PNG
// gives exactly one warning, and so do a profile libpng really drops and a
// damaged colour chunk.
TEST(PngFormat, WarningsOnlyWhenSomethingIsLost) {
  CORVEL_SKIP_WITHOUT_SAMPLE_MAKERS();
  ScratchDirectory directory;
  const std::string out = directory.Path("out.png");
  if (Shell(std::string("test -f ") + kPngSuite + "/basic/basn0g01.png") != 0) {
    GTEST_SKIP() << "PngSuite not found at " << kPngSuite << " (Debian's libsixel-examples)";
  }
  const std::string list = directory.Path("suite.txt");
  ASSERT_EQ(Shell(std::string("cd ") + kPngSuite + " && ls */*.png > " + ShellQuote(list)), 0);
  std::istringstream names(ReadFile(list));
  int basic = 0;
  int corrupted = 0;
  for (std::string name; std::getline(names, name);) {
    SCOPED_TRACE(name);
    const ToolResult run =
        RunTool({"tone", std::string(kPngSuite) + "/" + name, out, "--contrast", "10"});
    if (name.rfind("corrupted/", 0) == 0) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(LineCount(run.err), 1) << run.err;
      ++corrupted;
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    basic += name.rfind("basic/", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(basic, 15);
  EXPECT_GT(corrupted, 0);

  const struct {
    const char *name;
    std::string chunks;
    int colourType;
    const char *warning;  // null: none
    const char *lost;     // a chunk the output must not have
  } cases[] = {
      // ImageMagick's private chunk for a virtual canvas.
      {"private chunk", PngChunk("vpAg", BigEndian32(40) + BigEndian32(30) + '\0'),
       PNG_COLOR_TYPE_RGB, nullptr, "vpAg"},
      {"RGB profile on grey", Iccp(ReadFile(kRgbProfile)), PNG_COLOR_TYPE_GRAY,
       "the colour profile is invalid and was dropped", "iCCP"},
      {"gAMA with a bad CRC", PngChunk("gAMA", BigEndian32(45455), true), PNG_COLOR_TYPE_RGB,
       "bad CRC", "gAMA"},
      {"gAMA of zero", PngChunk("gAMA", BigEndian32(0)), PNG_COLOR_TYPE_RGB,
       "a damaged colour chunk", "gAMA"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = directory.Path("in.png");
    WritePngWithChunks(in, MakePng(6, 4, c.colourType, 8, 4), c.chunks);
    const ToolResult run = RunTool({"tone", in, out});
    ASSERT_EQ(run.status, 0) << run.err;
    if (c.warning == nullptr) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(LineCount(run.err), 1) << run.err;
      EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
    }
    const std::vector<Chunk> written = WalkChunks(out);
    EXPECT_EQ(Find(written, c.lost), nullptr);
  }

  const std::string animated = directory.Path("animated.png");
  ASSERT_EQ(
      Shell("/usr/bin/python3 -c \"import sys; from PIL import Image; "
            "a = Image.new('RGB', (8, 8), (1, 2, 3)); b = Image.new('RGB', (8, 8), (9, 9, 9)); "
            "a.save(sys.argv[1], save_all=True, append_images=[b])\" " +
            ShellQuote(animated)),
      0);
  const ToolResult run = RunTool({"tone", animated, out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "corvel: warning: " + tool::InputName(animated) +
                         ": an animated PNG: only its first frame is kept\n");
}

// The old HP/Microsoft sRGB profile that libpng calls "known incorrect":
// kept byte for byte, without a word, to PNG and to JPEG.
TEST(PngFormat, OldSrgbProfileKeptSilently) {
  CORVEL_SKIP_WITHOUT_SAMPLE_MAKERS();
  if (Shell(std::string("test -f ") + kOldSrgbPhoto) != 0) {
    GTEST_SKIP() << kOldSrgbPhoto << " not found (Debian's python3-imageio)";
  }
  ScratchDirectory directory;
  const std::string old = directory.Path("old-srgb.png");
  const std::string profile = directory.Path("old-srgb.icc");
  ASSERT_EQ(Shell("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                  "p = Image.open(sys.argv[1]).info['icc_profile']; "
                  "open(sys.argv[3], 'wb').write(p); "
                  "Image.new('RGB', (9, 7), (10, 200, 90)).save(sys.argv[2], icc_profile=p)\" " +
                  ShellQuote(kOldSrgbPhoto) + " " + ShellQuote(old) + " " + ShellQuote(profile)),
            0);
  ASSERT_EQ(ReadFile(profile).size(), 3144u);
  for (const char *name : {"old-out.png", "old-out.jpg"}) {
    const ToolResult run = RunTool({"tone", old, directory.Path(name), "--gamma", "1.5"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << name;
  }
  const std::vector<Chunk> written = WalkChunks(directory.Path("old-out.png"));
  const Chunk *iccp = Find(written, "iCCP");
  ASSERT_NE(iccp, nullptr);
  EXPECT_EQ(IccProfile(*iccp), ReadFile(profile));
  // Nor are sRGB, gAMA and cHRM made up from it.
  for (const char *type : {"sRGB", "gAMA", "cHRM"}) EXPECT_EQ(Find(written, type), nullptr) << type;
}

// ThreadSanitizer maps shadow memory several times what the tool touches,
// so max RSS says nothing about the tool's own allocations there.
#if defined(__SANITIZE_THREAD__)
constexpr bool kRssIsTheTools = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kRssIsTheTools = false;
#else
constexpr bool kRssIsTheTools = true;
#endif
#else
constexpr bool kRssIsTheTools = true;
#endif

// Runs the tool for its peak memory. Under AddressSanitizer, freed blocks
// wait in its quarantine (256 MiB by default) before they are reused: kept
// small, the peak is the tool's own.
ToolResult MeasureTool(const std::vector<std::string> &arguments) {
  const char *asan = std::getenv("ASAN_OPTIONS");
  RunOptions options;
  options.environment = {"ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                         (asan != nullptr && *asan != 0 ? ":" : "") + "quarantine_size_mb=8"};
  return RunToolMeasured(arguments, options);
}

// An interlaced PNG of zero samples, compressed as a stream; only the
// first MiB of them when not whole.
std::string InterlacedZeros(std::uint32_t width, std::uint32_t height, int channels, int depth,
                            bool whole) {
  z_stream stream = {};
  EXPECT_EQ(deflateInit(&stream, 6), Z_OK);
  const std::vector<Bytef> zeros(1 << 20, 0);
  std::string packed;
  std::vector<Bytef> buffer(1 << 16);
  // The Adam7 passes' scanlines: a filter byte and the row, each.
  static const int kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
  static const int kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
  std::uint64_t total = 0;
  for (int pass = 0; pass < 7; ++pass) {
    const std::uint64_t w = width > std::uint32_t(kStart[pass][0])
                                ? (width - kStart[pass][0] + kStep[pass][0] - 1) / kStep[pass][0]
                                : 0;
    const std::uint64_t h = height > std::uint32_t(kStart[pass][1])
                                ? (height - kStart[pass][1] + kStep[pass][1] - 1) / kStep[pass][1]
                                : 0;
    if (w > 0) total += h * (1 + w * channels * depth / 8);
  }
  if (!whole) total = std::min<std::uint64_t>(total, 1 << 20);
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    const std::uint64_t piece = std::min<std::uint64_t>(total, zeros.size());
    stream.next_in = const_cast<Bytef *>(zeros.data());
    stream.avail_in = static_cast<uInt>(piece);
    total -= piece;
    do {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      status = deflate(&stream, total == 0 ? Z_FINISH : Z_NO_FLUSH);
      packed.append(reinterpret_cast<const char *>(buffer.data()),
                    buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  const int colourType = channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  std::string start = PngStart(width, height, depth, colourType);
  // PngStart writes no interlacing: set IHDR's last byte and its CRC anew.
  const std::string ihdr = start.substr(16, 13);
  start = start.substr(0, 8) + PngChunk("IHDR", ihdr.substr(0, 12) + '\1');
  return start + PngChunk("IDAT", packed) + PngEnd();
}

// Tiny files claiming huge pieces: an interlaced image far beyond the
// memory budget (refused before anything is allocated), one within it
// (decoded), text chunks claiming 2^31 - 1 and 60 MiB bytes, and a zTXt
// inflating past the 64 MiB limit; alone and six at once at the default
// threads, max RSS stays under what each may cost, at most the budget
// (512 MiB) and the tool's baseline.
TEST(PngFormat, MemoryBombsStayWithinTheBudget) {
  ScratchDirectory directory;
  const std::string start = PngStart(4, 3, 8, PNG_COLOR_TYPE_RGB);
  const std::string imageData = PngImageData(std::string(3 * 13, '\0'));
  // The tool's baseline, as built (a few MiB, more under sanitizers).
  WriteFile(directory.Path("tiny.png"), start + imageData + PngEnd());
  const ToolResult tiny = MeasureTool(
      {"tone", directory.Path("tiny.png"), directory.Path("out.png"), "--compression", "1"});
  ASSERT_EQ(tiny.status, 0) << tiny.err;
  ASSERT_GT(tiny.maxRssKib, 0);
  // What a claim may cost beyond it: little, the 64 MiB limit for metadata
  // where libpng inflates, the budget (512 MiB) for whole images.
  const long kClaimKib = tiny.maxRssKib + 32 * 1024;
  const long kInflateKib = tiny.maxRssKib + (64 + 32) * 1024;
  const long kBudgetKib = tiny.maxRssKib + 512 * 1024 + 64 * 1024;
  const struct {
    const char *name;
    std::string file;
    int status;
    const char *message;  // in the error or warning
    long maxRssKib;       // alone and six at once
  } cases[] = {
      {"interlaced-2gib", InterlacedZeros(16000, 16000, 4, 16, false), 1, "--max-memory",
       kClaimKib},
      {"interlaced-128mib", InterlacedZeros(4096, 4096, 4, 16, true), 0, nullptr, kBudgetKib},
      {"text-claims-2gib", start + BigEndian32(0x7fffffff) + "tEXtkey" + std::string(5000, 'x'), 1,
       "damaged PNG", kClaimKib},
      {"text-claims-60mib", start + BigEndian32(60 << 20) + "tEXtkey" + std::string(5000, 'x'), 1,
       "damaged PNG", kClaimKib},
      {"ztxt-inflates-100mib",
       start + imageData + CompressedText("Bomb", std::string(100 << 20, 'a')) + PngEnd(), 0,
       "inflates beyond the tool's limit", kInflateKib},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.file.size(), 2u << 20);
    const std::string in = directory.Path(std::string(c.name) + ".png");
    WriteFile(in, c.file);
    const ToolResult alone =
        MeasureTool({"tone", in, directory.Path("out.png"), "--compression", "1"});
    EXPECT_EQ(alone.status, c.status) << alone.err;
    if (c.message != nullptr) {
      EXPECT_EQ(LineCount(alone.err), 1) << alone.err;
      EXPECT_NE(alone.err.find(c.message), std::string::npos) << alone.err;
    }
    EXPECT_GT(alone.maxRssKib, 0);
    if (kRssIsTheTools) {
      EXPECT_LT(alone.maxRssKib, c.maxRssKib);
    }

    if (!kRssIsTheTools) continue;  // six at once only to measure them
    const std::string batch = directory.Path(std::string(c.name) + "-batch");
    const std::string outputs = directory.Path(std::string(c.name) + "-out");
    ASSERT_EQ(Shell("mkdir " + ShellQuote(batch)), 0);
    std::vector<std::string> arguments = {"tone"};
    for (int i = 0; i < 6; ++i) {
      const std::string copy = batch + "/" + std::to_string(i) + ".png";
      WriteFile(copy, c.file);
      arguments.push_back(copy);
    }
    arguments.insert(arguments.end(), {"-o", outputs, "--compression", "1"});
    const ToolResult six = MeasureTool(arguments);
    EXPECT_EQ(six.status, c.status) << six.err;
    EXPECT_LT(six.maxRssKib, c.maxRssKib);
  }

  // A real text chunk longer than the limit (--max-memory 16 MiB here) is
  // dropped with one warning before libpng allocates it; the rest is kept.
  const std::string in = directory.Path("long-text.png");
  const std::string out = directory.Path("long-text-out.png");
  WriteFile(in, start + Text("Long", std::string(17 << 20, 'x')) + Text("Short", "kept") +
                    imageData + PngEnd());
  const ToolResult run = RunTool({"tone", in, out, "--max-memory", "16"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(LineCount(run.err), 1) << run.err;
  EXPECT_NE(run.err.find("beyond the tool's limit"), std::string::npos) << run.err;
  const std::vector<Chunk> written = WalkChunks(out);
  ASSERT_NE(Find(written, "tEXt"), nullptr);
  EXPECT_EQ(Find(written, "tEXt")->data, std::string("Short\0kept", 10));
}

}  // namespace
}  // namespace corvel::testing
