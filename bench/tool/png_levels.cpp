// Times the tool's PNG image-data encoder at levels 1..12 on PNG files, on
// one thread and on every core. Built and run by bench/tool/levels.sh;
// prints one line per file, level and thread count.
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "png_deflate.h"

namespace {

using corvel::tool::PngDeflateOptions;
using corvel::tool::PngDeflater;
using corvel::tool::PngRowFormat;

// Reads the whole image into memory, so that file access and PNG decoding stay outside the
// timings. No libpng transforms are set: samples keep the file's bit depth, and palette images
// stay as indices. On false, format and rows may already be partly filled.
bool ReadRows(const char *path, PngRowFormat *format, std::vector<std::uint8_t> *rows) {
  std::FILE *file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so a failure in any later png_ call, the png_error
  // below included, frees both structs and closes the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  // The loop below reads each row once, while an interlaced image needs several passes.
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_error(png, "interlaced");
  format->width = png_get_image_width(png, info);
  format->height = png_get_image_height(png, info);
  format->depth = png_get_bit_depth(png, info);
  format->channels = png_get_channels(png, info);
  format->palette = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
  // The format fields must be set before this, as RowBytes() is asked of them.
  rows->resize(format->RowBytes() * format->height);
  for (std::uint32_t y = 0; y < format->height; ++y) {
    png_read_row(png, rows->data() + format->RowBytes() * y, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}

// A steady clock never steps back, so differences between two calls are valid durations.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The best of `runs` timings, and the size.
std::size_t Encode(const PngRowFormat &format, const std::vector<std::uint8_t> &rows,
                   const PngDeflateOptions &options, int runs, double *seconds) {
  *seconds = 1e30;
  std::size_t size = 0;
  for (int run = 0; run < runs; ++run) {
    // Reset per run, so the result is one run's size, not the sum.
    size = 0;
    PngDeflater deflater;
    const double start = Now();
    // The sink only counts the bytes, which keeps output writing out of the timing.
    deflater.Start(format, options, [&](const std::uint8_t *, std::size_t bytes) {
      size += bytes;
      return true;
    });
    deflater.AddRows(rows.data(), format.height);
    // Finish() falls inside the timed span. A failure ends the whole program with status 1.
    if (!deflater.Finish()) std::exit(1);
    *seconds = std::min(*seconds, Now() - start);
  }
  return size;
}

}  // namespace

int main(int argc, char **argv) {
  const int runs = 2;
  // hardware_concurrency() may return 0 when the count is unknown.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::printf("file,encoder,level,threads,seconds,bytes\n");
  for (int i = 1; i < argc; ++i) {
    PngRowFormat format;
    std::vector<std::uint8_t> rows;
    if (!ReadRows(argv[i], &format, &rows)) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    // "a/b.png" gives "b.png"; without a slash, npos + 1 wraps to 0 and the whole name stays.
    const std::string name = std::string(argv[i]).substr(std::string(argv[i]).rfind('/') + 1);
    for (int level = 1; level <= corvel::tool::kPngMaxLevel; ++level) {
      // With a single core both values are 1, and each level is printed twice.
      for (const unsigned t : {1u, threads}) {
        PngDeflateOptions options;
        options.level = level;
        options.threads = t;
        double seconds = 0;
        // One thread takes long enough to time once.
        const std::size_t size = Encode(format, rows, options, t == 1 ? 1 : runs, &seconds);
        std::printf("%s,png_deflate,%d,%u,%.3f,%zu\n", name.c_str(), level, t, seconds, size);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
