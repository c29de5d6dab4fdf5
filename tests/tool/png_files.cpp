// PNG files for the tool's tests, through libpng without transformations.
// The functions that call setjmp hold only plain data.
#include "png_files.h"

#include <zlib.h>

#include <csetjmp>
#include <cstdio>

namespace corvel::testing {

// Keeps PNG images as packed rows, exactly as stored in a file, and moves them to and from disk
// through libpng. Channels and RowBytes give the layout that Sample, SetSample, MakePng and the
// file functions rely on, so colourType, depth and width must be set before rows is sized or
// indexed. WriteRawPng and ReadRawPng own the file and libpng's structs; WriteRows and ReadRows
// between them only make the libpng calls that may jump out on an error. Inflate stands apart and
// unpacks a bare zlib stream.
int RawPng::Channels() const {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;  // grey, palette
  }
}

std::size_t RawPng::RowBytes() const {
  // Rounds up to whole bytes: 9 one-bit samples take (9 + 7) / 8 = 2. The cast makes the product a
  // size_t before it can overflow 32 bits.
  return (static_cast<std::size_t>(width) * Channels() * depth + 7) / 8;
}

// Nothing is checked here: x, y and channel must lie inside the image and rows must be full size.
std::uint32_t RawPng::Sample(std::uint32_t x, std::uint32_t y, int channel) const {
  const std::uint8_t *row = rows.data() + RowBytes() * y;
  const std::size_t i = static_cast<std::size_t>(x) * Channels() + channel;
  if (depth == 16) return static_cast<std::uint32_t>(row[2 * i]) << 8 | row[2 * i + 1];
  if (depth == 8) return row[i];
  const std::size_t bit = i * depth;
  // Samples are packed from the high bit down. At depth 2, sample 5 starts at bit 10, so byte 1 is
  // shifted right by 8 - 2 - 2 = 4 and masked with 3.
  return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

void RawPng::SetSample(std::uint32_t x, std::uint32_t y, int channel, std::uint32_t value) {
  std::uint8_t *row = rows.data() + RowBytes() * y;
  const std::size_t i = static_cast<std::size_t>(x) * Channels() + channel;
  if (depth == 16) {
    row[2 * i] = static_cast<std::uint8_t>(value >> 8);
    row[2 * i + 1] = static_cast<std::uint8_t>(value);
  } else if (depth == 8) {
    row[i] = static_cast<std::uint8_t>(value);
  } else {
    const std::size_t bit = i * depth;
    const int shift = 8 - depth - static_cast<int>(bit % 8);
    const std::uint32_t mask = ((1u << depth) - 1) << shift;
    // Clears and sets only this sample's bits, keeping its neighbours in the byte; bits of value
    // beyond the depth are cut off by the mask.
    row[bit / 8] = static_cast<std::uint8_t>((row[bit / 8] & ~mask) | (value << shift & mask));
  }
}

RawPng MakePng(std::uint32_t width, std::uint32_t height, int colourType, int depth,
               std::uint32_t seed) {
  RawPng image;
  image.width = width;
  image.height = height;
  image.colourType = colourType;
  image.depth = depth;
  // SetSample writes in place, so the rows need their full size first. The zeros also fix the
  // unused bits at the end of a row.
  image.rows.assign(image.RowBytes() * height, 0);
  SampleGenerator generator(seed);
  const std::uint32_t mask = depth == 16 ? 0xFFFFu : (1u << depth) - 1;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < image.Channels(); ++c) {
        // One number is drawn per sample in row, column, channel order; another order would change
        // the image a seed stands for.
        image.SetSample(x, y, c, generator.Next() & mask);
      }
    }
  }
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < (1 << depth); ++i) {
      const std::uint32_t v = generator.Next();
      image.palette.push_back(png_color{static_cast<png_byte>(v), static_cast<png_byte>(v >> 8),
                                        static_cast<png_byte>(v >> 16)});
      // Entries 0, 3, 6 and so on take their alpha from the top byte, which the colour does not
      // use; the others are opaque.
      image.paletteAlpha.push_back(i % 3 == 0 ? static_cast<std::uint8_t>(v >> 24) : 255);
    }
  }
  return image;
}

namespace {

struct ErrorState {
  char message[200];
};

// libpng requires that an error handler does not return. The jump lands at the setjmp in WriteRows
// or ReadRows.
[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  std::snprintf(static_cast<ErrorState *>(png_get_error_ptr(png))->message, 200, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

bool WriteRows(png_structp png, png_infop info, std::FILE *file, const RawPng *image,
               png_bytepp rows) {
  // Returns 0 when first reached and 1 when OnError jumps back, so a libpng error below becomes
  // false. The jump runs no destructors, which is why the row vector belongs to the caller.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, image->width, image->height, image->depth, image->colourType,
               image->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!image->palette.empty()) {
    png_set_PLTE(png, info, image->palette.data(), static_cast<int>(image->palette.size()));
  }
  if (!image->paletteAlpha.empty()) {
    png_set_tRNS(png, info, image->paletteAlpha.data(),
                 static_cast<int>(image->paletteAlpha.size()), nullptr);
  }
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

bool ReadRows(png_structp png, png_infop info, std::FILE *file) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  // The decoded rows are allocated by libpng and belong to info, where ReadRawPng finds them.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

}  // namespace

bool WriteRawPng(const std::string &path, const RawPng &image) {
  std::vector<png_bytep> rows(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // libpng's interface takes non-const row pointers, though writing only reads from them.
    rows[y] = const_cast<png_bytep>(image.rows.data() + image.RowBytes() * y);
  }
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  ErrorState error = {};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  const bool ok = info != nullptr && WriteRows(png, info, file, &image, rows.data());
  png_destroy_write_struct(&png, &info);
  // fclose comes first so that it runs even after a failure; buffered bytes that cannot be written
  // count as a failure too.
  return std::fclose(file) == 0 && ok;
}

bool ReadRawPng(const std::string &path, RawPng *image) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  ErrorState error = {};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = info != nullptr && ReadRows(png, info, file);
  if (ok) {
    // Filled apart and moved at the end, so *image stays as it was when reading fails.
    RawPng result;
    result.width = png_get_image_width(png, info);
    result.height = png_get_image_height(png, info);
    result.colourType = png_get_color_type(png, info);
    result.depth = png_get_bit_depth(png, info);
    result.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_bytepp rows = png_get_rows(png, info);
    const std::size_t rowBytes = result.RowBytes();
    result.rows.resize(rowBytes * result.height);
    for (std::uint32_t y = 0; y < result.height; ++y) {
      // Copied because libpng's rows are freed with info below.
      std::copy(rows[y], rows[y] + rowBytes, result.rows.data() + rowBytes * y);
    }
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) != 0)
      result.palette.assign(palette, palette + count);
    png_bytep alpha = nullptr;
    // For images without a palette tRNS names a transparent colour instead, and alpha stays null.
    if (png_get_tRNS(png, info, &alpha, &count, nullptr) != 0 && alpha != nullptr) {
      result.paletteAlpha.assign(alpha, alpha + count);
    }
    *image = std::move(result);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return ok;
}

// Inflates a whole zlib stream; false unless it ends, with a matching
// Adler-32, exactly at the end of the input.
bool Inflate(const std::string &stream, std::string *out) {
  z_stream z = {};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  char buffer[65536];
  int result = Z_OK;
  // A truncated stream cannot loop for ever: once inflate can make no progress it returns
  // Z_BUF_ERROR.
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef *>(buffer);
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    // Appends, so *out should start empty; it also keeps what was decoded before an error.
    out->append(buffer, sizeof buffer - z.avail_out);
  }
  // Input left over after the end of the stream counts as a failure.
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole;
}

}  // namespace corvel::testing
