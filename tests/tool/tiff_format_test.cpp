// TIFF through the tool: every page, the kind of alpha, resolution, the
// baseline tags and EXIF kept, the inputs libtiff decodes, and memory
// bounded before decoding. Fixtures are written with libtiff's own calls (or
// by hand, byte by byte, for damaged ones) and results read back with
// libtiff, ImageMagick, tiffinfo and exiftool rather than the tool's reader.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <corvel.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/tiff_exif.h"
#include "jobs/alpha_kind.h"
#include "photo_tools.h"
#include "reference.h"
#include "tool_runner.h"

namespace corvel::testing {
namespace {

// The command-line form of ToneSetting. The two must change together, since the expected samples
// come from that setting and the tool gets these words.
const std::vector<std::string> kTone = {"--gamma",        "1.7",  "--contrast", "12",
                                        "--input-levels", "4:250"};

// The same settings as the library takes them: gamma is in tenths, so 1.7 becomes 17, and the
// input levels 4:250 are the shadow and the highlight.
EnhanceSetting ToneSetting() {
  EnhanceSetting setting = NeutralSetting();
  setting.Gamma = 17;
  setting.Contrast = 12;
  setting.InputShadow = 4;
  setting.InputHighlight = 250;
  return setting;
}

// Takes the first list by value and returns it with the second one added, so callers can put kTone
// behind the words of a command without changing either.
std::vector<std::string> Words(std::vector<std::string> words,
                               const std::vector<std::string> &more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// The answer is found once and kept for the tests that follow. The exit status of tiffinfo -h is
// dropped by the semicolon; what counts for tiffinfo is whether the shell finds the command.
bool HaveTiffTools() {
  static const bool have =
      Shell("tiffinfo -h >/dev/null 2>&1; command -v tiffinfo >/dev/null") == 0 &&
      Shell("exiftool -ver >/dev/null 2>&1") == 0 && Shell("convert -version >/dev/null 2>&1") == 0;
  return have;
}

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in:
// inside a helper it would leave only the helper, and the test would go on.
#define CORVEL_SKIP_WITHOUT_TIFF_TOOLS() \
  if (!HaveTiffTools()) GTEST_SKIP() << "needs libtiff-tools, exiftool and imagemagick"

// One page of a TIFF: samples in the tool's layout (16-bit ones most
// significant byte first).
struct Page {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // 1 is grey, 2 grey and alpha, 3 RGB, 4 RGBA: with an even number the last channel is alpha.
  // WriteTiff derives the photometric tag and ExtraSamples from this number.
  int channels = 0;
  int depth = 8;
  bool associated = false;  // ExtraSamples: associated alpha
  // Used for grey pages only; with three or more channels WriteTiff writes RGB whatever this says.
  bool minIsWhite = false;
  std::vector<std::uint8_t> samples;
  // Called after the writer's own fields, so it can also replace one of them. It may be empty, and
  // then nothing is called.
  std::function<void(TIFF *)> tags;  // more tags, set before the pixels
};

// Holds for depths of 8 and 16 only, as the division gives whole bytes: 17 grey pixels of 16 bits
// take 17 * 1 * 2 = 34. The width is widened first, so the product is not cut to 32 bits.
std::size_t RowBytes(const Page &page) {
  return std::size_t{page.width} * page.channels * (page.depth / 8);
}

// Samples that vary in every channel and row.
std::vector<std::uint8_t> Pattern(const Page &page, std::uint32_t seed) {
  // The size comes from the page's width, height, channels and depth, so those must be set before
  // this is called.
  std::vector<std::uint8_t> samples(RowBytes(page) * page.height);
  // A linear congruential generator on unsigned numbers, which wrap around by definition: the same
  // seed gives the same bytes on every run. Each byte is taken from bits 16 to 23, since the
  // lowest bits of such a generator repeat soonest.
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::uint8_t &byte : samples) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return samples;
}

Page MakePage(std::uint32_t width, std::uint32_t height, int channels, int depth,
              std::uint32_t seed) {
  Page page;
  page.width = width;
  page.height = height;
  page.channels = channels;
  page.depth = depth;
  // Last, because Pattern reads the four fields set above.
  page.samples = Pattern(page, seed);
  return page;
}

// Turns 16-bit samples between most significant byte first, as the pages here hold them, and the
// machine's own order, in which libtiff takes and gives them. Swapping is its own inverse, so the
// writer and the reader share it.
void SwapPairs(std::vector<std::uint8_t> *bytes) {
  const std::uint16_t probe = 1;
  std::uint8_t first = 0;
  // The first byte of the number 1 is 0 only on a big-endian machine, where the two orders are the
  // same and nothing is to be swapped.
  std::memcpy(&first, &probe, 1);
  if (first == 0) return;
  for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) std::swap((*bytes)[i], (*bytes)[i + 1]);
}

// Writes the pages with libtiff, uncompressed strips of 4 rows.
bool WriteTiff(const std::string &path, const std::vector<Page> &pages) {
  // Mode "w" empties an existing file, so tests can write one fixture name again and again in a
  // loop.
  TIFF *tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) return false;
  bool ok = true;
  for (const Page &page : pages) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, page.depth);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, page.channels);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 page.channels >= 3 ? PHOTOMETRIC_RGB
                 : page.minIsWhite  ? PHOTOMETRIC_MINISWHITE
                                    : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Small strips give most fixtures several of them: 30 rows make 8 strips, the last one with 2
    // rows. The reader must therefore cope with a short last strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
    // The photometric tag accounts for one or three channels. The one beyond that has to be
    // declared in ExtraSamples, and this value tells premultiplied colour from plain colour.
    if (page.channels == 2 || page.channels == 4) {
      const std::uint16_t extra = page.associated ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (page.tags) page.tags(tiff);
    // The row is a copy because the bytes are swapped in place before writing; the page itself
    // must stay as it is, for tests compare the output with it afterwards.
    std::vector<std::uint8_t> row(RowBytes(page));
    // Stops at the first row that fails, and the directory is then not written either; the file is
    // still closed and the caller gets false.
    for (std::uint32_t y = 0; y < page.height && ok; ++y) {
      std::memcpy(row.data(), page.samples.data() + RowBytes(page) * y, row.size());
      if (page.depth == 16) SwapPairs(&row);
      ok = TIFFWriteScanline(tiff, row.data(), y, 0) >= 0;
    }
    // Ends this page and starts an empty directory, so the fields set on the next round belong to
    // the next page.
    ok = ok && TIFFWriteDirectory(tiff) == 1;
  }
  TIFFClose(tiff);
  return ok;
}

// A page as libtiff reads it back from the tool's output (contiguous strips).
struct ReadPage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;
  int depth = 0;
  int extraSample = -1;  // ExtraSamples' kind, -1 without
  // Stays 0 for a page without the tag, since libtiff leaves the variable alone when it finds no
  // value; 0 is also what the tag means when absent.
  std::uint32_t subfileType = 0;
  std::vector<std::uint8_t> samples;
};

// Reads pages until libtiff finds no further directory. A file that cannot be opened gives an
// empty list, so callers assert the number of pages before they index into it.
std::vector<ReadPage> ReadTiff(const std::string &path) {
  std::vector<ReadPage> pages;
  TIFF *tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return pages;
  // Opening the file has already read the first directory, so the test for another one comes at
  // the end of the round.
  do {
    ReadPage page;
    std::uint16_t channels = 0;
    std::uint16_t depth = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &depth);
    TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &page.subfileType);
    page.channels = channels;
    page.depth = depth;
    std::uint16_t extras = 0;
    std::uint16_t *kinds = nullptr;
    // The array belongs to libtiff and to the current directory, so its value is copied now. A
    // page with more than one extra sample keeps -1.
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extras, &kinds) != 0 && extras == 1) {
      page.extraSample = kinds[0];
    }
    const std::size_t rowBytes = std::size_t{page.width} * channels * (depth / 8);
    // Resizing fills with zeros. If a row cannot be read the loop stops, and the rest stays zero
    // and shows as a difference in the samples.
    page.samples.resize(rowBytes * page.height);
    for (std::uint32_t y = 0; y < page.height; ++y) {
      if (TIFFReadScanline(tiff, page.samples.data() + rowBytes * y, y, 0) < 0) break;
    }
    if (depth == 16) SwapPairs(&page.samples);
    pages.push_back(std::move(page));
  } while (TIFFReadDirectory(tiff) == 1);
  TIFFClose(tiff);
  return pages;
}

// The tone table on every colour sample, alpha (the last of 2 or 4) kept.
std::vector<std::uint8_t> ExpectedTone(const std::vector<std::uint8_t> &samples, int channels,
                                       int depth) {
  // One table entry for each possible sample: 256 at 8 bits, 65536 at 16. Should the library
  // refuse the setting the table is empty, and looking up the first colour sample throws instead
  // of passing unnoticed.
  const std::vector<std::uint16_t> table = LibraryTable(ToneSetting(), 1u << depth, 1u << depth);
  return TableOnColourSamples(samples, table, channels, depth);
}

// A page of a file as ImageMagick decodes it, in the map's layout.
std::vector<std::uint8_t> ImageMagickPage(const std::string &path, int page, const std::string &map,
                                          int depth) {
  const std::string raw = path + ".page.raw";
  // The page number in brackets is part of the name that ImageMagick parses, so it goes inside the
  // quotes. Most significant byte first matches the layout of Page, so 16-bit results compare
  // without swapping.
  const std::string command = "convert " + ShellQuote(path + "[" + std::to_string(page) + "]") +
                              " -depth " + std::to_string(depth) + " -endian MSB " + map + ":" +
                              ShellQuote(raw);
  // A failed conversion gives no samples, which differs from the samples of any real page.
  if (Shell(command) != 0) return {};
  const std::string bytes = ReadFile(raw);
  std::remove(raw.c_str());
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Gives what the command writes to standard output. Its exit status is dropped, and a pipe that
// cannot be opened also gives an empty text, so a test that expects nothing needs another check
// that the command works.
std::string Capture(const std::string &command) {
  std::string out;
  std::FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// exiftool's tags of one group (IFD0, ExifIFD, ...) of a page as "Tag :
// value" lines, as exiftool shows them (it names page n's directory IFDn).
// Shown, not as numbers: libtiff holds EXIF's fractions as floats, so 1/250
// comes back as 0.00400000019, which exiftool shows as 1/250.
std::set<std::string> ExiftoolGroup(const std::string &path, const std::string &group,
                                    int page = 0) {
  // -a keeps repeated tags, -s prints tag names instead of descriptions and -G1 puts the exact
  // group in brackets before each line, which is what the filter below looks for.
  const std::string listing = Capture("exiftool -m -a -s -G1 " + ShellQuote(path) + " 2>/dev/null");
  std::set<std::string> lines;
  std::istringstream in(listing);
  // Only "IFD0" takes the page number: page 2 is looked for as "[IFD2]". For groups such as
  // ExifIFD the page is ignored.
  const std::string wanted = "[" + (group == "IFD0" ? "IFD" + std::to_string(page) : group) + "]";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, wanted.size(), wanted) != 0) continue;
    std::string spaced;
    // exiftool pads its columns with spaces. Leading ones are dropped and runs become one, so
    // "[IFD0]   Make      : Corvel Camera Works" is kept as "Make : Corvel Camera Works", the form
    // the tests spell out.
    for (const char c : line.substr(wanted.size())) {
      if (c != ' ' || (!spaced.empty() && spaced.back() != ' ')) spaced += c;
    }
    lines.insert(spaced);
  }
  return lines;
}

// The lines that describe the encoding, which the writer sets.
std::set<std::string> WithoutEncoding(std::set<std::string> lines) {
  // These tags may differ between input and output although no metadata was lost: strip offsets,
  // for example, move with the size of the file, and ExifOffset is only a position.
  const char *const encoding[] = {"Compression",  "StripOffsets",   "StripByteCounts",
                                  "RowsPerStrip", "Predictor",      "PlanarConfiguration",
                                  "SampleFormat", "TileWidth",      "TileLength",
                                  "TileOffsets",  "TileByteCounts", "ExifOffset"};
  std::set<std::string> kept;
  for (const std::string &line : lines) {
    bool drop = false;
    for (const char *name : encoding) {
      const std::size_t size = std::strlen(name);
      // The name must be followed by a space, so that a longer tag name which merely begins with
      // one of these is kept.
      if (line.compare(0, size, name) == 0 && line.size() > size && line[size] == ' ') drop = true;
    }
    if (!drop) kept.insert(line);
  }
  return kept;
}

// One text in place of a set: when two of them differ, GoogleTest shows which lines do.
std::string Joined(const std::set<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

// Debian's icc-profiles-free: an RGB and a grey profile.
std::vector<std::uint8_t> Profile(bool grey) {
  // The profile has to fit the samples: a grey one for pages of one or two channels, an RGB one
  // for three or four.
  const std::string bytes =
      ReadFile(grey ? "/usr/share/color/icc/Gray.icc" : "/usr/share/color/icc/sRGB.icc");
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Every kind of metadata a TIFF holds, on one page of this layout.
void SetAllMetadata(TIFF *tiff, int channels, int depth) {
  TIFFSetField(tiff, TIFFTAG_MAKE, "Corvel Camera Works");
  TIFFSetField(tiff, TIFFTAG_MODEL, "CT-1");
  TIFFSetField(tiff, TIFFTAG_HOSTCOMPUTER, "scanner host");
  TIFFSetField(tiff, TIFFTAG_DATETIME, "2025:03:04 05:06:07");
  TIFFSetField(tiff, TIFFTAG_DOCUMENTNAME, "A test document");
  TIFFSetField(tiff, TIFFTAG_PAGENAME, "the first page");
  TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, "A description");
  TIFFSetField(tiff, TIFFTAG_ARTIST, "An artist");
  TIFFSetField(tiff, TIFFTAG_COPYRIGHT, "(c) nobody");
  TIFFSetField(tiff, TIFFTAG_SOFTWARE, "a scanner");
  // Two values: the page's number counted from 0, then the number of pages.
  TIFFSetField(tiff, TIFFTAG_PAGENUMBER, 0, 1);
  TIFFSetField(tiff, TIFFTAG_XPOSITION, 1.5);
  TIFFSetField(tiff, TIFFTAG_YPOSITION, 2.25);
  // These fractions are sums of powers of two, such as 0.3125 = 5/16 and 0.328125 = 21/64, so a
  // float holds them exactly and the text compared later needs no rounding.
  float white[2] = {0.3125f, 0.328125f};
  TIFFSetField(tiff, TIFFTAG_WHITEPOINT, white);
  float primaries[6] = {0.640625f, 0.328125f, 0.296875f, 0.59375f, 0.1484375f, 0.0625f};
  TIFFSetField(tiff, TIFFTAG_PRIMARYCHROMATICITIES, primaries);
  // Three pairs of black and white, one for each colour component, so the tag is set on colour
  // pages only.
  if (channels >= 3) {
    float reference[6] = {0, 255, 0, 255, 0, 255};
    TIFFSetField(tiff, TIFFTAG_REFERENCEBLACKWHITE, reference);
  }
  const std::size_t entries = std::size_t{1} << depth;
  // Static, so that the data outlives this call. It is filled again on each call because its size
  // depends on the depth: three curves of 256 or of 65536 entries.
  static std::vector<std::uint16_t> transfer;
  transfer.assign(3 * entries, 0);
  for (std::size_t i = 0; i < transfer.size(); ++i) {
    // Three ramps of different height, so that swapped curves show. At 8 bits the last entries are
    // 65535, 65535 / 2 = 32767 and 65535 / 3 = 21845.
    transfer[i] =
        static_cast<std::uint16_t>((i % entries) * 65535 / (entries - 1) / (1 + i / entries));
  }
  // libtiff takes three pointers for colour and one for grey, and as the arguments are variadic
  // the compiler cannot check their number. A grey page uses the first ramp alone.
  if (channels >= 3) {
    TIFFSetField(tiff, TIFFTAG_TRANSFERFUNCTION, transfer.data(), transfer.data() + entries,
                 transfer.data() + 2 * entries);
  } else {
    TIFFSetField(tiff, TIFFTAG_TRANSFERFUNCTION, transfer.data());
  }
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  static std::vector<std::uint8_t> profile;
  profile = Profile(channels < 3);
  TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()),
               profile.data());
  static const char xmp[] =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
      "xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='image/tiff'/></rdf:RDF>"
      "</x:xmpmeta><?xpacket end='w'?>";
  // The array ends in a zero that is not part of the packet, hence one byte less than its size.
  TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(sizeof xmp - 1), xmp);
  // Orientation 6, which exiftool shows as "Rotate 90 CW". A value other than upright is needed to
  // see that it is carried along.
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
}

// ---------------------------------------------------------------- pages

TEST(TiffPages, EveryPageGoesThroughToneAndInPlaceWithItsOwnLayoutAndTags) {
  CORVEL_SKIP_WITHOUT_TIFF_TOOLS();
  ScratchDirectory directory;
  // The pages differ in size, channels and depth, so that one decoded or written with another's
  // layout cannot pass.
  std::vector<Page> pages = {MakePage(40, 30, 3, 8, 1), MakePage(17, 9, 1, 16, 2),
                             MakePage(23, 11, 2, 8, 3)};
  pages[0].tags = [](TIFF *tiff) { TIFFSetField(tiff, TIFFTAG_PAGENUMBER, 0, 3); };
  pages[1].tags = [](TIFF *tiff) {
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(tiff, TIFFTAG_PAGENUMBER, 1, 3);
  };
  pages[2].tags = [](TIFF *tiff) {
    // The subfile type is a set of bits, 4 for a mask and 2 for a page. Both are set here, so the
    // value 6 has to come through whole.
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_MASK | FILETYPE_PAGE);
    TIFFSetField(tiff, TIFFTAG_PAGENUMBER, 2, 3);
  };
  const std::string in = directory.Path("pages.tif");
  ASSERT_TRUE(WriteTiff(in, pages));
  const std::string inPlace = directory.Path("in-place.tif");
  // --in-place replaces its input, so it works on a copy and the first file stays as the source of
  // the other run.
  ASSERT_EQ(Shell("cp " + ShellQuote(in) + " " + ShellQuote(inPlace)), 0);

  const std::string out = directory.Path("out.tif");
  ToolResult run = RunTool(Words({"tone", in, out}, kTone));
  ASSERT_EQ(run.status, 0) << run.err;
  run = RunTool(Words({"tone", inPlace, "--in-place"}, kTone));
  ASSERT_EQ(run.status, 0) << run.err;

  const char *const maps[] = {"rgb", "gray", "graya"};
  const std::uint32_t subfiles[] = {0, FILETYPE_REDUCEDIMAGE, FILETYPE_MASK | FILETYPE_PAGE};
  for (const std::string &path : {out, inPlace}) {
    SCOPED_TRACE(path);
    // Counted by tiffinfo as well, so the number of pages does not rest on ReadTiff alone.
    EXPECT_EQ(Capture("tiffinfo " + ShellQuote(path) + " 2>/dev/null | grep -c 'TIFF Directory'"),
              "3\n");
    const std::vector<ReadPage> read = ReadTiff(path);
    // Has to stop the test when it fails, since the loop indexes three pages.
    ASSERT_EQ(read.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("page " + std::to_string(i));
      EXPECT_EQ(read[i].width, pages[i].width);
      EXPECT_EQ(read[i].height, pages[i].height);
      EXPECT_EQ(read[i].channels, pages[i].channels);
      EXPECT_EQ(read[i].depth, pages[i].depth);
      EXPECT_EQ(read[i].subfileType, subfiles[i]);
      const std::vector<std::uint8_t> expected =
          ExpectedTone(pages[i].samples, pages[i].channels, pages[i].depth);
      EXPECT_EQ(read[i].samples, expected);
      // ImageMagick, reading the page on its own, agrees.
      if (pages[i].channels != 2) {
        EXPECT_EQ(ImageMagickPage(path, i, maps[i], pages[i].depth), expected);
      }
      // Page i must carry its own pair, such as "PageNumber : 1 3" for the second one, in the
      // directory that exiftool names after it.
      EXPECT_EQ(ExiftoolGroup(path, "IFD0", i)
                    .count("PageNumber " + std::string(": ") + std::to_string(i) + " 3"),
                1u);
    }
  }
}

TEST(TiffPages, AFormatOfOneImageRefusesSeveralPagesNamingTheirCount) {
  CORVEL_SKIP_WITHOUT_TIFF_TOOLS();
  ScratchDirectory directory;
  const std::string in = directory.Path("two.tif");
  ASSERT_TRUE(WriteTiff(in, {MakePage(8, 8, 3, 8, 1), MakePage(4, 4, 1, 8, 2)}));
  for (const char *name : {"out.png", "out.jpg", "out.webp"}) {
    SCOPED_TRACE(name);
    const ToolResult run = RunTool(Words({"tone", in, directory.Path(name)}, kTone));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("has 2 pages"), std::string::npos) << run.err;
    // One line for the whole refusal: several pages must not give several messages.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // Only the input is left: a refused run leaves neither an output nor a part of one.
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"two.tif"});
}

// A classic little-endian TIFF made byte by byte: IFDs of entries whose
// values longer than 4 bytes follow the IFD, for files libtiff would not write.
struct RawEntry {
  std::uint16_t tag;
  std::uint16_t type;  // 3 SHORT, 4 LONG
  std::vector<std::uint32_t> values;
};

// Appends the lowest size bytes of the value, least significant first: 8 in 4 bytes becomes 08 00
// 00 00. Higher bytes are dropped without notice.
void Put(std::string *out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

// One IFD at offset 8 whose next IFD is `next` (0: none, 8: itself), padded
// with `pixels` bytes of image data at the end (where offset tags point
// when given the value 0xffffffff).
std::string RawTiff(std::vector<RawEntry> entries, std::uint32_t next, std::size_t pixels) {
  // The byte order mark "II" and the number 42 in two bytes, which is '*' and then a zero. The
  // zero is pushed on its own, as it would end the string literal.
  std::string out = "II*";
  out.push_back(0);
  Put(&out, 8, 4);
  // A count of 2 bytes, 12 bytes an entry and 4 for the next IFD. The nine entries of
  // SmallGreyEntries take 2 + 108 + 4 = 114, so what follows starts at 122.
  const std::size_t ifdSize = 2 + 12 * entries.size() + 4;
  std::string data;
  const std::size_t dataStart = 8 + ifdSize;
  // Sizes of the out-of-line values first, then where the pixels start.
  std::size_t extra = 0;
  // A pass of its own, because the pixels come after all out-of-line values and their offset must
  // be known before the first entry is written.
  for (const RawEntry &entry : entries) {
    const std::size_t bytes = entry.values.size() * (entry.type == 3 ? 2 : 4);
    // Values of up to 4 bytes stand in the entry itself. Three SHORTs take 6 bytes and go behind
    // the IFD, one LONG stays.
    if (bytes > 4) extra += bytes;
  }
  const std::uint32_t pixelStart = static_cast<std::uint32_t>(dataStart + extra);
  Put(&out, entries.size(), 2);
  for (RawEntry &entry : entries) {
    // Every value marked this way gets the same offset, so several strips can share one run of
    // bytes. The entries are the function's own copy, and the caller's list keeps its marks.
    for (std::uint32_t &value : entry.values) {
      if (value == 0xffffffff) value = pixelStart;
    }
    const int size = entry.type == 3 ? 2 : 4;
    const std::size_t bytes = entry.values.size() * size;
    Put(&out, entry.tag, 2);
    Put(&out, entry.type, 2);
    Put(&out, entry.values.size(), 4);
    std::string values;
    for (const std::uint32_t value : entry.values) Put(&values, value, size);
    if (bytes <= 4) {
      // A short value stands at the front of the 4-byte field and the rest is filled with zeros.
      values.resize(4, '\0');
      out += values;
    } else {
      // Written before the values are appended, so the size of the data so far is exactly where
      // they will start.
      Put(&out, dataStart + data.size(), 4);
      data += values;
    }
  }
  Put(&out, next, 4);
  out += data;
  // A simple ramp, 0, 7, 14 and so on, cut to a byte.
  for (std::size_t i = 0; i < pixels; ++i) out.push_back(static_cast<char>(i * 7));
  return out;
}

std::vector<RawEntry> SmallGreyEntries() {
  // A complete 4 by 2 page of 8-bit grey: both rows in one uncompressed strip of 8 bytes, whose
  // offset is filled in when the file is built. No value needs room outside its entry.
  return {{256, 4, {4}},          {257, 4, {2}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}},
          {273, 4, {0xffffffff}}, {277, 3, {1}}, {278, 4, {2}}, {279, 4, {8}}};
}

// Three chains that do not end properly: the IFD at offset 8 naming itself, an offset far beyond
// the file, and one that leads into the pixels. The run has to end with one line about damage, and
// with no output.
TEST(TiffPages, LoopsAndBrokenChainsAreRefusedNotWalked) {
  CORVEL_SKIP_WITHOUT_TIFF_TOOLS();
  ScratchDirectory directory;
  const struct {
    const char *name;
    std::uint32_t next;
  } cases[] = {
      {"loop.tif", 8}, {"past-the-end.tif", 1u << 30}, {"into-the-pixels.tif", 0xffffffff}};
  for (const auto &entry : cases) {
    SCOPED_TRACE(entry.name);
    const std::string in = directory.Path(entry.name);
    std::uint32_t next = entry.next;
    // Here the value only marks the third case. RawTiff writes next as it is, so this case is
    // built with 0 and patched below, once the length of the file is known.
    std::string bytes = RawTiff(SmallGreyEntries(), next == 0xffffffff ? 0 : next, 8);
    if (next == 0xffffffff) {
      // The next IFD is the pixels' offset: 8 bytes that are no directory.
      const std::size_t at = 8 + 2 + 12 * SmallGreyEntries().size();
      // The file has 130 bytes, so the pixels start at 122 and the field to patch is at 118. Read
      // as a directory, the pixels begin with 00 07, a count of 1792 entries that 8 bytes cannot
      // hold.
      const std::uint32_t pixels = static_cast<std::uint32_t>(bytes.size() - 8);
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(pixels >> (8 * i));
    }
    WriteFile(in, bytes);
    const std::string out = directory.Path("out.tif");
    const ToolResult run = RunTool({"tone", in, out});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("damaged TIFF"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Checked as content: nothing of the image may have reached the output.
    EXPECT_EQ(ReadFile(out), "");
  }
  // The same page alone is fine: what was refused is the chain.
  const std::string good = directory.Path("good.tif");
  WriteFile(good, RawTiff(SmallGreyEntries(), 0, 8));
  const ToolResult run = RunTool({"tone", good, directory.Path("good-out.tif")});
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST(TiffPages, MorePagesThanTheToolReadsAreRefusedNamingTheirCount) {
  // Needs no outside tools, so it runs without the skip that most tests here begin with.
  ScratchDirectory directory;
  // 10001 directories of one 4x2 grey page each, chained, sharing its pixels.
  const std::vector<RawEntry> entries = SmallGreyEntries();
  const std::size_t ifdSize = 2 + 12 * entries.size() + 4;
  const std::uint32_t pages = 10001;
  // The IFDs stand one after another from offset 8, 114 bytes each, so the shared pixels start at
  // 8 + 114 * 10001 = 1140122.
  const std::uint32_t pixels = static_cast<std::uint32_t>(8 + ifdSize * pages);
  std::string bytes = "II*";
  bytes.push_back(0);
  Put(&bytes, 8, 4);
  for (std::uint32_t page = 0; page < pages; ++page) {
    Put(&bytes, entries.size(), 2);
    // Written here because RawTiff makes a single IFD. Each entry has exactly one value, so the
    // count is 1 and nothing goes out of line.
    for (const RawEntry &entry : entries) {
      Put(&bytes, entry.tag, 2);
      Put(&bytes, entry.type, 2);
      Put(&bytes, 1, 4);
      Put(&bytes, entry.values[0] == 0xffffffff ? pixels : entry.values[0],
          entry.type == 3 ? 2 : 4);
      // A SHORT fills only half of the 4-byte field; without these two bytes every later entry
      // would be shifted.
      if (entry.type == 3) Put(&bytes, 0, 2);
    }
    // Page p starts at 8 + 114 * p, so this points to the one after. The last page gets 0, which
    // ends the chain: nothing is wrong with the file but its length.
    Put(&bytes, page + 1 < pages ? 8 + ifdSize * (page + 1) : 0, 4);
  }
  bytes += std::string(8, '\x40');
  const std::string in = directory.Path("many.tif");
  WriteFile(in, bytes);
  const ToolResult run = RunTool({"tone", in, directory.Path("out.tif")});
  EXPECT_EQ(run.status, 1);
  // The whole message is compared. It names the true count, 10001, so the pages are counted beyond
  // the limit rather than given up at it.
  EXPECT_EQ(run.err, "corvel: '" + in + "': has 10001 pages, more than the 10000 read\n");
}

// ---------------------------------------------------------------- alpha

TEST(TiffAlpha, UnassociatingPremultipliedColourMatchesHandComputedValues) {
  using tool::UnassociateAlpha;
  // 8-bit RGBA: c' = round(c * 255 / a), at most 255; a = 0 gives 0.
  std::vector<std::uint8_t> rgba = {101, 50,  25, 129,  // (199.65, 98.84, 49.42)
                                    200, 255, 10, 100,  // (510 -> 255, 650 -> 255, 25.5 -> 26)
                                    7,   7,   7,  0,    // no alpha, no colour
                                    255, 128, 1,  255,  // opaque: unchanged
                                    1,   0,   2,  3};   // (85, 0, 170)
  // Works in place on 5 pixels of 4 channels at 8 bits. The alpha bytes themselves never change,
  // and a pixel without alpha loses its colour: 7, 7, 7 becomes 0, 0, 0.
  UnassociateAlpha(rgba.data(), 5, 4, 8);
  EXPECT_EQ(rgba, (std::vector<std::uint8_t>{200, 99, 49,  129, 255, 255, 26, 100, 0,   0,
                                             0,   0,  255, 128, 1,   255, 85, 0,   170, 3}));
  // 16-bit grey and alpha, most significant byte first.
  const auto pair = [](std::uint16_t v) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v >> 8),
                                     static_cast<std::uint8_t>(v)};
  };
  std::vector<std::uint8_t> grey;
  // (1000 * 65535 / 2000 = 32767.5 -> 32768), (1 * 65535 / 3 = 21845), clipped, opaque.
  for (const std::uint16_t v :
       std::vector<std::uint16_t>{1000, 2000, 1, 3, 60000, 50000, 65535, 65535, 12345, 65535}) {
    const std::vector<std::uint8_t> bytes = pair(v);
    grey.insert(grey.end(), bytes.begin(), bytes.end());
  }
  // The third pair is the clipped one: 60000 * 65535 / 50000 is 78642, more than 16 bits hold, so
  // it becomes 65535. In the last two alpha is full and the grey stays as it is.
  UnassociateAlpha(grey.data(), 5, 2, 16);
  std::vector<std::uint8_t> expected;
  for (const std::uint16_t v : std::vector<std::uint16_t>{32768, 2000, 21845, 3, 65535, 50000,
                                                          65535, 65535, 12345, 65535}) {
    const std::vector<std::uint8_t> bytes = pair(v);
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(grey, expected);
}

TEST(TiffAlpha, AssociatedAlphaStaysAssociatedInTiffAndIsUnassociatedForPng) {
  CORVEL_SKIP_WITHOUT_TIFF_TOOLS();
  ScratchDirectory directory;
  Page page;
  page.width = 3;
  page.height = 1;
  page.channels = 4;
  page.associated = true;
  // Hand-made pixels: a plain one, one whose colour exceeds its alpha and one without alpha.
  // Unassociating loses information in the last two, so equal samples after a run to TIFF show
  // that no such round trip took place.
  page.samples = {101, 50, 25, 129, 200, 255, 10, 100, 7, 7, 7, 0};
  Page grey = MakePage(5, 3, 2, 16, 9);
  grey.associated = true;
  for (const Page &source : {page, grey}) {
    SCOPED_TRACE(source.channels);
    const std::string in = directory.Path("associated.tif");
    ASSERT_TRUE(WriteTiff(in, {source}));
    // No settings: every sample comes back as it was, the kind of alpha too.
    const std::string out = directory.Path("out.tif");
    // Without settings the table changes nothing, so input and output can be compared directly.
    ToolResult run = RunTool({"tone", in, out});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<ReadPage> read = ReadTiff(out);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].extraSample, EXTRASAMPLE_ASSOCALPHA);
    EXPECT_EQ(read[0].samples, source.samples);
    EXPECT_NE(Capture("tiffinfo " + ShellQuote(out) + " 2>&1").find("assoc-alpha"),
              std::string::npos);
    // Settings apply to the colour as stored, premultiplied.
    run = RunTool(Words({"tone", in, out}, kTone));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadTiff(out).at(0).samples,
              ExpectedTone(source.samples, source.channels, source.depth));
    // PNG holds unassociated alpha only.
    const std::string png = directory.Path("out.png");
    run = RunTool({"tone", in, png});
    ASSERT_EQ(run.status, 0) << run.err;
    // The expected samples come from the tool's own function, which the hand-computed test before
    // this one checks; for the RGBA page they are compared with literal numbers as well.
    std::vector<std::uint8_t> unassociated = source.samples;
    tool::UnassociateAlpha(unassociated.data(), std::size_t{source.width} * source.height,
                           source.channels, source.depth);
    if (source.channels == 4) {
      EXPECT_EQ(unassociated,
                (std::vector<std::uint8_t>{200, 99, 49, 129, 255, 255, 26, 100, 0, 0, 0, 0}));
    }
    // ImageMagick reads the PNG, so neither the tool's writer nor its reader vouches for itself.
    EXPECT_EQ(DecodeWithImageMagick(png, source.channels == 4 ? "rgba" : "graya", source.depth),
              unassociated);
  }
}

TEST(TiffAlpha, WhiteIsZeroTurnsOverGreyAndKeepsAlpha) {
  CORVEL_SKIP_WITHOUT_TIFF_TOOLS();
  ScratchDirectory directory;
  for (const int depth : {8, 16}) {
    SCOPED_TRACE(depth);
    Page page = MakePage(6, 5, 2, depth, 4);
    // WriteTiff only changes the tag; the stored samples stay the same and now mean the opposite.
    page.minIsWhite = true;
    const std::string in = directory.Path("white-is-zero.tif");
    ASSERT_TRUE(WriteTiff(in, {page}));
    std::vector<std::uint8_t> black = page.samples;
    const std::size_t bytes = depth / 8;
    // Steps over whole pixels and turns only the grey half. Taking each byte from 255 is right for
    // 16 bits too, as 65535 - v flips every bit: 0x1234 becomes 0xEDCB.
    for (std::size_t i = 0; i < black.size(); i += 2 * bytes) {
      for (std::size_t b = 0; b < bytes; ++b)
        black[i + b] = static_cast<std::uint8_t>(255 - black[i + b]);
    }
    const std::string out = directory.Path("out.png");
    const ToolResult run = RunTool(Words({"tone", in, out}, kTone));
    ASSERT_EQ(run.status, 0) << run.err;
    // The table applies after the grey has been turned over. Applied before, it would give other
    // values, as the curve is not symmetrical.
    EXPECT_EQ(DecodeWithImageMagick(out, "graya", depth), ExpectedTone(black, 2, depth));
  }
}

// ---------------------------------------------------------------- metadata

TEST(TiffMetadata, EveryLayoutKeepsEveryKindOfMetadataTiffHolds) {
  CORVEL_SKIP_WITHOUT_TIFF_TOOLS();
  ScratchDirectory directory;
  // Indexed by the number of channels, hence the empty first name.
  const char *const maps[] = {"", "gray", "graya", "rgb", "rgba"};
  for (const int depth : {8, 16}) {
    for (const int channels : {1, 2, 3, 4}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(depth) + " bits");
      // The seed differs from one layout to the next, except where channels times depth agree, as
      // for 2 channels of 8 bits and 1 of 16.
      Page page = MakePage(19, 7, channels, depth, static_cast<std::uint32_t>(channels * depth));
      page.tags = [channels, depth](TIFF *tiff) { SetAllMetadata(tiff, channels, depth); };
      const std::string in = directory.Path("in.tif");
      const std::string withExif = directory.Path("in-exif.tif");
      ASSERT_TRUE(WriteTiff(in, {page}));
      // With -o exiftool refuses to write over an existing file, and the loop uses this name for
      // every layout.
      std::remove(withExif.c_str());
      // EXIF added by exiftool, into an EXIF directory of the page.
      ASSERT_EQ(Shell("exiftool -q -m -o " + ShellQuote(withExif) +
                      " -DateTimeOriginal='2024:05:06 07:08:09' -ExposureTime=1/250 -FNumber=8 "
                      "-ISO=200 " +
                      ShellQuote(in)),
                0);
      const std::string out = directory.Path("out.tif");
      const ToolResult run = RunTool(Words({"tone", withExif, out}, kTone));
      ASSERT_EQ(run.status, 0) << run.err;
      const std::vector<ReadPage> read = ReadTiff(out);
      ASSERT_EQ(read.size(), 1u);
      EXPECT_EQ(read[0].samples, ExpectedTone(page.samples, channels, depth));
      // Grey with alpha is left to libtiff's reading above; the other layouts are decoded by
      // ImageMagick as well.
      if (channels != 2) {
        EXPECT_EQ(ImageMagickPage(out, 0, maps[channels], depth), read[0].samples);
      }
      // The encoding tags are taken out on both sides, as the tool may choose its own strips and
      // compression; all other lines of IFD0 must agree.
      const std::set<std::string> before = WithoutEncoding(ExiftoolGroup(withExif, "IFD0"));
      EXPECT_EQ(Joined(WithoutEncoding(ExiftoolGroup(out, "IFD0"))), Joined(before));
      EXPECT_EQ(Joined(ExiftoolGroup(out, "ExifIFD")), Joined(ExiftoolGroup(withExif, "ExifIFD")));
      EXPECT_EQ(ExiftoolGroup(out, "ICC-header"), ExiftoolGroup(withExif, "ICC-header"));
      // Checks the fixture itself: the profile really is of the kind that fits the samples, so the
      // comparison above is not between two empty sets.
      EXPECT_EQ(ExiftoolGroup(withExif, "ICC-header")
                    .count(std::string("ColorSpaceData : ") + (channels < 3 ? "GRAY" : "RGB")),
                1u);
      EXPECT_EQ(ExiftoolGroup(out, "XMP-dc"), ExiftoolGroup(withExif, "XMP-dc"));
      // -b gives the curves as data; without it exiftool shows only a short note in place of long
      // values, and changed curves would go unnoticed.
      const std::string transfer = "exiftool -b -TransferFunction ";
      EXPECT_EQ(Capture(transfer + ShellQuote(out)), Capture(transfer + ShellQuote(withExif)));
      // Things that must be there, lest both sides lack them alike.
      for (const char *line :
           {"Make : Corvel Camera Works", "PageNumber : 0 1", "XResolution : 300",
            "ResolutionUnit : inches", "Orientation : Rotate 90 CW", "WhitePoint : 0.3125 0.328125",
            "DocumentName : A test document", "PageName : the first page"}) {
        EXPECT_EQ(before.count(line), 1u) << line << "\n" << Joined(before);
      }
      // libtiff keeps the fraction as a float on the way, so this shows that the value still reads
      // as 1/250 and not as a long decimal.
      EXPECT_EQ(ExiftoolGroup(out, "ExifIFD").count("ExposureTime : 1/250"), 1u)
          << Joined(ExiftoolGroup(out, "ExifIFD"));
      // --strip leaves the metadata out, the page's own kind in.
      const std::string stripped = directory.Path("stripped.tif");
      // Both the page's own tags, such as Make, and the EXIF directory must be gone.
      ASSERT_EQ(RunTool({"tone", withExif, stripped, "--strip"}).status, 0);
      const std::set<std::string> left = WithoutEncoding(ExiftoolGroup(stripped, "IFD0"));
      EXPECT_EQ(left.count("Make : Corvel Camera Works"), 0u);
      EXPECT_TRUE(ExiftoolGroup(stripped, "ExifIFD").empty());
    }
  }
}

TEST(TiffMetadata, ResolutionSurvivesTiffAndPng) {
  CORVEL_SKIP_WITHOUT_TIFF_TOOLS();
  ScratchDirectory directory;
  const std::string tif = directory.Path("in.tif");
  const std::string png = directory.Path("in.png");
  ASSERT_EQ(
      Shell("convert -size 12x8 gradient: -density 300 -units PixelsPerInch " + ShellQuote(tif)),
      0);
  ASSERT_EQ(
      Shell("convert -size 12x8 gradient: -density 300 -units PixelsPerInch " + ShellQuote(png)),
      0);
  const std::string centimetres = directory.Path("cm.tif");
  ASSERT_EQ(Shell("convert -size 12x8 gradient: -density 40 -units PixelsPerCentimeter " +
                  ShellQuote(centimetres)),
            0);
  // Takes the one line in which tiffinfo shows both axes and the unit, so a change of unit is seen
  // as well as a change of number.
  const auto resolution = [](const std::string &path) {
    return Capture("tiffinfo " + ShellQuote(path) + " 2>/dev/null | grep Resolution:");
  };
  // Pins the wording of that line on the fixture, before outputs are compared with it.
  ASSERT_EQ(resolution(tif), "  Resolution: 300, 300 pixels/inch\n");
  const struct {
    std::vector<std::string> steps;  // each file made from the one before
    std::string expected;
  } cases[] = {
      {{tif, "a.tif"}, "  Resolution: 300, 300 pixels/inch\n"},
      {{tif, "b.png", "b.tif"}, "  Resolution: 300, 300 pixels/inch\n"},
      {{png, "c.tif"}, "  Resolution: 300, 300 pixels/inch\n"},
      {{centimetres, "d.tif"}, "  Resolution: 40, 40 pixels/cm\n"},
  };
  for (const auto &entry : cases) {
    SCOPED_TRACE(entry.steps.back());
    // Walks the chain: the output of a step is the input of the next. From TIFF to PNG and back,
    // 300 dpi passes through 11811 pixels per metre, which is 299.9994 dpi, and has to come out as
    // 300.
    std::string from = entry.steps[0];
    for (std::size_t i = 1; i < entry.steps.size(); ++i) {
      const std::string to = directory.Path(entry.steps[i]);
      const ToolResult run = RunTool(Words({"tone", from, to}, kTone));
      ASSERT_EQ(run.status, 0) << run.err;
      from = to;
    }
    EXPECT_EQ(resolution(from), entry.expected);
  }
  // Reads b.tif, which the second case above has left. exiftool reports the value as stored, so
  // 299.9994 would show here.
  EXPECT_EQ(Capture("exiftool -s -s -s -XResolution -ResolutionUnit " +
                    ShellQuote(directory.Path("b.tif"))),
            "300\ninches\n");
}

TEST(TiffMetadata, ExifSurvivesJpegToTiffToJpegAndTiffToTiff) {
  CORVEL_SKIP_WITHOUT_TIFF_TOOLS();
  ScratchDirectory directory;
  const std::string jpeg = directory.Path("in.jpg");
  ASSERT_EQ(Shell("convert -size 32x24 plasma:fractal -seed 1 " + ShellQuote(jpeg) +
                  " && exiftool -q -overwrite_original -DateTimeOriginal='2024:05:06 07:08:09' "
                  "-ExposureTime=1/125 -FNumber=5.6 -ISO=400 -Orientation#=6 -Make=Corvel "
                  "-Model=CT-1 -GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 "
                  "-GPSLongitudeRef=E -GPSAltitude=35.5 " +
                  ShellQuote(jpeg)),
            0);
  // Three times -s prints the values alone, one a line in the order asked, so a missing tag
  // shortens the text. The # asks for the orientation as a number.
  const std::string tags =
      " -s -s -s -DateTimeOriginal -ExposureTime -FNumber -ISO -Orientation# -Make -Model "
      "-GPSLatitude -GPSLongitude -GPSAltitude ";
  const std::string expected = Capture("exiftool" + tags + ShellQuote(jpeg));
  // Written out, so that a fixture that lacks a tag fails here instead of agreeing with outputs
  // that lack it too.
  ASSERT_EQ(expected,
            "2024:05:06 07:08:09\n1/125\n5.6\n400\n6\nCorvel\nCT-1\n48 deg 51' 29.88\" N\n"
            "2 deg 17' 40.20\" E\n35.5 m\n");
  const std::string tif = directory.Path("a.tif");
  const std::string back = directory.Path("b.jpg");
  const std::string again = directory.Path("c.tif");
  // The order matters: the first step makes the TIFF that the other two read, one going back to
  // JPEG and one staying in TIFF.
  for (const auto &step :
       {std::make_pair(jpeg, tif), std::make_pair(tif, back), std::make_pair(tif, again)}) {
    SCOPED_TRACE(step.second);
    const ToolResult run = RunTool(Words({"tone", step.first, step.second}, kTone));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Capture("exiftool" + tags + ShellQuote(step.second)), expected);
  }
  const std::string directories = Capture("tiffinfo " + ShellQuote(again) + " 2>&1");
  // The values could be found elsewhere in the file, in XMP for example, so the two directories
  // themselves are looked for.
  EXPECT_NE(directories.find("EXIF directory"), std::string::npos) << directories;
  EXPECT_NE(directories.find("GPS directory"), std::string::npos) << directories;
}

// An EXIF field of a tag libtiff has no name for (a maker's) goes along
// as its bytes, into TIFF's EXIF directory and out of it.
TEST(TiffMetadata, ExifTagsLibtiffDoesNotKnowAreKept) {
  CORVEL_SKIP_WITHOUT_TIFF_TOOLS();
  ScratchDirectory directory;
  const std::string in = directory.Path("unknown.tif");
  {
    TIFF *tiff = TIFFOpen(in.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    // libtiff's documented order: the EXIF directory, then the page.
    std::uint64_t offset = 0;
    // Makes the handle's current directory an EXIF one, with EXIF's own fields; the fields set
    // from here until it is written go there and not into the page.
    TIFFCreateEXIFDirectory(tiff);
    // A writable array, as the name in TIFFFieldInfo is a pointer to non-const char that a string
    // literal does not convert to; static, so that it stays valid while libtiff may use it.
    static char name[] = "MakersOwn";
    const TIFFFieldInfo info = {
        0xC0DE, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED, FIELD_CUSTOM, 1, 1, name};
    // libtiff refuses to set a tag it has no description for, so the field is described on this
    // handle first.
    ASSERT_EQ(TIFFMergeFieldInfo(tiff, &info, 1), 0);
    const std::uint8_t bytes[6] = {'C', 'o', 'r', 'v', 'e', 'l'};
    // A field described with a variable 32-bit count takes the count before the pointer. The
    // arguments are variadic and are not converted, so the count has to be of exactly that type.
    ASSERT_EQ(TIFFSetField(tiff, 0xC0DE, std::uint32_t{6}, bytes), 1);
    TIFFSetField(tiff, EXIFTAG_FNUMBER, 4.0);
    // Writes the EXIF directory and stores its position in offset, which the page needs for its
    // own tag.
    ASSERT_EQ(TIFFWriteCustomDirectory(tiff, &offset), 1);
    // Drops the EXIF fields and starts an ordinary directory; the page's tags would otherwise be
    // set among EXIF's fields.
    TIFFFreeDirectory(tiff);
    TIFFCreateDirectory(tiff);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // The link from the page to the directory written before. Without it the EXIF data would be in
    // the file but out of reach.
    TIFFSetField(tiff, TIFFTAG_EXIFIFD, offset);
    std::uint8_t row[4] = {1, 2, 3, 4};
    ASSERT_GE(TIFFWriteScanline(tiff, row, 0, 0), 0);
    TIFFClose(tiff);
  }
  // -u makes exiftool show tags it has no name for, under a name built from their number; asking
  // in the ExifIFD group also fixes where the tag must be.
  const std::string tags = "exiftool -u -s -s -s -ExifIFD:Exif_0xc0de -FNumber ";
  ASSERT_EQ(Capture(tags + ShellQuote(in)), "Corvel\n4.0\n");
  for (const char *name : {"out.tif", "out.jpg", "out.png"}) {
    SCOPED_TRACE(name);
    const std::string out = directory.Path(name);
    const ToolResult run = RunTool(Words({"tone", in, out}, kTone));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Capture(tags + ShellQuote(out)), "Corvel\n4.0\n");
  }
  // And back from JPEG into TIFF.
  const std::string back = directory.Path("back.tif");
  // Starts from the JPEG that the loop above has written, so the field passes through two changes
  // of format.
  ASSERT_EQ(RunTool({"tone", directory.Path("out.jpg"), back}).status, 0);
  EXPECT_EQ(Capture(tags + ShellQuote(back)), "Corvel\n4.0\n");
}

TEST(TiffMetadata, UprightTiffGainsNoExif) {
  CORVEL_SKIP_WITHOUT_TIFF_TOOLS();
  ScratchDirectory directory;
  Page page = MakePage(6, 4, 3, 8, 5);
  // Top left is the upright orientation, which says nothing that a reader would not assume without
  // it, so no EXIF block may be made just to hold it.
  page.tags = [](TIFF *tiff) { TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT); };
  const std::string in = directory.Path("upright.tif");
  ASSERT_TRUE(WriteTiff(in, {page}));
  for (const char *name : {"out.jpg", "out.png", "out.webp", "out.tif"}) {
    SCOPED_TRACE(name);
    const std::string out = directory.Path(name);
    const ToolResult run = RunTool(Words({"tone", in, out}, kTone));
    ASSERT_EQ(run.status, 0) << run.err;
    // No output means that none of the tags is there. For TIFF the pointer to an EXIF directory is
    // asked for too, so an empty directory would also be noticed.
    EXPECT_EQ(Capture("exiftool -s -s -s -EXIF:Orientation -ExifIFD:all " + ShellQuote(out) +
                      (std::string(name) == "out.tif" ? " -ExifOffset" : "")),
              "")
        << name;
    // A TIFF has a byte order of its own, which exiftool always shows. In the other formats the
    // line appears only with an EXIF block, so an empty answer means there is no block at all.
    EXPECT_EQ(Capture("exiftool -s -s -s -ExifByteOrder " + ShellQuote(out)),
              std::string(name) == "out.tif" ? "Little-endian (Intel, II)\n" : "");
  }
}

// A big-endian EXIF structure as cameras write it: IFD0 with Make and the
// orientation, an EXIF directory with a fraction, a text and a SHORT.
std::vector<std::uint8_t> CameraExif() {
  // The offsets are counted by hand: IFD0 takes 2 + 3 * 12 + 4 = 42 bytes from 8 to 50, and the
  // EXIF directory as many up to 92. The fraction fills 92 to 99 and the text starts at 100, 105
  // bytes in all. One more entry would move all of these, and numbers used in the test below.
  return {'M', 'M', 0, 42, 0, 0, 0, 8,
          // IFD0 at 8: 3 entries, then no next IFD.
          0, 3, 0x01, 0x0F, 0, 2, 0, 0, 0, 4, 'C', 'a', 'm', 0,  // Make "Cam"
          0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0,              // Orientation 6
          0x87, 0x69, 0, 4, 0, 0, 0, 1, 0, 0, 0, 50,             // ExifIFD at 50
          0, 0, 0, 0,
          // The EXIF directory at 50: 3 entries, values from 92.
          0, 3, 0x82, 0x9A, 0, 5, 0, 0, 0, 1, 0, 0, 0, 92,  // ExposureTime at 92
          0x88, 0x27, 0, 3, 0, 0, 0, 1, 0x01, 0x90, 0, 0,   // ISO 400
          0x90, 0x03, 0, 2, 0, 0, 0, 5, 0, 0, 0, 100,       // DateTimeOriginal at 100
          0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 125,             // 1/125
          '2', '0', '2', '4', 0};
}

TEST(TiffExif, StructuresAreReadAndWrittenFieldByFieldAndDamageIsRefused) {
  tool::ExifContent content;
  ASSERT_TRUE(tool::ReadExifStructure(CameraExif(), &content));
  EXPECT_EQ(content.orientation, 6);
  ASSERT_EQ(content.text.size(), 1u);
  // The length is given because the text keeps its final zero: "Cam" is 4 bytes.
  EXPECT_EQ(content.text[0].bytes, std::string("Cam", 4));
  ASSERT_EQ(content.exif.size(), 3u);
  // Compared exactly: the numerator over the denominator as one double division.
  EXPECT_EQ(content.exif[0].numbers, std::vector<double>{1.0 / 125});
  EXPECT_EQ(content.exif[1].numbers, std::vector<double>{400});
  EXPECT_EQ(content.exif[2].bytes, std::string("2024", 5));
  EXPECT_TRUE(content.gps.empty());
  // Written little-endian with the fraction found again from its float.
  content.exif[0].numbers = {static_cast<double>(static_cast<float>(1.0 / 125))};
  // The number put in above is 1/125 as a float, about 0.00800000038 as a double. The writer has
  // to find the fraction 1/125 behind it, otherwise the exact comparison below fails.
  const std::vector<std::uint8_t> written = tool::BuildExifStructure(content);
  tool::ExifContent again;
  ASSERT_TRUE(tool::ReadExifStructure(written, &again));
  EXPECT_EQ(again.orientation, 6);
  EXPECT_EQ(again.text.at(0).bytes, content.text[0].bytes);
  EXPECT_EQ(again.exif.at(0).numbers, std::vector<double>{1.0 / 125});
  EXPECT_EQ(again.exif.at(2).bytes, content.exif[2].bytes);
  // Cut short anywhere, or pointing past its end, it is refused or read as
  // far as it goes; never read out of bounds (the sanitizers watch).
  const std::vector<std::uint8_t> whole = CameraExif();
  // Tries every length from 0 to 104 bytes. IFD0 ends at 50, so anything shorter must be refused;
  // from there on both a refusal and a partial reading are accepted.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    tool::ExifContent cut;
    const std::vector<std::uint8_t> part(whole.begin(),
                                         whole.begin() + static_cast<std::ptrdiff_t>(size));
    const bool read = tool::ReadExifStructure(part, &cut);
    EXPECT_TRUE(!read || size >= 50) << size;
  }
  std::vector<std::uint8_t> pointing = whole;
  // The third entry of IFD0 starts at 34 and its value fills bytes 42 to 45, lowest byte last.
  // This turns the offset 50 into 255, beyond the 105 bytes there are.
  pointing[45] = 0xFF;  // the EXIF directory at 0xFF...
  EXPECT_FALSE(tool::ReadExifStructure(pointing, &content));
}

// ---------------------------------------------------------------- inputs

TEST(TiffInputs, EveryLayoutAndCompressionLibtiffDecodesGivesTheLibrarysResult) {
  CORVEL_SKIP_WITHOUT_TIFF_TOOLS();
  ScratchDirectory directory;
  const std::string rgb = directory.Path("rgb.tif");
  const std::string rgba16 = directory.Path("rgba16.tif");
  const std::string grey = directory.Path("grey.tif");
  const std::string grey2 = directory.Path("grey2.tif");
  const std::string palette = directory.Path("palette.tif");
  ASSERT_EQ(Shell("convert -size 37x29 plasma:fractal -seed 3 -depth 8 " + ShellQuote(rgb)), 0);
  // Alpha grows from left to right as the column over the width, so the fixture has many different
  // alpha values.
  ASSERT_EQ(Shell("convert -size 37x29 plasma:fractal -seed 4 -alpha set -channel A -fx 'i/w' "
                  "+channel -depth 16 " +
                  ShellQuote(rgba16)),
            0);
  ASSERT_EQ(Shell("convert " + ShellQuote(rgb) + " -colorspace Gray -depth 8 " + ShellQuote(grey)),
            0);
  // Made at 2 bits a sample beforehand, since tiffcp rearranges a file but keeps its depth.
  ASSERT_EQ(Shell("convert " + ShellQuote(grey) + " -depth 2 " + ShellQuote(grey2)), 0);
  ASSERT_EQ(
      Shell("convert " + ShellQuote(rgb) + " -colors 16 -type Palette " + ShellQuote(palette)), 0);
  const struct {
    const char *name;
    const std::string *source;
    bool tiffcp;          // made by tiffcp, else by ImageMagick's convert
    const char *options;  // theirs
    const char *shows;    // in tiffinfo's account of the fixture
    const char *map;
    int depth;
  } cases[] = {
      {"none.tif", &rgb, true, "-c none", "Compression Scheme: None", "rgb", 8},
      {"lzw.tif", &rgb, true, "-c lzw", "LZW", "rgb", 8},
      {"lzw-predictor.tif", &rgba16, true, "-c lzw:2", "horizontal differencing", "rgba", 16},
      {"deflate.tif", &rgba16, true, "-c zip", "AdobeDeflate", "rgba", 16},
      {"packbits.tif", &grey, true, "-c packbits", "PackBits", "gray", 8},
      {"jpeg-ycbcr.tif", &rgb, true, "-c jpeg:90", "YCbCr", "rgb", 8},
      {"jpeg-rgb.tif", &rgb, true, "-c jpeg:r:90", "Compression Scheme: JPEG", "rgb", 8},
      {"tiles.tif", &rgba16, true, "-t -w 16 -l 16 -c zip", "Tile Width: 16", "rgba", 16},
      {"strips.tif", &rgb, true, "-s -r 3 -c lzw", "Rows/Strip: 3", "rgb", 8},
      // tiffcp separates the planes of 8-bit samples only.
      {"separate.tif", &rgba16, false, "-interlace plane -compress zip", "separate image planes",
       "rgba", 16},
      {"separate-tiles.tif", &rgb, true, "-p separate -t -w 16 -l 16", "separate image planes",
       "rgb", 8},
      {"grey-tiles.tif", &grey, true, "-t -w 16 -l 32 -c lzw", "Tile Length: 32", "gray", 8},
      {"white-is-zero-g4.tif", &grey, false, "-monochrome -compress Group4", "min-is-white", "gray",
       8},
      {"grey4.tif", &grey, false, "-depth 4", "Bits/Sample: 4", "gray", 8},
      {"grey2-tiles.tif", &grey2, true, "-t -w 16 -l 16", "Bits/Sample: 2", "gray", 8},
      // ImageMagick's palettes are of 16-bit colours, which the tool keeps.
      {"palette4.tif", &palette, true, "-c lzw", "palette color", "rgb", 16},
      {"palette8.tif", &rgb, false, "-colors 200 -type Palette -compress zip", "palette color",
       "rgb", 16},
      {"palette-tiles.tif", &palette, true, "-t -w 16 -l 16", "palette color", "rgb", 16},
  };
  for (const auto &entry : cases) {
    SCOPED_TRACE(entry.name);
    const std::string in = directory.Path(entry.name);
    // Builds the fixture with one of two tools; the options stand before the files for tiffcp and
    // between them for convert.
    ASSERT_EQ(Shell(entry.tiffcp ? std::string("tiffcp ") + entry.options + " " +
                                       ShellQuote(*entry.source) + " " + ShellQuote(in)
                                 : "convert " + ShellQuote(*entry.source) + " " + entry.options +
                                       " " + ShellQuote(in)),
              0);
    const std::string account = Capture("tiffinfo " + ShellQuote(in) + " 2>/dev/null");
    // Proves that the fixture has the layout its name promises. A tool that quietly ignored an
    // option would otherwise leave that layout untested.
    ASSERT_NE(account.find(entry.shows), std::string::npos) << account;
    // The expected samples come from the finished fixture, not from its source, so what JPEG
    // compression or fewer colours have changed is already in them.
    const std::vector<std::uint8_t> decoded = DecodeWithImageMagick(in, entry.map, entry.depth);
    ASSERT_FALSE(decoded.empty());
    const std::string out = directory.Path(std::string(entry.name) + ".png");
    const ToolResult run = RunTool(Words({"tone", in, out}, kTone));
    ASSERT_EQ(run.status, 0) << run.err;
    // "gray" is one channel although it has four letters; the other maps have one letter a
    // channel.
    const int channels =
        std::string(entry.map) == "gray" ? 1 : static_cast<int>(std::strlen(entry.map));
    EXPECT_EQ(DecodeWithImageMagick(out, entry.map, entry.depth),
              ExpectedTone(decoded, channels, entry.depth));
  }
  // CMYK and floating-point samples are refused in one line, naming what they are.
  const std::string cmyk = directory.Path("cmyk.tif");
  const std::string floats = directory.Path("float.tif");
  const struct {
    const std::string *name;
    std::string command;
    const char *message;
  } refused[] = {
      {&cmyk, "convert " + ShellQuote(rgb) + " -colorspace CMYK " + ShellQuote(cmyk),
       "only grey, palette and RGB images are read"},
      {&floats,
       "/usr/bin/python3 -c \"import sys; from PIL import Image; "
       "Image.new('F', (4, 3), 0.5).save(sys.argv[1])\" " +
           ShellQuote(floats),
       "32-bit samples"},
  };
  // Both files are valid TIFFs, so the message must say that they are unsupported, not damaged.
  for (const auto &entry : refused) {
    SCOPED_TRACE(*entry.name);
    const std::string &in = *entry.name;
    ASSERT_EQ(Shell(entry.command), 0);
    const ToolResult run = RunTool({"tone", in, directory.Path("refused.png")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("unsupported TIFF: " + std::string(entry.message)), std::string::npos)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

// A palette's colours, known by hand: 16-bit ones come out as RGB of 16
// bits, ones that are 8-bit values times 257 as RGB of 8 bits.
TEST(TiffInputs, APaletteGivesItsColoursAtTheDepthTheyNeed) {
  CORVEL_SKIP_WITHOUT_TIFF_TOOLS();
  ScratchDirectory directory;
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "16-bit colours" : "8-bit colours");
    std::vector<std::uint16_t> red = {0, 1000, 65535, 12345};
    std::vector<std::uint16_t> green = {65535, 2, 300, 40000};
    std::vector<std::uint16_t> blue = {7, 65534, 0, 32768};
    // Multiples of 257 in all three maps: an 8-bit value v widened to 16 bits is 257 * v, so 255
    // gives 65535. The other set has values such as 1000, which no 8-bit value gives.
    if (!wide) {
      red = {0, 257 * 3, 65535, 257 * 200};
      green = {65535, 257, 257 * 100, 0};
      blue = {257 * 7, 257 * 254, 0, 257 * 128};
    }
    // 2-bit indices, 5 pixels a row, 2 rows: 0 1 2 3 1 / 3 3 0 2 1.
    const std::vector<int> indices = {0, 1, 2, 3, 1, 3, 3, 0, 2, 1};
    const std::string in = directory.Path("palette.tif");
    TIFF *tiff = TIFFOpen(in.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 5);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 2);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2);
    // Four entries in each map, as 2-bit indices can name four colours.
    TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    for (std::uint32_t y = 0; y < 2; ++y) {
      // Five indices of 2 bits are 10 bits, so a row takes 2 bytes and the last 6 bits are unused.
      std::uint8_t row[2] = {};
      for (int x = 0; x < 5; ++x) {
        // The first pixel goes into the highest two bits. The indices 0 1 2 3 make 0x1B, and the
        // fifth pixel, 1, starts the next byte as 0x40.
        row[x / 4] =
            static_cast<std::uint8_t>(row[x / 4] | indices[5 * y + x] << (6 - 2 * (x % 4)));
      }
      ASSERT_GE(TIFFWriteScanline(tiff, row, y, 0), 0);
    }
    TIFFClose(tiff);
    const std::string out = directory.Path("out.tif");
    const ToolResult run = RunTool({"tone", in, out});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<ReadPage> read = ReadTiff(out);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].channels, 3);
    // The output's depth depends on the colours and not on the indices, which have 2 bits in both
    // cases.
    EXPECT_EQ(read[0].depth, wide ? 16 : 8);
    std::vector<std::uint8_t> expected;
    for (const int index : indices) {
      for (const std::vector<std::uint16_t> *map : {&red, &green, &blue}) {
        const std::uint16_t value = (*map)[index];
        if (wide) {
          expected.push_back(static_cast<std::uint8_t>(value >> 8));
          expected.push_back(static_cast<std::uint8_t>(value));
        } else {
          // Exact, without rounding, because this set holds only multiples of 257.
          expected.push_back(static_cast<std::uint8_t>(value / 257));
        }
      }
    }
    EXPECT_EQ(read[0].samples, expected);
  }
}

// ---------------------------------------------------------------- memory

// Max RSS in KiB of the tool run with these words.
long MaxRssKib(const std::vector<std::string> &words, int *status, std::string *err) {
  // Hands the three results out separately, so that a test can check the status and the message
  // together with the peak.
  const ToolResult run = RunToolMeasured(words);
  *status = run.status;
  *err = run.err;
  return run.maxRssKib;
}

TEST(TiffMemory, TilesAndStripsClaimingHugeSizesAreRefusedBeforeTheyAreAllocated) {
  ScratchDirectory directory;
  // 16384 x 16384 RGB (the most pixels allowed) in ~920 bytes: one tile,
  // separate planes of one strip each, or one contiguous strip claiming 2 GiB.
  const std::vector<RawEntry> common = {{256, 4, {16384}}, {257, 4, {16384}}, {258, 3, {8, 8, 8}},
                                        {259, 3, {8}},     {262, 3, {2}},     {277, 3, {3}}};
  // One tile as large as the image: 16384 * 16384 * 3 is 805306368 bytes once decoded, while the
  // file stores 800.
  std::vector<RawEntry> tile = common;
  tile.push_back({322, 4, {16384}});
  tile.push_back({323, 4, {16384}});
  tile.push_back({324, 4, {0xffffffff}});
  tile.push_back({325, 4, {800}});
  std::vector<RawEntry> planes = common;
  // The three strips share the same 800 bytes. With separate planes each stands for a whole plane
  // of 16384 * 16384 = 268435456 bytes.
  planes.push_back({273, 4, {0xffffffff, 0xffffffff, 0xffffffff}});
  planes.push_back({278, 4, {16384}});
  planes.push_back({279, 4, {800, 800, 800}});
  planes.push_back({284, 3, {2}});
  std::vector<RawEntry> strip = common;
  strip.push_back({273, 4, {0xffffffff}});
  strip.push_back({278, 4, {16384}});
  // The claimed byte count is one less than 2 GiB in a file of under 1000 bytes. That cannot be
  // true, so the file counts as damaged instead of too large for the budget.
  strip.push_back({279, 4, {0x7fffffff}});
  const struct {
    const char *name;
    const std::vector<RawEntry> *entries;
    const char *message;
  } bombs[] = {{"tile.tif", &tile, "more than --max-memory allows"},
               {"planes.tif", &planes, "more than --max-memory allows"},
               {"strip.tif", &strip, "damaged TIFF"}};
  std::vector<std::string> batch = {"tone"};
  // Nothing large is allocated before the refusal: the tool's baseline
  // (under the sanitizers too), far below what the claims would take.
  const long limitKib = 160 * 1024;
  for (const auto &bomb : bombs) {
    SCOPED_TRACE(bomb.name);
    const std::string in = directory.Path(bomb.name);
    WriteFile(in, RawTiff(*bomb.entries, 0, 800));
    // Shows that the input is small, so its size says nothing about the memory it asks for.
    EXPECT_LT(ReadFile(in).size(), 1000u);
    int status = 0;
    std::string err;
    const long rss = MaxRssKib({"tone", in, directory.Path("out.tif")}, &status, &err);
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find(bomb.message), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // A peak of 0 would mean that nothing was measured, and the upper bound after it would then
    // pass without meaning.
    EXPECT_GT(rss, 0);
    EXPECT_LT(rss, limitKib);
    // Two copies of each of the three files, with names that differ, make the six inputs of the
    // batch below.
    for (int copy = 0; copy < 2; ++copy) {
      const std::string name = directory.Path(std::to_string(copy) + "-" + bomb.name);
      ASSERT_EQ(Shell("cp " + ShellQuote(in) + " " + ShellQuote(name)), 0);
      batch.push_back(name);
    }
  }
  // Six at once, at the default threads.
  const std::string outDir = directory.Path("batch");
  batch.push_back("-o");
  batch.push_back(outDir);
  int status = 0;
  std::string err;
  const long rss = MaxRssKib(batch, &status, &err);
  EXPECT_EQ(status, 1) << err;
  // The files fail one by one and the batch goes on to the end: all six are counted, so the first
  // refusal does not hide the others.
  EXPECT_NE(err.find("6 of 6 files failed"), std::string::npos) << err;
  EXPECT_GT(rss, 0);
  // Files in parallel hold their bands of rows (a few MiB each, more with
  // ThreadSanitizer's shadow memory) while their strips fail: the budget of
  // 512 MiB and a baseline, still well short of one tile's claim (1.5 GiB).
  EXPECT_LT(rss, (512 + 64) * 1024);
}

}  // namespace
}  // namespace corvel::testing
