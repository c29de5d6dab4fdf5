// Reading and writing PNG files through libpng, row by row.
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
#include "image_stream.h"
#include "output_file.h"
#include "png_deflate.h"

namespace corvel::tool {

namespace {

// Warnings of the tool's own, which need no libpng words after them.
const char kAnimationWarning[] = "animated PNG (acTL)";
const char kPaletteWarning[] = "palette index beyond the palette";

// The key under which PNG files carry an XMP packet (an iTXt chunk).
const char kXmpKey[] = "XML:com.adobe.xmp";

// A ninth distinct warning for the same image is dropped without a trace.
constexpr int kMaxWarnings = 8;
// The terminating null is counted, so 199 characters of a message are kept.
constexpr std::size_t kMessageSize = 200;

// Plain arrays instead of strings, since libpng's jumps pass through code that fills them. Reader
// and writer each hold one, zeroed, and give libpng its address, so it has to stay in place until
// the png struct is destroyed.
struct PngErrorState {
  char message[kMessageSize];
  bool readFailed;  // the file could not be read, as opposed to a damaged one
  int readError;
  // Distinct warnings, in the order libpng gave them.
  char warnings[kMaxWarnings][kMessageSize];
  int warningCount;
};

// Copies the text before jumping, because it may lie in a stack buffer of the libpng function
// being abandoned. The jump lands in the latest setjmp made for this png struct, whose function
// must still be running; that is why the small functions below set their own. libpng requires that
// an error handler does not return.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto *state = static_cast<PngErrorState *>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings and benign errors are kept and reported once each.
void OnPngWarning(png_structp png, png_const_charp message) {
  auto *state = static_cast<PngErrorState *>(png_get_error_ptr(png));
  for (int i = 0; i < state->warningCount; ++i) {
    // Compares 199 characters, as many as the stored copy holds: compared in full, a longer
    // message would differ from its own shortened copy and be kept again.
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
  // The first entry that matches wins, so the order of the table counts: "iCCP: CRC error"
  // contains both "CRC error" and "iCCP" and is reported as a damaged chunk.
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

// A short read ends in png_error whether the disk failed or the file is cut off. The flag tells
// DecodeError which it was, and errno is saved at once because later calls may change it.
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

// The stream is buffered, so a full disk may show up here some chunks after the one that filled
// it, or not before the file is closed.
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
    // A positive result tells libpng that the chunk has been dealt with, so it neither stores it
    // nor complains about it.
    return 1;
  }
  return 0;  // libpng's own handling
}

// Does nothing, as the buffer is written out when the stream is closed. A null pointer in its
// place would make libpng install its own flush function.
void FlushData(png_structp) {}

// Reads the chunks before the image data and chooses how rows are delivered: samples of 8 or 16
// bits, or one byte per palette index. The transformations have to be requested after
// png_read_info, which learns the format, and before png_read_update_info, which fixes it. An
// interlaced image is recognised by its seven passes; others have one.
bool ReadPngInfo(png_structp png, png_infop info, std::FILE *file, int *fileColourType,
                 bool *interlaced) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, file, ReadData);
  // Open has already consumed the eight signature bytes; without this libpng would look for them
  // again in the IHDR chunk and fail.
  png_set_sig_bytes(png, 8);
  // Damage that leaves the image usable is a warning, not a failure.
  png_set_benign_errors(png, 1);
  // Has to be set before png_read_info, because acTL and the first fcTL may come ahead of the
  // image data.
  png_set_read_user_chunk_fn(png, nullptr, OnUnknownChunk);
  png_read_info(png, info);
  const int colourType = png_get_color_type(png, info);
  *fileColourType = colourType;
  // Palette images are read as indices, one byte each, and looked up by
  // ExpandPalette: libpng's own expansion does not report indices beyond
  // the palette.
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_packing(png);
  // Unlike the unpacking of palette indices, this scales the values to the full range: a 1-bit
  // sample of 1 becomes 255.
  if (colourType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) {
    png_set_expand_gray_1_2_4_to_8(png);
  }
  // The one transparent colour of a grey or RGB image becomes an alpha channel, so 1 channel turns
  // into 2 and 3 into 4. For palette images tRNS is a table, which MakePalette reads.
  if (colourType != PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
    png_set_tRNS_to_alpha(png);
  }
  // 16-bit samples stay most significant byte first, as in the file.
  *interlaced = png_set_interlace_handling(png) > 1;
  // From here on the getters describe the rows as they will be delivered, not as stored; Open
  // takes channels, depth and row size from them.
  png_read_update_info(png, info);
  return true;
}

bool ReadPngRows(png_structp png, png_bytepp rows, std::uint32_t count) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_rows(png, rows, nullptr, count);
  return true;
}

// Runs through the seven passes itself, so it needs a pointer for each row of the image, not just
// for a band.
bool ReadPngImage(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

// Reads on to IEND, which also brings up damage after the last row. Metadata was collected in
// Open, so text or Exif placed behind the image data is not kept.
bool ReadPngEnd(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_end(png, nullptr);
  return true;
}

// The getters lend pointers to memory that libpng owns and frees with the info struct, so profile,
// Exif and text are copied out.
void ReadMetadata(png_structp png, png_infop info, Metadata *metadata) {
  ColourInfo *colour = &metadata->colour;
  png_fixed_point gamma = 0;
  colour->hasGamma = png_get_gAMA_fixed(png, info, &gamma) != 0;
  colour->gamma = gamma;
  // White point, red, green and blue, x before y, as integers of 1/100000; WriteMetadata hands
  // them back in the same order, so they pass through without rounding.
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
    colour->iccName = name;
  }
  png_uint_32 x = 0;
  png_uint_32 y = 0;
  int unit = PNG_RESOLUTION_UNKNOWN;
  if (png_get_pHYs(png, info, &x, &y, &unit) != 0) {
    metadata->resolution = ResolutionFromPixelsPerMetre(x, y, unit == PNG_RESOLUTION_METER);
  }
  png_bytep exif = nullptr;
  png_uint_32 exifLength = 0;
  if (png_get_eXIf_1(png, info, &exifLength, &exif) != 0 && exifLength > 0) {
    metadata->exif.assign(exif, exif + exifLength);
  }
  png_textp text = nullptr;
  int textCount = 0;
  png_get_text(png, info, &text, &textCount);
  for (int i = 0; i < textCount; ++i) {
    // A positive compression value marks an iTXt chunk, for which libpng leaves text_length at 0
    // and puts the size in itxt_length.
    const std::size_t size =
        text[i].compression > 0 ? text[i].itxt_length : text[i].text_length;
    std::string value(text[i].text != nullptr ? text[i].text : "", text[i].text ? size : 0);
    // XMP is kept apart from the other text because WriteMetadata writes it as an entry of its
    // own; left in the list it would be written twice. If there are several packets the last one
    // stays.
    if (std::strcmp(text[i].key, kXmpKey) == 0) {
      metadata->xmp.assign(value.begin(), value.end());
    } else {
      metadata->text.push_back({text[i].key, value});
    }
  }
}

// RGB, or RGBA when there is a tRNS chunk, from one index a byte. As in
// libpng, an index beyond the palette is black and one beyond tRNS opaque.
struct PaletteColours {
  // With 256 zeroed entries a lookup by any byte stays inside the table, and entries past the
  // palette are black.
  std::uint8_t colours[256][4] = {};
  int size = 0;
  int channels = 3;
};

void MakePalette(png_structp png, png_infop info, PaletteColours *result) {
  png_colorp palette = nullptr;
  int paletteSize = 0;
  png_get_PLTE(png, info, &palette, &paletteSize);
  png_bytep alpha = nullptr;
  int alphaSize = 0;
  const bool transparent = png_get_tRNS(png, info, &alpha, &alphaSize, nullptr) != 0;
  for (int i = 0; i < 256; ++i) {
    if (i < paletteSize) {
      result->colours[i][0] = palette[i].red;
      result->colours[i][1] = palette[i].green;
      result->colours[i][2] = palette[i].blue;
    }
    // tRNS may be shorter than the palette. With three colours and a tRNS of one byte, 0, index 0
    // is fully transparent, 1 and 2 are opaque, and index 200 is opaque black.
    result->colours[i][3] = transparent && i < alphaSize ? alpha[i] : 255;
  }
  result->size = paletteSize;
  result->channels = transparent ? 4 : 3;
}

// Used in the order Open, ReadRows until the height is reached, Finish. It takes over the FILE at
// construction, so a failed Open closes it too. libpng keeps the address of error_, so the object
// must not be copied or moved.
class PngImageReader : public ImageReader {
 public:
  PngImageReader(std::FILE *file, std::string name) : file_(file), name_(std::move(name)) {}
  ~PngImageReader() override {
    if (png_ != nullptr) png_destroy_read_struct(&png_, &info_, nullptr);
    // Standard input is left open, as it belongs to the whole process.
    if (file_ != nullptr && file_ != stdin) std::fclose(file_);
  }
  PngImageReader(const PngImageReader &) = delete;
  PngImageReader &operator=(const PngImageReader &) = delete;

  bool Open(const InputOptions &options, std::string *error);
  bool ReadRows(std::uint8_t *rows, std::uint32_t count, std::string *error) override;
  bool Finish(std::string *error) override;

 private:
  std::string DecodeError() const {
    // Checked first because ReadData reports a disk error to libpng under the same words as a
    // truncated file.
    if (error_.readFailed) return "cannot read " + name_ + ": " + std::strerror(error_.readError);
    return name_ + ": damaged PNG: " + error_.message;
  }

  std::FILE *file_;
  std::string name_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  PngErrorState error_ = {};
  int fileColourType_ = 0;
  bool interlaced_ = false;
  std::size_t fileRowBytes_ = 0;  // as libpng gives rows: indices for palettes
  PaletteColours palette_;
  // Set by ReadRows and turned into one warning by Finish, however many pixels are affected.
  bool paletteBeyond_ = false;
  std::vector<std::uint8_t> whole_;    // an interlaced image, decoded at once
  std::vector<std::uint8_t> scratch_;  // index rows of a palette image
  std::vector<png_bytep> rowPointers_;
  // Rows handed out so far; for an interlaced image, the place in whole_ where the next call
  // continues.
  std::uint32_t nextRow_ = 0;
};

bool PngImageReader::Open(const InputOptions &options, std::string *error) {
  png_byte signature[8];
  if (std::fread(signature, 1, sizeof signature, file_) != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0) {
    *error = std::ferror(file_) ? "cannot read " + name_ + ": " + std::strerror(errno)
                                : name_ + ": not a PNG file";
    return false;
  }
  png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error_, OnPngError, OnPngWarning);
  if (png_ != nullptr) info_ = png_create_info_struct(png_);
  // Covers both allocations: info_ also stays null when the png struct could not be made.
  if (info_ == nullptr) {
    *error = name_ + ": out of memory";
    return false;
  }
  if (!ReadPngInfo(png_, info_, file_, &fileColourType_, &interlaced_)) {
    *error = DecodeError();
    return false;
  }
  ImageHeader &header = header_;
  header.format = ImageFormat::kPng;
  header.width = png_get_image_width(png_, info_);
  header.height = png_get_image_height(png_, info_);
  header.channels = png_get_channels(png_, info_);
  header.depth = png_get_bit_depth(png_, info_);
  fileRowBytes_ = png_get_rowbytes(png_, info_);
  if (fileColourType_ == PNG_COLOR_TYPE_PALETTE) {
    MakePalette(png_, info_, &palette_);
    header.channels = palette_.channels;
  }
  // ReadRows lets libpng write straight into the caller's buffer, so its row size has to agree
  // with the header's. Palette rows are the exception: at 100 pixels with tRNS, libpng delivers
  // 100 bytes and ReadRows expands them to 400.
  const std::size_t expectedRowBytes =
      fileColourType_ == PNG_COLOR_TYPE_PALETTE ? header.width : header.RowBytes();
  if ((header.depth != 8 && header.depth != 16) || header.channels < 1 || header.channels > 4 ||
      fileRowBytes_ != expectedRowBytes) {
    *error = name_ + ": unsupported PNG format";
    return false;
  }
  *error = SizeRefusal(name_, header.width, header.height, options.maxPixels);
  // Comes before whole_ is allocated, so that a huge size claimed in the header is refused without
  // reserving memory for it.
  if (!error->empty()) return false;
  header.wholeImage = interlaced_;
  ReadMetadata(png_, info_, &header.metadata);
  try {
    if (interlaced_) {
      // Every pass touches every part of the image: it is decoded at once.
      whole_.resize(fileRowBytes_ * header.height);
      rowPointers_.resize(header.height);
      for (std::uint32_t y = 0; y < header.height; ++y) {
        rowPointers_[y] = whole_.data() + fileRowBytes_ * y;
      }
    }
  } catch (const std::bad_alloc &) {
    *error = name_ + ": out of memory";
    return false;
  }
  // Damage in the pixels of an interlaced image therefore makes Open fail; in other images it
  // comes to light in ReadRows.
  if (interlaced_ && !ReadPngImage(png_, rowPointers_.data())) {
    *error = DecodeError();
    return false;
  }
  return true;
}

// Rows take one of three ways: straight from libpng into the caller's buffer, through scratch_
// when indices have to be looked up, or out of whole_ when the image was decoded in Open. The
// calls together may ask for no more rows than the height, and rows must have room for count rows
// of the header's size.
bool PngImageReader::ReadRows(std::uint8_t *rows, std::uint32_t count, std::string *error) {
  const bool palette = fileColourType_ == PNG_COLOR_TYPE_PALETTE;
  const std::size_t rowBytes = header_.RowBytes();
  if (!interlaced_) {
    std::uint8_t *target = rows;
    if (palette) {
      try {
        scratch_.resize(fileRowBytes_ * count);
      } catch (const std::bad_alloc &) {
        *error = name_ + ": out of memory";
        return false;
      }
      target = scratch_.data();
    }
    try {
      rowPointers_.resize(count);
    } catch (const std::bad_alloc &) {
      *error = name_ + ": out of memory";
      return false;
    }
    for (std::uint32_t y = 0; y < count; ++y) rowPointers_[y] = target + fileRowBytes_ * y;
    if (!ReadPngRows(png_, rowPointers_.data(), count)) {
      *error = DecodeError();
      return false;
    }
  }
  for (std::uint32_t y = 0; y < count; ++y) {
    // Null means that libpng has already put the row into the caller's buffer, which leaves
    // nothing to copy below.
    const std::uint8_t *source =
        interlaced_ ? whole_.data() + fileRowBytes_ * (nextRow_ + y)
                    : (palette ? scratch_.data() + fileRowBytes_ * y : nullptr);
    std::uint8_t *out = rows + rowBytes * y;
    if (!palette) {
      if (source != nullptr) std::memcpy(out, source, rowBytes);
      continue;
    }
    for (std::uint32_t x = 0; x < header_.width; ++x) {
      const std::uint8_t index = source[x];
      // Once set it stays set. With a palette of 16 colours, index 15 is fine and index 16 sets
      // it.
      paletteBeyond_ = paletteBeyond_ || index >= palette_.size;
      for (int c = 0; c < palette_.channels; ++c) *out++ = palette_.colours[index][c];
    }
  }
  nextRow_ += count;
  return true;
}

bool PngImageReader::Finish(std::string *error) {
  if (!ReadPngEnd(png_)) {
    *error = DecodeError();
    return false;
  }
  // Goes through the libpng handler to join the other warnings in error_, from where
  // ReportWarnings prints them together. Warnings of a read that failed earlier are not printed.
  if (paletteBeyond_) OnPngWarning(png_, kPaletteWarning);
  ReportWarnings(name_, error_);
  return true;
}

// PNG keys are 1 to 79 Latin-1 characters without a leading or trailing space.
bool IsPngKey(const std::string &key) {
  if (key.empty() || key.size() > 79 || key.front() == ' ' || key.back() == ' ') return false;
  for (const char c : key) {
    // Plain char may be signed: a Latin-1 letter such as 233 would then be -23 and fail the test
    // for control characters.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || (byte > 126 && byte < 161)) return false;
  }
  return true;
}

// Byte 127, a control character, counts as not ASCII, so such text goes into iTXt. Empty text is
// ASCII.
bool IsAscii(const std::string &text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > 126) return false;
  }
  return true;
}

// The chunks that go before the image data; text holds what png_set_text
// reads, pointing into metadata.
void WriteMetadata(png_structp png, png_infop info, const ImageHeader &header,
                   const std::string &xmp, std::vector<png_text> *text) {
  // Runs under the setjmp of WritePngStart, so no local here may need a destructor: a libpng error
  // would skip it.
  const Metadata &metadata = header.metadata;
  const ColourInfo &colour = metadata.colour;
  if (colour.hasGamma) png_set_gAMA_fixed(png, info, colour.gamma);
  if (colour.hasChromaticities) {
    const png_fixed_point *c = colour.chromaticities;
    png_set_cHRM_fixed(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
  }
  if (colour.hasSrgb) png_set_sRGB(png, info, colour.srgbIntent);
  if (!colour.iccProfile.empty()) {
    // The chunk needs a name of at least one character, so a profile that came without one gets a
    // general name.
    const char *name = colour.iccName.empty() ? "ICC profile" : colour.iccName.c_str();
    png_set_iCCP(png, info, name, PNG_COMPRESSION_TYPE_BASE, colour.iccProfile.data(),
                 static_cast<png_uint_32>(colour.iccProfile.size()));
  }
  png_uint_32 x = 0;
  png_uint_32 y = 0;
  bool unitIsMetre = false;
  if (PixelsPerMetre(metadata.resolution, &x, &y, &unitIsMetre)) {
    png_set_pHYs(png, info, x, y, unitIsMetre ? PNG_RESOLUTION_METER : PNG_RESOLUTION_UNKNOWN);
  }
  if (!metadata.exif.empty()) {
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(metadata.exif.size()),
                   const_cast<png_bytep>(metadata.exif.data()));
  }
  for (const TextEntry &entry : metadata.text) {
    // An entry whose key PNG does not allow is left out, and the image is written without it.
    if (!IsPngKey(entry.key)) continue;
    png_text chunk = {};
    chunk.key = const_cast<png_charp>(entry.key.c_str());
    chunk.text = const_cast<png_charp>(entry.value.c_str());
    // Long text is compressed; text beyond ASCII is taken as UTF-8 (iTXt).
    const bool ascii = IsAscii(entry.value);
    // Counted in bytes: 1024 are still stored plainly, 1025 are compressed. So 2000 bytes of ASCII
    // become zTXt, and a short caption with an accent an uncompressed iTXt.
    const bool isLong = entry.value.size() > 1024;
    chunk.compression = ascii ? (isLong ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE)
                              : (isLong ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE);
    text->push_back(chunk);
  }
  if (!xmp.empty()) {
    png_text chunk = {};
    chunk.key = const_cast<png_charp>(kXmpKey);
    chunk.text = const_cast<png_charp>(xmp.c_str());  // libpng measures it with strlen
    // Uncompressed, the packet can still be found by programs that scan the raw bytes of a file
    // for XMP.
    chunk.compression = PNG_ITXT_COMPRESSION_NONE;
    text->push_back(chunk);
  }
  if (!text->empty()) png_set_text(png, info, text->data(), static_cast<int>(text->size()));
}

// The signature, IHDR and the chunks before the image data, which
// PngDeflater compresses.
bool WritePngStart(png_structp png, png_infop info, std::FILE *file, const ImageHeader *header,
                   const std::string *xmp, std::vector<png_text> *text) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Problems with a colour profile drop the chunk instead of failing.
  png_set_benign_errors(png, 1);
  png_set_write_fn(png, file, WriteData, FlushData);
  // Indexed by channels - 1, so channels must be 1 to 4. There is no palette type: an image read
  // from a palette arrives here with 3 or 4 channels and is written as RGB or RGBA.
  static const int kColourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                     PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_IHDR(png, info, header->width, header->height, header->depth,
               kColourTypes[header->channels - 1], PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Must come between png_set_IHDR and png_write_info: the latter writes what the info struct
  // holds at that moment, ahead of the image data.
  WriteMetadata(png, info, *header, *xmp, text);
  png_write_info(png, info);
  return true;
}

// One chunk ("IDAT", "IEND"): PngDeflater writes the image data itself.
bool WritePngChunk(png_structp png, const char *type, const std::uint8_t *data,
                   std::size_t size) {
  // Set anew for each chunk, because a jump into WritePngStart, which has long returned, would be
  // undefined.
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_chunk(png, reinterpret_cast<png_const_bytep>(type), data, size);
  return true;
}

// Start writes everything up to the image data, WriteRows feeds the deflater, Finish completes and
// renames the file. If the writer is destroyed before that, output_ removes the temporary file and
// the target keeps its old content.
class PngImageWriter : public ImageWriter {
 public:
  explicit PngImageWriter(const std::string &path) : path_(path) {}
  ~PngImageWriter() override {
    if (png_ != nullptr) png_destroy_write_struct(&png_, &info_);
  }
  PngImageWriter(const PngImageWriter &) = delete;
  PngImageWriter &operator=(const PngImageWriter &) = delete;

  bool Start(const ImageHeader &header, const OutputOptions &options, std::string *error);
  bool WriteRows(const std::uint8_t *rows, std::uint32_t count, std::string *error) override;
  bool Finish(std::string *error) override;

 private:
  // Expects the reason in error_.message, put there by OnPngError or by the caller.
  bool Failed(std::string *error) {
    *error = "cannot write " + OutputName(path_) + ": " + error_.message;
    return false;
  }
  bool DeflateFailed(std::string *error);

  std::string path_;
  OutputFile output_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  PngErrorState error_ = {};
  ImageHeader header_;
  std::string xmp_;
  std::vector<png_text> text_;
  PngDeflater deflater_;
};

bool PngImageWriter::Start(const ImageHeader &header, const OutputOptions &options,
                           std::string *error) {
  // A copy, since strip empties its metadata and the entries of text_ point into its strings.
  header_ = header;
  if (options.strip) header_.metadata.Clear();
  if (!output_.Open(path_, error)) return false;
  png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error_, OnPngError, OnPngWarning);
  if (png_ != nullptr) info_ = png_create_info_struct(png_);
  if (info_ == nullptr) {
    std::snprintf(error_.message, sizeof error_.message, "out of memory");
    return Failed(error);
  }
  try {
    // Room for the text entries and one for XMP. WriteMetadata adds them under a setjmp, where
    // growing the vector could throw or be cut short by a jump; with the space reserved it does
    // not allocate.
    text_.reserve(header_.metadata.text.size() + 1);
  } catch (const std::bad_alloc &) {
    std::snprintf(error_.message, sizeof error_.message, "out of memory");
    return Failed(error);
  }
  const std::vector<std::uint8_t> &xmp = header_.metadata.xmp;
  // The string supplies the terminating null that the byte vector lacks and that libpng's strlen
  // relies on.
  xmp_.assign(xmp.begin(), xmp.end());
  if (!WritePngStart(png_, info_, output_.Stream(), &header_, &xmp_, &text_)) {
    return Failed(error);
  }
  PngRowFormat format;
  format.width = header_.width;
  format.height = header_.height;
  format.depth = header_.depth;
  format.channels = header_.channels;
  PngDeflateOptions deflate;
  // A negative value keeps the deflater's default level; 0 is a real level, which stores without
  // compressing.
  if (options.compression >= 0) deflate.level = options.compression;
  deflate.threads = options.threads;
  png_structp png = png_;
  // Called on the thread that calls AddRows or Finish, so setjmp and longjmp stay on one stack. A
  // libpng error ends inside WritePngChunk and reaches the deflater as false, not as a jump across
  // its frames.
  const auto sink = [png](const std::uint8_t *data, std::size_t size) {
    return WritePngChunk(png, "IDAT", data, size);
  };
  if (!deflater_.Start(format, deflate, sink)) {
    std::snprintf(error_.message, sizeof error_.message, "%s", deflater_.Error().c_str());
    return Failed(error);
  }
  return true;
}

bool PngImageWriter::WriteRows(const std::uint8_t *rows, std::uint32_t count,
                               std::string *error) {
  // Pieces are compressed in the background, so a failure may belong to rows given in an earlier
  // call.
  if (!deflater_.AddRows(rows, count)) return DeflateFailed(error);
  return true;
}

bool PngImageWriter::DeflateFailed(std::string *error) {
  // An empty Error() means the sink stopped it: libpng's message is in error_.
  if (!deflater_.Error().empty()) {
    std::snprintf(error_.message, sizeof error_.message, "%s", deflater_.Error().c_str());
  }
  return Failed(error);
}

bool PngImageWriter::Finish(std::string *error) {
  // The last pieces reach the sink in here, so IEND may not be written before it returns.
  if (!deflater_.Finish()) return DeflateFailed(error);
  if (!WritePngChunk(png_, "IEND", nullptr, 0)) return Failed(error);
  ReportWarnings(OutputName(path_), error_);
  // The target path is touched here for the first time, after the complete file has been written;
  // the returns above leave it as it was.
  return output_.Commit(error);
}

}  // namespace

std::unique_ptr<ImageReader> OpenPngReader(std::FILE *file, const std::string &name,
                                           const InputOptions &options, std::string *error) {
  auto reader = std::make_unique<PngImageReader>(file, name);
  // Dropping the reader on failure also frees the libpng structs and closes the file.
  if (!reader->Open(options, error)) return nullptr;
  return reader;
}

std::unique_ptr<ImageWriter> CreatePngWriter(const std::string &path, const ImageHeader &header,
                                             const OutputOptions &options, std::string *error) {
  auto writer = std::make_unique<PngImageWriter>(path);
  if (!writer->Start(header, options, error)) return nullptr;
  return writer;
}

// Samples must be packed rows without gaps, 16-bit ones with the high byte first, as the deflater
// takes them. The first step that fails ends the chain and leaves its message in *error, and the
// writer's destructor then discards the temporary file.
bool WritePng(const std::string &path, const Image &image, std::string *error) {
  ImageHeader header;
  header.width = image.width;
  header.height = image.height;
  header.channels = image.channels;
  header.depth = image.depth;
  header.metadata = image.metadata;
  std::unique_ptr<ImageWriter> writer = CreatePngWriter(path, header, OutputOptions{}, error);
  return writer != nullptr && writer->WriteRows(image.samples.data(), image.height, error) &&
         writer->Finish(error);
}

}  // namespace corvel::tool
