// The PNG image-data encoder: its stream is one valid zlib stream that
// libpng decodes back to the rows, filtered as libpng filters them, and the
// same bytes for every number of threads and every way the rows come in.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "formats/png_deflate.h"
#include "png_files.h"
#include "tool_runner.h"

namespace corvel::testing {
namespace {

using tool::PngDeflateOptions;
using tool::PngDeflater;
using tool::PngRowFormat;

// Checks a PNG image-data encoder by its output stream, its thread count and its refusals. The
// usual path is that a Shape gives a PngRowFormat, MakeRows fills the rows, Encode drives Start,
// AddRows and Finish while its sink gathers the stream, and Inflate gives the filtered rows back.
// These are compared with libpng's, or the streams of different settings with each other. MakeRows
// depends only on shape and seed, so a failure repeats. Tests that watch the sink, the thread
// count or the refusals drive a PngDeflater themselves.
struct Shape {
  std::uint32_t width;
  std::uint32_t height;
  int depth;
  int colourType;
};

// Asks RawPng for the count, so that the encoder's format and the reference image cannot disagree
// on it.
int Channels(int colourType) {
  RawPng png;
  png.colourType = colourType;
  return png.Channels();
}

// The palette flag is passed apart from the channels because a palette image and a grey one both
// have one channel.
PngRowFormat FormatOf(const Shape &shape) {
  PngRowFormat format;
  format.width = shape.width;
  format.height = shape.height;
  format.depth = shape.depth;
  format.channels = Channels(shape.colourType);
  format.palette = shape.colourType == PNG_COLOR_TYPE_PALETTE;
  return format;
}

// Rows like a photo's and worse: gradients with noise, flat runs, repeats
// of the row above and pure noise, so that every filter wins somewhere.
std::vector<std::uint8_t> MakeRows(const Shape &shape, std::uint32_t seed) {
  const std::size_t rowBytes = FormatOf(shape).RowBytes();
  std::vector<std::uint8_t> rows(rowBytes * shape.height);
  SampleGenerator random(seed);
  for (std::uint32_t y = 0; y < shape.height; ++y) {
    std::uint8_t *row = rows.data() + rowBytes * y;
    // One kind for the whole row. Kinds 0 to 3 replace the value below; kind 4 keeps the stepped
    // gradient.
    const std::uint32_t kind = random.Next() % 5;
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const std::uint32_t noise = random.Next();
      // Steps of 11 every five bytes: byte 12 of row 3 gets 12 / 5 * 11 + 6 = 28, plus noise of 0
      // to 3.
      std::uint32_t value = static_cast<std::uint32_t>(i / 5 * 11) + y * 2 + noise % 4;
      if (kind == 0) value = noise;
      if (kind == 1) value = static_cast<std::uint32_t>(i * 3 + y + noise % 3);
      if (kind == 2) value = y * 7 + noise % 2;
      // Copies the byte one row up. Row 0 has none above it, so there this kind gives zeros.
      if (kind == 3) value = y > 0 ? row[i - rowBytes] : 0;
      row[i] = static_cast<std::uint8_t>(value);
    }
  }
  return rows;
}

// Here ok stays false until Finish has succeeded, so bytes may hold only the start of a stream
// when it is false.
struct Encoded {
  bool ok = false;
  std::string bytes;
  int pieces = 0;
};

// Encodes the rows, handing them over `rowsPerCall` at a time.
Encoded Encode(const PngRowFormat &format, const std::vector<std::uint8_t> &rows,
               const PngDeflateOptions &options, std::uint32_t rowsPerCall) {
  Encoded encoded;
  PngDeflater deflater;
  const bool started =
      deflater.Start(format, options, [&](const std::uint8_t *data, std::size_t size) {
        encoded.bytes.append(reinterpret_cast<const char *>(data), size);
        // Counts the sink's calls, which the tests compare with the number of pieces they expect.
        ++encoded.pieces;
        return true;
      });
  EXPECT_TRUE(started) << deflater.Error();
  if (!started) return encoded;
  for (std::uint32_t y = 0; y < format.height; y += rowsPerCall) {
    // The last call takes what is left: 23 rows in fives go in as 5, 5, 5, 5 and 3.
    const std::uint32_t count = std::min(rowsPerCall, format.height - y);
    if (!deflater.AddRows(rows.data() + format.RowBytes() * y, count)) {
      // gtest's fatal assertions need a function returning void, so this records the failure and
      // returns by hand.
      ADD_FAILURE() << deflater.Error();
      return encoded;
    }
  }
  encoded.ok = deflater.Finish();
  EXPECT_TRUE(encoded.ok) << deflater.Error();
  return encoded;
}

// The length covers the data alone, while the CRC covers the type and the data, hence the joined
// body.
void AppendChunk(std::string *png, const char *type, const std::string &data) {
  const auto length = static_cast<std::uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) png->push_back(static_cast<char>(length >> shift));
  const std::string body = std::string(type, 4) + data;
  png->append(body);
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size())));
  for (int shift = 24; shift >= 0; shift -= 8) png->push_back(static_cast<char>(crc >> shift));
}

// The concatenated IDAT data of a PNG file.
std::string ImageData(const std::string &png) {
  std::string data;
  // Starts after the 8-byte signature. A chunk takes 12 bytes besides its data (length, type,
  // CRC), so the 13 bytes of IHDR move the position from 8 to 33.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length =
        static_cast<std::uint8_t>(png[at]) << 24 | static_cast<std::uint8_t>(png[at + 1]) << 16 |
        static_cast<std::uint8_t>(png[at + 2]) << 8 | static_cast<std::uint8_t>(png[at + 3]);
    // A file may split its image data over several IDAT chunks; joined in file order they are one
    // zlib stream.
    if (png.compare(at + 4, 4, "IDAT") == 0) data.append(png, at + 8, length);
    at += 12 + length;
  }
  return data;
}

// Covers a single pixel, single rows and columns, samples of 1, 4, 8 and 16 bits, and one to four
// channels. The palette shape has to keep 8 bits, since the first test changes its indices a byte
// at a time.
const Shape kShapes[] = {
    {1, 1, 8, PNG_COLOR_TYPE_GRAY},          {9, 1, 8, PNG_COLOR_TYPE_RGB},
    {1, 40, 16, PNG_COLOR_TYPE_GRAY},        {37, 23, 8, PNG_COLOR_TYPE_GRAY_ALPHA},
    {64, 50, 16, PNG_COLOR_TYPE_RGB_ALPHA},  {333, 17, 8, PNG_COLOR_TYPE_RGB},
    {100, 101, 16, PNG_COLOR_TYPE_RGB},      {20, 30, 8, PNG_COLOR_TYPE_RGB_ALPHA},
    {41, 26, 16, PNG_COLOR_TYPE_GRAY_ALPHA}, {50, 12, 8, PNG_COLOR_TYPE_PALETTE},
    {14, 9, 4, PNG_COLOR_TYPE_GRAY},         {72, 3, 1, PNG_COLOR_TYPE_GRAY},
};

std::string Describe(const Shape &shape) {
  return std::to_string(shape.width) + "x" + std::to_string(shape.height) + ", " +
         std::to_string(shape.depth) + " bits, colour type " + std::to_string(shape.colourType);
}

TEST(PngDeflate, LibpngDecodesTheRowsFilteredAsLibpngFiltersThem) {
  ScratchDirectory directory;
  std::uint32_t seed = 1;
  for (const Shape &shape : kShapes) {
    SCOPED_TRACE(Describe(shape));
    const PngRowFormat format = FormatOf(shape);
    RawPng image = MakePng(shape.width, shape.height, shape.colourType, shape.depth, seed);
    // MakePng supplies the header fields and the palette; only its random rows are replaced, by
    // ones that give the filters something to choose between.
    image.rows = MakeRows(shape, seed++);
    if (shape.colourType == PNG_COLOR_TYPE_PALETTE) {
      // MakePng gives an 8-bit image 256 palette entries, so each index below 200 has a colour.
      for (std::uint8_t &index : image.rows) index = static_cast<std::uint8_t>(index % 200);
    }
    PngDeflateOptions options;
    options.threads = 3;
    options.pieceBytes = 700;  // several pieces even in small images
    const Encoded encoded = Encode(format, image.rows, options, 5);
    ASSERT_TRUE(encoded.ok);

    // libpng's own file of the same image: its filtered rows are ours.
    const std::string reference = directory.Path("libpng.png");
    ASSERT_TRUE(WriteRawPng(reference, image));
    // The inflated streams are compared, not the compressed ones: two compressors may pack the
    // same filtered rows differently.
    std::string expected;
    std::string filtered;
    ASSERT_TRUE(Inflate(ImageData(ReadFile(reference)), &expected));
    ASSERT_TRUE(Inflate(encoded.bytes, &filtered));
    EXPECT_TRUE(filtered == expected);

    // Our stream in place of libpng's: the same rows come back.
    const std::string file = ReadFile(reference);
    std::string ours = file.substr(0, 8 + 25);  // the signature and IHDR
    std::size_t at = 8 + 25;
    // Copies the chunks between IHDR and the first IDAT unchanged, as a palette image cannot be
    // decoded without its PLTE.
    while (file.compare(at + 4, 4, "IDAT") != 0) {  // PLTE, tRNS
      // The low two bytes of the length are enough here: PLTE has at most 256 * 3 = 768 bytes and
      // tRNS at most 256.
      const std::size_t length =
          static_cast<std::uint8_t>(file[at + 2]) << 8 | static_cast<std::uint8_t>(file[at + 3]);
      ours.append(file, at, 12 + length);
      at += 12 + length;
    }
    // Wraps the whole stream in one chunk, however many pieces the encoder delivered it in.
    AppendChunk(&ours, "IDAT", encoded.bytes);
    AppendChunk(&ours, "IEND", "");
    WriteFile(directory.Path("ours.png"), ours);
    RawPng decoded;
    ASSERT_TRUE(ReadRawPng(directory.Path("ours.png"), &decoded));
    EXPECT_TRUE(decoded.rows == image.rows);
  }
}

TEST(PngDeflate, EveryFilterIsChosenInTheTestImages) {
  const Shape shape = {100, 101, 16, PNG_COLOR_TYPE_RGB};
  const PngRowFormat format = FormatOf(shape);
  const Encoded encoded = Encode(format, MakeRows(shape, 7), PngDeflateOptions(), 101);
  std::string filtered;
  ASSERT_TRUE(Inflate(encoded.bytes, &filtered));
  // Each row is preceded by its filter byte: (600 + 1) * 101 = 60701 bytes. The size must be right
  // before the loop below steps through the rows.
  ASSERT_EQ(filtered.size(), (format.RowBytes() + 1) * shape.height);
  int used[5] = {};
  for (std::uint32_t y = 0; y < shape.height; ++y) {
    const auto filter = static_cast<std::uint8_t>(filtered[(format.RowBytes() + 1) * y]);
    // Fatal, because the value indexes the array of five on the next line.
    ASSERT_LT(filter, 5);
    ++used[filter];
  }
  for (int filter = 0; filter < 5; ++filter) EXPECT_GT(used[filter], 0) << "filter " << filter;
}

TEST(PngDeflate, ThreadsAndRowsPerCallDoNotChangeTheBytes) {
  for (const Shape &shape : kShapes) {
    SCOPED_TRACE(Describe(shape));
    const PngRowFormat format = FormatOf(shape);
    const std::vector<std::uint8_t> rows = MakeRows(shape, shape.width);
    // Filtered size, with one filter byte a row; the number of pieces follows from it.
    const std::uint64_t total = (format.RowBytes() + 1) * shape.height;
    for (const std::size_t pieceBytes : {std::size_t{61}, std::size_t{997}, tool::kPngPieceBytes}) {
      // Each piece sets up a compressor afresh: tiny ones only in small images.
      if (pieceBytes < 100 && total > 16384) continue;
      for (const int level : {tool::kPngDefaultLevel, 0, 1, 9, tool::kPngMaxLevel}) {
        PngDeflateOptions options;
        options.pieceBytes = pieceBytes;
        options.level = level;
        options.threads = 1;
        // The yardstick for this piece size and level: one thread, with the rows in a single call.
        // Changing the piece size or level may change the bytes, so each pair gets its own.
        const Encoded reference = Encode(format, rows, options, shape.height);
        ASSERT_TRUE(reference.ok);
        std::string filtered;
        ASSERT_TRUE(Inflate(reference.bytes, &filtered)) << pieceBytes << ", level " << level;
        // Division rounded up: 25650 filtered bytes in pieces of 997 make 26, the last one short.
        EXPECT_EQ(reference.pieces, static_cast<int>((total + pieceBytes - 1) / pieceBytes));
        // Every way of handing the work out at one level; the others, once.
        // Many threads both within the memory's slots and with as many
        // slots as threads.
        struct Spread {
          unsigned threads;
          std::size_t memoryBytes;
        };
        const std::size_t unbounded = SIZE_MAX;
        std::vector<Spread> spreads = {{3, tool::kPngEncoderBytes}};
        std::vector<std::uint32_t> rowsPerCall = {4};
        if (level == tool::kPngDefaultLevel) {
          // Zero threads stands for one per core. The last entry allows one byte of memory, less
          // than a slot, with which the encoder must still work on a single thread.
          spreads = {{2, tool::kPngEncoderBytes},
                     {3, tool::kPngEncoderBytes},
                     {8, tool::kPngEncoderBytes},
                     {0, tool::kPngEncoderBytes},
                     {64, tool::kPngEncoderBytes},
                     {256, tool::kPngEncoderBytes},
                     {64, unbounded},
                     {256, unbounded},
                     {8, 1}};
          rowsPerCall = {1, 4, shape.height};
        }
        for (const Spread &spread : spreads) {
          for (const std::uint32_t rowCount : rowsPerCall) {
            options.threads = spread.threads;
            options.memoryBytes = spread.memoryBytes;
            const Encoded encoded = Encode(format, rows, options, rowCount);
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing two long binary strings;
            // the message names the settings instead.
            EXPECT_TRUE(encoded.bytes == reference.bytes)
                << pieceBytes << " bytes a piece, level " << level << ", " << spread.threads
                << " threads, " << spread.memoryBytes << " bytes of memory, " << rowCount
                << " rows a call";
          }
        }
      }
    }
  }
}

// The bit offsets, within their byte, at which the pieces of a stream were
// joined: where each empty stored block that ends a piece begins.
std::vector<int> JoinOffsets(const std::string &stream) {
  std::vector<int> offsets;
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(stream.data());
  // Deflate fills each byte from its lowest bit, so bit n of the stream is bit n % 8 of byte n /
  // 8.
  const auto bitAt = [&](std::uint64_t bit) { return bytes[bit / 8] >> (bit % 8) & 1; };
  z_stream z = {};
  if (inflateInit(&z) != Z_OK) return offsets;
  z.next_in = const_cast<Bytef *>(bytes);
  z.avail_in = static_cast<uInt>(stream.size());
  std::vector<std::uint8_t> out(1 << 16);
  for (;;) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // Z_BLOCK makes inflate return at block boundaries too, not just when the output is full. The
    // decoded bytes are dropped, since only the positions matter.
    const int result = inflate(&z, Z_BLOCK);
    // Leaves the loop at the end of the stream as well as on an error; the offsets found so far
    // are returned either way.
    if (result != Z_OK) break;
    // 128 is set when inflate has stopped between blocks and 64 when the block it was in is the
    // last. So stops caused by a full buffer, and the end of the last block, are passed over.
    if ((z.data_type & 128) == 0 || (z.data_type & 64) != 0) continue;
    // The low three bits of data_type count the unread bits of the last byte taken. With 10 bytes
    // taken and 3 bits unread, the next block begins at bit 80 - 3 = 77, which is offset 5.
    const std::uint64_t header =
        8 * static_cast<std::uint64_t>(z.next_in - bytes) - static_cast<unsigned>(z.data_type & 7);
    // The first header bit only marks the last block; the two after it are the type, and both are
    // zero for a stored block.
    if (header + 3 > 8 * stream.size() || bitAt(header + 1) != 0 || bitAt(header + 2) != 0) {
      continue;  // not a stored block
    }
    // A stored block's lengths start at the next whole byte after its 3 header bits: a header at
    // bit 77 ends at 80, so byte 10; one at bit 78 ends at 81, so byte 11.
    const std::size_t lengths = (header + 3 + 7) / 8;
    // An empty block has length 0 followed by its complement. The string needs its explicit size,
    // as it begins with zero bytes.
    if (lengths + 4 <= stream.size() &&
        stream.compare(lengths, 4, std::string("\0\0\xff\xff", 4)) == 0) {
      offsets.push_back(static_cast<int>(header % 8));
    }
  }
  inflateEnd(&z);
  return offsets;
}

TEST(PngDeflate, PiecesJoinAtEveryBitOffset) {
  // Pieces of about two rows of varied content end at varied bits.
  const Shape shape = {150, 400, 8, PNG_COLOR_TYPE_GRAY};
  const PngRowFormat format = FormatOf(shape);
  const std::vector<std::uint8_t> rows = MakeRows(shape, 11);
  PngDeflateOptions whole;
  whole.level = 0;
  whole.pieceBytes = std::size_t{1} << 30;
  std::string expected;  // one piece in stored blocks: nothing joined
  ASSERT_TRUE(Inflate(Encode(format, rows, whole, shape.height).bytes, &expected));
  // 150 bytes and a filter byte for each of the 400 rows.
  ASSERT_EQ(expected.size(), 151u * 400u);
  for (const int level : {1, tool::kPngDefaultLevel, tool::kPngMaxLevel}) {
    SCOPED_TRACE("level " + std::to_string(level));
    PngDeflateOptions options;
    options.level = level;
    // Slightly less than two rows of 151 bytes: 60400 / 293 rounds up to 207 pieces, and so 206
    // joins.
    options.pieceBytes = 293;
    options.threads = 4;
    const Encoded encoded = Encode(format, rows, options, 9);
    ASSERT_TRUE(encoded.ok);
    std::string filtered;
    ASSERT_TRUE(Inflate(encoded.bytes, &filtered));  // Adler-32 included
    // The filtered rows must also be those of level 0, so the level may affect only the
    // compression.
    EXPECT_TRUE(filtered == expected);
    const std::vector<int> offsets = JoinOffsets(encoded.bytes);
    // The last piece ends the stream instead of being joined to another, hence one join fewer than
    // pieces.
    EXPECT_EQ(offsets.size(), static_cast<std::size_t>(encoded.pieces - 1));
    // The bits of a piece have to be shifted by a different amount for each offset, so an offset
    // that never occurs would leave its shift untested.
    for (int offset = 0; offset < 8; ++offset) {
      EXPECT_NE(std::count(offsets.begin(), offsets.end(), offset), 0) << "offset " << offset;
    }
  }
}

TEST(PngDeflate, APhotoSizedImageInDefaultPieces) {
  // 3.4 MiB of filtered rows: four pieces of the default size, the last one short.
  const Shape shape = {1200, 1000, 8, PNG_COLOR_TYPE_RGB};
  const PngRowFormat format = FormatOf(shape);
  const std::vector<std::uint8_t> rows = MakeRows(shape, 3);
  PngDeflateOptions options;
  options.threads = 1;
  // Seven rows a call do not divide 1000: 142 full calls are followed by one of 6 rows, and calls
  // and pieces end at different places.
  const Encoded one = Encode(format, rows, options, 7);
  options.threads = 4;
  const Encoded four = Encode(format, rows, options, 1000);
  EXPECT_EQ(one.pieces, 4);
  EXPECT_TRUE(one.bytes == four.bytes);
  std::string filtered;
  ASSERT_TRUE(Inflate(four.bytes, &filtered));
  EXPECT_EQ(filtered.size(), 3601u * 1000u);
}

TEST(PngDeflate, PiecesLeaveAsTheyAreDoneNotAtTheEnd) {
  const Shape shape = {100, 200, 8, PNG_COLOR_TYPE_RGB};
  const PngRowFormat format = FormatOf(shape);
  const std::vector<std::uint8_t> rows = MakeRows(shape, 4);
  PngDeflateOptions options;
  options.threads = 2;
  // 200 rows of 301 bytes are 60200 bytes, hence 61 pieces.
  options.pieceBytes = 1000;  // 61 pieces, at most 2 in flight
  int pieces = 0;
  PngDeflater deflater;
  ASSERT_TRUE(deflater.Start(format, options, [&](const std::uint8_t *, std::size_t) {
    ++pieces;
    return true;
  }));
  ASSERT_TRUE(deflater.AddRows(rows.data(), shape.height));
  // Checked before Finish: an encoder that kept its output to the end would have delivered nothing
  // yet.
  EXPECT_GE(pieces, 61 - 2);
  ASSERT_TRUE(deflater.Finish());
  EXPECT_EQ(pieces, 61);
}

// One thread a piece up to the threads asked for and the slots the memory
// makes; a single one needs no workers.
TEST(PngDeflate, StartsAThreadForEveryPieceUpToTheThreadsAndSlots) {
  const Shape shape = {100, 20, 8, PNG_COLOR_TYPE_RGB};  // 20 rows of 301 bytes
  const PngRowFormat format = FormatOf(shape);
  const std::vector<std::uint8_t> rows = MakeRows(shape, 6);
  // hardware_concurrency may return 0 when the number is unknown; the expected count is then one
  // thread.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t unbounded = SIZE_MAX;
  const std::size_t byDefault = tool::kPngEncoderBytes;
  // A slot of 100-byte pieces at level 10: the matcher's 6 MiB, two rows
  // besides the piece's and its compressed bytes (piece, a thousandth, 64).
  const std::size_t slot = (std::size_t{6} << 20) + (100 + 2 * 301) + (100 + 0 + 64);
  struct Case {
    unsigned threads;
    std::size_t pieceBytes;
    int level;
    std::size_t memoryBytes;
    unsigned expected;
  };
  // The 20 rows make 6020 filtered bytes. Pieces of 2007 bytes give 3, pieces of 3010 exactly 2,
  // and pieces of 100 give 61. The expected count is the smallest of the threads asked for, the
  // pieces and the slots in memory, but at least 1; one byte short of three slots therefore gives
  // 2.
  const Case cases[] = {
      {8, 6020 / 3 + 1, 10, byDefault, 3},            // 3 pieces
      {8, 6020 / 2, 10, byDefault, 2},                // 2 pieces, exactly
      {8, 6020, 10, byDefault, 1},                    // 1 piece
      {2, 100, 10, byDefault, 2},                     // 61 pieces
      {1, 100, 10, byDefault, 1},                     // the calling thread alone
      {0, 1, 10, unbounded, std::min(cores, 6020u)},  // one per core
      // 100 MiB hold 16 slots of 6 MiB and a little more.
      {0, 1, 10, byDefault, std::min(cores, 16u)},
      {256, 100, 10, byDefault, 16},
      {256, 100, 10, unbounded, 61},
      {8, 100, 10, 3 * slot, 3},
      {8, 100, 10, 3 * slot - 1, 2},
      {8, 100, 10, 1, 1},  // less than a slot: one all the same
      // At level 1 a slot takes 198 KiB: 514 fit, more than the pieces.
      {256, 100, 1, byDefault, 61},
  };
  for (const Case &c : cases) {
    PngDeflateOptions options;
    options.threads = c.threads;
    options.pieceBytes = c.pieceBytes;
    options.level = c.level;
    options.memoryBytes = c.memoryBytes;
    PngDeflater deflater;
    ASSERT_TRUE(
        deflater.Start(format, options, [](const std::uint8_t *, std::size_t) { return true; }));
    // Read before a row is added: the count has to follow from the format and options alone.
    EXPECT_EQ(deflater.Threads(), c.expected)
        << c.threads << " threads, " << c.pieceBytes << " bytes a piece, level " << c.level << ", "
        << c.memoryBytes << " bytes of memory";
    // Runs each encoder to its end, so that a thread count that can start but not finish fails as
    // well.
    ASSERT_TRUE(deflater.AddRows(rows.data(), shape.height));
    ASSERT_TRUE(deflater.Finish());
  }
}

TEST(PngDeflate, ARefusingSinkStopsTheEncoder) {
  const Shape shape = {100, 200, 8, PNG_COLOR_TYPE_RGB};
  const PngRowFormat format = FormatOf(shape);
  const std::vector<std::uint8_t> rows = MakeRows(shape, 5);
  for (const unsigned threads : {1u, 4u}) {
    PngDeflateOptions options;
    options.threads = threads;
    options.pieceBytes = 1000;
    int pieces = 0;
    PngDeflater deflater;
    // The sink accepts pieces 1 and 2 and refuses the third, long before the 61 that the rows
    // would make.
    ASSERT_TRUE(deflater.Start(format, options,
                               [&](const std::uint8_t *, std::size_t) { return ++pieces < 3; }));
    EXPECT_FALSE(deflater.AddRows(rows.data(), shape.height));
    // A refusal comes from the caller's own sink, so it is reported by the false result alone and
    // leaves no error text.
    EXPECT_EQ(deflater.Error(), "");
    // The refusal is final: neither more rows nor Finish may succeed after it.
    EXPECT_FALSE(deflater.AddRows(rows.data(), 1));
    EXPECT_FALSE(deflater.Finish());
    // Still exactly 3: pieces that other threads had under way when the sink refused must not
    // reach it.
    EXPECT_EQ(pieces, 3);
  }
}

TEST(PngDeflate, RefusesBadFormatsOptionsAndRowCounts) {
  const auto sink = [](const std::uint8_t *, std::size_t) { return true; };
  PngRowFormat good;
  good.width = 4;
  good.height = 3;
  struct Case {
    PngRowFormat format;
    PngDeflateOptions options;
  };
  std::vector<Case> cases;
  // Nine copies of settings that work, each then spoiled in one field, so that a refusal can be
  // due only to that field.
  for (int i = 0; i < 9; ++i) cases.push_back({good, PngDeflateOptions()});
  cases[0].format.width = 0;
  cases[1].format.height = 0;
  cases[2].format.depth = 12;
  cases[3].format.channels = 0;
  cases[4].format.channels = 5;
  cases[5].options.level = tool::kPngMaxLevel + 1;
  cases[6].options.level = -1;
  cases[7].options.pieceBytes = 0;
  cases[8].options.memoryBytes = 0;
  for (const Case &bad : cases) {
    PngDeflater deflater;
    EXPECT_FALSE(deflater.Start(bad.format, bad.options, sink));
    EXPECT_NE(deflater.Error(), "");
    // After a refused Start even a call with no rows must fail, and it must not touch the null
    // pointer.
    EXPECT_FALSE(deflater.AddRows(nullptr, 0));
  }

  // Four rows of data for an image of three, so the extra row is really there and only the count
  // is wrong.
  const std::vector<std::uint8_t> rows(good.RowBytes() * 4);
  PngDeflater tooMany;
  ASSERT_TRUE(tooMany.Start(good, PngDeflateOptions(), sink));
  EXPECT_FALSE(tooMany.AddRows(rows.data(), 4));
  EXPECT_NE(tooMany.Error(), "");
  PngDeflater tooFew;
  ASSERT_TRUE(tooFew.Start(good, PngDeflateOptions(), sink));
  // Two of three rows are valid so far; that one is missing can be known only in Finish.
  ASSERT_TRUE(tooFew.AddRows(rows.data(), 2));
  EXPECT_FALSE(tooFew.Finish());
  EXPECT_NE(tooFew.Error(), "");
}

}  // namespace
}  // namespace corvel::testing
