// Reading and writing PNG files through libpng.
//
// libpng reports errors by longjmp. The functions that call setjmp hold only
// plain data and call only libpng, so a jump skips no destructor; buffers are
// made by their callers, outside the jump's reach.
#include "png_io.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "diagnostics.h"
#include "output_file.h"

namespace corvel::tool {

namespace {

// Larger images are refused before anything is allocated for them.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

// Warnings of the tool's own, which need no libpng words after them.
const char kAnimationWarning[] = "animated PNG (acTL)";
const char kPaletteWarning[] = "palette index beyond the palette";

constexpr int kMaxWarnings = 8;
constexpr std::size_t kMessageSize = 200;

struct PngErrorState {
  char message[kMessageSize];
  bool readFailed;  // the file could not be read, as opposed to a damaged one
  int readError;
  // Distinct warnings, in the order libpng gave them.
  char warnings[kMaxWarnings][kMessageSize];
  int warningCount;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto *state = static_cast<PngErrorState *>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings and benign errors are kept and reported once each.
void OnPngWarning(png_structp png, png_const_charp message) {
  auto *state = static_cast<PngErrorState *>(png_get_error_ptr(png));
  for (int i = 0; i < state->warningCount; ++i) {
    if (std::strncmp(state->warnings[i], message, kMessageSize - 1) == 0) return;
  }
  if (state->warningCount == kMaxWarnings) return;
  std::snprintf(state->warnings[state->warningCount++], kMessageSize, "%s", message);
}

// What a libpng warning means for the image, before libpng's own words.
std::string WarningMeaning(const std::string &words) {
  static const struct {
    const char *part;
    const char *meaning;
  } kMeanings[] = {
      {"palette index", "pixels refer to colours beyond the palette (read as black)"},
      {"CRC error", "a damaged chunk (bad CRC) was skipped"},
      {"profile", "the colour profile is invalid and was dropped"},
      {"iCCP", "the colour profile is invalid and was dropped"},
      {"Too much image data", "extra image data after the last row was ignored"},
      {"Extra compressed data", "extra image data after the last row was ignored"},
      {"Too many IDATs", "extra image data after the last row was ignored"},
      {"animated", "an animated PNG: only its first frame is kept"},
  };
  for (const auto &entry : kMeanings) {
    if (words.find(entry.part) != std::string::npos) return entry.meaning;
  }
  return "a damaged or unusual PNG, read anyway";
}

void ReportWarnings(const std::string &name, const PngErrorState &state) {
  for (int i = 0; i < state.warningCount; ++i) {
    const std::string words = state.warnings[i];
    if (words == kAnimationWarning || words == kPaletteWarning) {
      Warn(name + ": " + WarningMeaning(words));
    } else {
      Warn(name + ": " + WarningMeaning(words) + " (libpng: " + words + ")");
    }
  }
}

void ReadData(png_structp png, png_bytep data, std::size_t length) {
  auto *file = static_cast<std::FILE *>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, file) != length) {
    if (std::ferror(file)) {
      auto *state = static_cast<PngErrorState *>(png_get_error_ptr(png));
      state->readFailed = true;
      state->readError = errno;
    }
    png_error(png, "the file ends too early");
  }
}

void WriteData(png_structp png, png_bytep data, std::size_t length) {
  auto *file = static_cast<std::FILE *>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, file) != length) png_error(png, std::strerror(errno));
}

// The chunks of an animated PNG, which libpng does not know: the first
// frame is the ordinary image, the others are dropped with a warning.
int OnUnknownChunk(png_structp png, png_unknown_chunkp chunk) {
  const char *name = reinterpret_cast<const char *>(chunk->name);
  if (std::strncmp(name, "acTL", 4) == 0) png_warning(png, kAnimationWarning);
  if (std::strncmp(name, "acTL", 4) == 0 || std::strncmp(name, "fcTL", 4) == 0 ||
      std::strncmp(name, "fdAT", 4) == 0) {
    return 1;
  }
  return 0;  // libpng's own handling
}

void FlushData(png_structp) {}

struct PngReadState {
  std::FILE *file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngErrorState error = {};
  int fileColourType = 0;
};

// Owns the libpng read state and the file.
class PngReader {
 public:
  PngReader() = default;
  ~PngReader() {
    if (state.png != nullptr) png_destroy_read_struct(&state.png, &state.info, nullptr);
    if (state.file != nullptr && state.file != stdin) std::fclose(state.file);
  }
  PngReader(const PngReader &) = delete;
  PngReader &operator=(const PngReader &) = delete;

  PngReadState state;
};

bool ReadPngInfo(PngReadState *state, GreyImages grey) {
  png_structp png = state->png;
  png_infop info = state->info;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, state->file, ReadData);
  png_set_sig_bytes(png, 8);
  // Damage that leaves the image usable is a warning, not a failure.
  png_set_benign_errors(png, 1);
  png_set_read_user_chunk_fn(png, nullptr, OnUnknownChunk);
  png_read_info(png, info);
  const int colourType = png_get_color_type(png, info);
  state->fileColourType = colourType;
  // Palette images are read as indices, one byte each, and looked up by
  // ExpandPalette: libpng's own expansion does not report indices beyond
  // the palette.
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_packing(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) {
    png_set_expand_gray_1_2_4_to_8(png);
  }
  if (colourType != PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
    png_set_tRNS_to_alpha(png);
  }
  if (grey == GreyImages::kToRgb && (colourType & PNG_COLOR_MASK_COLOR) == 0) {
    png_set_gray_to_rgb(png);
  }
  // 16-bit samples stay most significant byte first, as in the file.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool ReadPngRows(PngReadState *state, png_bytepp rows) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  png_read_image(state->png, rows);
  png_read_end(state->png, nullptr);
  return true;
}

// RGB, or RGBA when there is a tRNS chunk, from one index a byte. As in
// libpng, an index beyond the palette is black and one beyond tRNS opaque.
bool ExpandPalette(png_structp png, png_infop info, const std::vector<std::uint8_t> &indices,
                   Image *image) {
  png_colorp palette = nullptr;
  int paletteSize = 0;
  png_get_PLTE(png, info, &palette, &paletteSize);
  png_bytep alpha = nullptr;
  int alphaSize = 0;
  const bool transparent = png_get_tRNS(png, info, &alpha, &alphaSize, nullptr) != 0;
  std::uint8_t colours[256][4] = {};
  for (int i = 0; i < 256; ++i) {
    if (i < paletteSize) {
      colours[i][0] = palette[i].red;
      colours[i][1] = palette[i].green;
      colours[i][2] = palette[i].blue;
    }
    colours[i][3] = transparent && i < alphaSize ? alpha[i] : 255;
  }
  image->channels = transparent ? 4 : 3;
  try {
    image->samples.resize(indices.size() * static_cast<std::size_t>(image->channels));
  } catch (const std::bad_alloc &) {
    return false;
  }
  bool beyond = false;
  std::uint8_t *out = image->samples.data();
  for (const std::uint8_t index : indices) {
    beyond = beyond || index >= paletteSize;
    for (int c = 0; c < image->channels; ++c) *out++ = colours[index][c];
  }
  if (beyond) OnPngWarning(png, kPaletteWarning);
  return true;
}

void ReadColourInfo(png_structp png, png_infop info, int fileColourType, ColourInfo *colour) {
  png_fixed_point gamma = 0;
  colour->hasGamma = png_get_gAMA_fixed(png, info, &gamma) != 0;
  colour->gamma = gamma;
  png_fixed_point *c = colour->chromaticities;
  colour->hasChromaticities =
      png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) != 0;
  colour->hasSrgb = png_get_sRGB(png, info, &colour->srgbIntent) != 0;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 && length > 0) {
    colour->iccProfile.assign(profile, profile + length);
    colour->iccName.assign(name, name + std::strlen(name) + 1);
    colour->iccIsGrey = (fileColourType & PNG_COLOR_MASK_COLOR) == 0;
  }
  png_uint_32 x = 0;
  png_uint_32 y = 0;
  colour->hasPhysical = png_get_pHYs(png, info, &x, &y, &colour->physicalUnit) != 0;
  colour->pixelsPerUnitX = x;
  colour->pixelsPerUnitY = y;
}

}  // namespace

bool ReadPng(const std::string &path, GreyImages grey, Image *image, std::string *error) {
  PngReader reader;
  PngReadState &state = reader.state;
  const bool standardInput = path == "-";
  const std::string name = standardInput ? "standard input" : Quote(path);
  state.file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (state.file == nullptr) {
    *error = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  png_byte signature[8];
  if (std::fread(signature, 1, sizeof signature, state.file) != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0) {
    *error = std::ferror(state.file) ? "cannot read " + name + ": " + std::strerror(errno)
                                     : name + ": not a PNG file";
    return false;
  }
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state.error, OnPngError,
                                     OnPngWarning);
  if (state.png != nullptr) state.info = png_create_info_struct(state.png);
  if (state.info == nullptr) {
    *error = name + ": out of memory";
    return false;
  }
  const auto decodeError = [&state, &name] {
    if (state.error.readFailed) {
      return "cannot read " + name + ": " + std::strerror(state.error.readError);
    }
    return name + ": damaged PNG: " + state.error.message;
  };
  if (!ReadPngInfo(&state, grey)) {
    *error = decodeError();
    return false;
  }

  Image result;
  result.width = png_get_image_width(state.png, state.info);
  result.height = png_get_image_height(state.png, state.info);
  result.channels = png_get_channels(state.png, state.info);
  result.depth = png_get_bit_depth(state.png, state.info);
  if ((result.depth != 8 && result.depth != 16) || result.channels < 1 || result.channels > 4 ||
      result.RowBytes() != png_get_rowbytes(state.png, state.info)) {
    *error = name + ": unsupported PNG format";
    return false;
  }
  const std::uint64_t pixels = std::uint64_t{result.width} * result.height;
  if (pixels > kMaxPixels) {
    *error = name + ": image too large (" + std::to_string(result.width) + "x" +
             std::to_string(result.height) + "; at most " + std::to_string(kMaxPixels) +
             " pixels)";
    return false;
  }
  std::vector<png_bytep> rows;
  try {
    result.samples.resize(result.RowBytes() * result.height);
    rows.resize(result.height);
  } catch (const std::bad_alloc &) {
    *error = name + ": out of memory";
    return false;
  }
  for (std::uint32_t y = 0; y < result.height; ++y) {
    rows[y] = result.samples.data() + result.RowBytes() * y;
  }
  if (!ReadPngRows(&state, rows.data())) {
    *error = decodeError();
    return false;
  }
  if (state.fileColourType == PNG_COLOR_TYPE_PALETTE) {
    const std::vector<std::uint8_t> indices = std::move(result.samples);
    if (!ExpandPalette(state.png, state.info, indices, &result)) {
      *error = name + ": out of memory";
      return false;
    }
  }
  ReadColourInfo(state.png, state.info, state.fileColourType, &result.colour);
  ReportWarnings(name, state.error);
  *image = std::move(result);
  return true;
}

namespace {

struct PngWriteState {
  std::FILE *file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngErrorState error = {};
};

void WriteColourInfo(png_structp png, png_infop info, const Image &image) {
  const ColourInfo &colour = image.colour;
  if (colour.hasGamma) png_set_gAMA_fixed(png, info, colour.gamma);
  if (colour.hasChromaticities) {
    const png_fixed_point *c = colour.chromaticities;
    png_set_cHRM_fixed(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
  }
  if (colour.hasSrgb) png_set_sRGB(png, info, colour.srgbIntent);
  // A grey profile does not describe RGB data (grey made RGB for hue).
  const bool grey = image.channels <= 2;
  if (!colour.iccProfile.empty() && colour.iccIsGrey == grey) {
    png_set_iCCP(png, info, colour.iccName.data(), PNG_COMPRESSION_TYPE_BASE,
                 colour.iccProfile.data(), static_cast<png_uint_32>(colour.iccProfile.size()));
  }
  if (colour.hasPhysical) {
    png_set_pHYs(png, info, colour.pixelsPerUnitX, colour.pixelsPerUnitY, colour.physicalUnit);
  }
}

bool WritePngRows(PngWriteState *state, const Image *image, png_bytepp rows) {
  png_structp png = state->png;
  png_infop info = state->info;
  if (setjmp(png_jmpbuf(png))) return false;
  // Problems with a colour profile drop the chunk instead of failing.
  png_set_benign_errors(png, 1);
  png_set_write_fn(png, state->file, WriteData, FlushData);
  static const int kColourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                     PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_IHDR(png, info, image->width, image->height, image->depth,
               kColourTypes[image->channels - 1], PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  WriteColourInfo(png, info, *image);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool WritePng(const std::string &path, const Image &image, std::string *error) {
  std::vector<png_bytep> rows;
  try {
    rows.resize(image.height);
  } catch (const std::bad_alloc &) {
    *error = "cannot write " + path + ": out of memory";
    return false;
  }
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // libpng copies each row before filtering it; it never writes through these.
    rows[y] = const_cast<png_bytep>(image.samples.data() + image.RowBytes() * y);
  }
  OutputFile output;
  if (!output.Open(path, error)) return false;
  PngWriteState state;
  state.file = output.Stream();
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state.error, OnPngError,
                                      OnPngWarning);
  if (state.png != nullptr) state.info = png_create_info_struct(state.png);
  bool written = state.info != nullptr;
  if (!written) std::snprintf(state.error.message, sizeof state.error.message, "out of memory");
  if (written) written = WritePngRows(&state, &image, rows.data());
  if (state.png != nullptr) png_destroy_write_struct(&state.png, &state.info);
  if (!written) {
    *error = "cannot write " + Quote(path) + ": " + state.error.message;
    return false;
  }
  ReportWarnings(path == "-" ? "standard output" : Quote(path), state.error);
  return output.Commit(error);
}

}  // namespace corvel::tool
