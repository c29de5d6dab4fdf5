// Reading and writing PNG files through libpng, row by row.
//
// libpng reports errors by longjmp. The functions that call setjmp hold only
// plain data and call only libpng, so a jump skips no destructor; buffers are
// made by their callers, outside the jump's reach.
#include <png.h>

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
const char kMetadataLimitWarning[] =
    "metadata beyond the tool's limit (64 MiB a file, or --max-memory) was dropped";
const char kDamagedColourChunk[] = "a damaged colour chunk (gAMA, cHRM or sRGB) was dropped";

// The key under which PNG files carry an XMP packet (an iTXt chunk).
const char kXmpKey[] = "XML:com.adobe.xmp";

// What libpng may hold of one file's chunks besides the image rows: each
// chunk and all of them together (ICC profiles are a few MB at most, XMP
// packets less), whatever a chunk's length field claims.
constexpr std::size_t kMetadataBytes = std::size_t{64} << 20;

constexpr int kMaxWarnings = 8;
constexpr std::size_t kMessageSize = 200;

struct PngErrorState {
  char message[kMessageSize];
  bool readFailed;  // the file could not be read, as opposed to a damaged one
  int readError;
  // Distinct warnings, in the order libpng gave them.
  char warnings[kMaxWarnings][kMessageSize];
  int warningCount;
  // The chunk of the last CRC error: libpng hands unknown chunks over even
  // then.
  char crcChunk[4];
};

// What libpng may hold of one input's chunks: kMetadataBytes, or the run's
// memory budget when that is smaller.
std::size_t MetadataLimit(const InputOptions &options) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(options.maxMemory, kMetadataBytes));
}

// libpng's heap for one input, bounded as a whole: a small file cannot make
// it hold more than MetadataLimit of chunks (a thousand zTXt chunks each
// inflating to the per-chunk limit included) besides its row buffers.
struct PngMemory {
  std::size_t live = 0;
  std::size_t limit = 0;
};

constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

png_voidp AllocatePng(png_structp png, png_alloc_size_t size) {
  auto *memory = static_cast<PngMemory *>(png_get_mem_ptr(png));
  if (size > memory->limit - memory->live || size > SIZE_MAX - kBlockHeader) return nullptr;
  auto *block = static_cast<unsigned char *>(std::malloc(size + kBlockHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  memory->live += size;
  return block + kBlockHeader;
}

void FreePng(png_structp png, png_voidp pointer) {
  if (pointer == nullptr) return;
  auto *memory = static_cast<PngMemory *>(png_get_mem_ptr(png));
  unsigned char *block = static_cast<unsigned char *>(pointer) - kBlockHeader;
  png_alloc_size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  memory->live -= size;
  std::free(block);
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto *state = static_cast<PngErrorState *>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings and benign errors are kept and reported once each.
void OnPngWarning(png_structp png, png_const_charp message) {
  auto *state = static_cast<PngErrorState *>(png_get_error_ptr(png));
  if (std::strlen(message) > 4 && std::strstr(message, "CRC error") != nullptr) {
    std::memcpy(state->crcChunk, message, 4);
  }
  for (int i = 0; i < state->warningCount; ++i) {
    if (std::strncmp(state->warnings[i], message, kMessageSize - 1) == 0) return;
  }
  if (state->warningCount == kMaxWarnings) return;
  std::snprintf(state->warnings[state->warningCount++], kMessageSize, "%s", message);
}

// What a libpng warning of a reader means for the image, before libpng's own
// words; null for notes that change nothing in the output (the chunk they
// name is kept as it is, or was never going to be).
const char *WarningMeaning(const std::string &words, bool profileDropped) {
  static const struct {
    const char *part;
    const char *meaning;
  } kMeanings[] = {
      {kPaletteWarning, "pixels refer to colours beyond the palette (read as black)"},
      {kAnimationWarning, "an animated PNG: only its first frame is kept"},
      {"CRC error", "a damaged chunk (bad CRC) was skipped"},
      {kDamagedColourChunk, kDamagedColourChunk},
      {kMetadataLimitWarning, kMetadataLimitWarning},
      // libpng's word for a compressed chunk whose data ends early or that
      // inflates past the limit.
      {"truncated",
       "a compressed chunk that is damaged or inflates beyond the tool's limit was dropped"},
      {"Too much image data", "extra image data after the last row was ignored"},
      {"Extra compressed data", "extra image data after the last row was ignored"},
      {"Too many IDATs", "extra image data after the last row was ignored"},
      {"no space in chunk cache", "metadata chunks beyond the first 1000 were dropped"},
      {"out of memory", kMetadataLimitWarning},
      {"exceeds memory limits", kMetadataLimitWarning},
      {"too large", kMetadataLimitWarning},
  };
  for (const auto &entry : kMeanings) {
    if (words.find(entry.part) != std::string::npos) return entry.meaning;
  }
  // libpng checks the colour chunks against each other and the profile
  // against sRGB; only a profile that did not survive matters.
  static const char *const kColourNotes[] = {"profile", "iCCP",  "sRGB",      "gAMA",
                                             "cHRM",    "gamma", "end points"};
  for (const char *note : kColourNotes) {
    if (words.find(note) == std::string::npos) continue;
    if (profileDropped &&
        (words.find("profile") != std::string::npos || words.find("iCCP") != std::string::npos)) {
      return "the colour profile is invalid and was dropped";
    }
    return nullptr;
  }
  return "a damaged or unusual PNG, read anyway";
}

void ReportWarnings(const std::string &name, const PngErrorState &state, bool profileDropped,
                    const WarningSink &warn) {
  bool profileReported = false;
  for (int i = 0; i < state.warningCount; ++i) {
    const std::string words = state.warnings[i];
    const char *meaning = WarningMeaning(words, profileDropped && !profileReported);
    if (meaning == nullptr) continue;
    const std::string line = name + ": " + meaning;
    profileReported = profileReported || line.find("colour profile") != std::string::npos;
    if (words == kAnimationWarning || words == kPaletteWarning || words == kDamagedColourChunk ||
        words == kMetadataLimitWarning) {
      warn(line);
    } else {
      warn(line + " (libpng: " + words + ")");
    }
  }
}

void WriteData(png_structp png, png_bytep data, std::size_t length) {
  auto *file = static_cast<std::FILE *>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, file) != length) png_error(png, std::strerror(errno));
}

// gAMA, cHRM and sRGB as the file has them. libpng's own handling of them
// checks each against the others and the profile, and then makes up or
// drops some (a gAMA of sRGB's value, no sRGB beside an iCCP): the reader
// takes them as unknown chunks and keeps them as they are.
struct ColourChunks {
  bool gamma = false;
  std::int32_t gammaValue = 0;
  bool chromaticities = false;
  std::int32_t chromaticityValues[8] = {};
  bool srgb = false;
  int srgbIntent = 0;
};

// Chunks libpng does not know. Those of an animated PNG: the first frame is
// the ordinary image, the others are dropped with a warning. Other
// ancillary ones (ImageMagick's vpAg, caNv) are dropped without a word, as
// are the text and eXIf chunks after the image data, which the reader has
// already taken (LaterChunks); an unknown critical chunk stays libpng's
// error.
int OnUnknownChunk(png_structp png, png_unknown_chunkp chunk) {
  const char *name = reinterpret_cast<const char *>(chunk->name);
  if (std::strncmp(name, "acTL", 4) == 0) png_warning(png, kAnimationWarning);
  auto *colour = static_cast<ColourChunks *>(png_get_user_chunk_ptr(png));
  const bool gamma = std::strncmp(name, "gAMA", 4) == 0;
  const bool chromaticities = std::strncmp(name, "cHRM", 4) == 0;
  const bool srgb = std::strncmp(name, "sRGB", 4) == 0;
  if (colour != nullptr && (gamma || chromaticities || srgb)) {
    // PNG's limits on the values; the first of each chunk counts.
    const png_bytep data = chunk->data;
    bool valid = chunk->size == (gamma ? 4u : chromaticities ? 32u : 1u);
    for (std::size_t i = 0; valid && !srgb && i < chunk->size; i += 4) {
      valid = png_get_uint_32(data + i) <= PNG_UINT_31_MAX;
    }
    if (valid && gamma) valid = png_get_uint_32(data) > 0;
    if (valid && srgb) valid = data[0] <= 3;
    auto *state = static_cast<PngErrorState *>(png_get_error_ptr(png));
    if (std::memcmp(state->crcChunk, name, 4) == 0) {
      std::memset(state->crcChunk, 0, sizeof state->crcChunk);  // reported as a CRC error
    } else if (!valid) {
      png_warning(png, kDamagedColourChunk);
    } else if (gamma && !colour->gamma) {
      colour->gamma = true;
      colour->gammaValue = static_cast<std::int32_t>(png_get_uint_32(data));
    } else if (chromaticities && !colour->chromaticities) {
      colour->chromaticities = true;
      for (int i = 0; i < 8; ++i) {
        colour->chromaticityValues[i] = static_cast<std::int32_t>(png_get_uint_32(data + 4 * i));
      }
    } else if (srgb && !colour->srgb) {
      colour->srgb = true;
      colour->srgbIntent = data[0];
    }
  }
  return (chunk->name[0] & 0x20) != 0 ? 1 : 0;
}

void FlushData(png_structp) {}

bool IsChunk(const png_byte *type, const char *name) { return std::memcmp(type, name, 4) == 0; }

// The chunk types of a file, walked by their headers without reading their
// data (the image data is skipped, not decompressed).
struct ChunkWalk {
  bool profile = false;  // an iCCP before the image data, kept by libpng or not
  // A chunk by where it starts (its length field) and its whole size, CRC
  // included.
  struct Piece {
    off_t offset;
    std::uint32_t size;
  };
  // The text and eXIf chunks after the image data.
  std::vector<Piece> later;
  // Ancillary chunks longer than the limit for metadata, which libpng never
  // sees: it would allocate them first (and loses its place in the file
  // when that fails for a tEXt).
  std::vector<Piece> tooLong;
};

// Text and unknown chunks libpng keeps of one file, and text and eXIf
// chunks after the image data taken.
constexpr std::size_t kMaxChunks = 1000;

// Walks the file from its first chunk; the file position is restored. A
// damaged file ends the walk early: libpng reports the damage when it gets
// there.
bool WalkChunks(std::FILE *file, std::size_t limit, ChunkWalk *walk) {
  const off_t start = ftello(file);
  if (start < 0 || fseeko(file, 0, SEEK_END) != 0) return false;
  const off_t end = ftello(file);
  if (end < 0) return false;
  off_t position = 8;
  bool afterImageData = false;
  for (;;) {
    png_byte header[8];
    if (fseeko(file, position, SEEK_SET) != 0 ||
        std::fread(header, 1, sizeof header, file) != sizeof header) {
      break;
    }
    const png_uint_32 length = png_get_uint_32(header);
    const png_byte *type = header + 4;
    if (length > PNG_UINT_31_MAX || IsChunk(type, "IEND")) break;
    const bool ancillary = (type[0] & 0x20) != 0;
    // One that claims more than the file holds is skipped too: libpng
    // would allocate (and clear) all it claims before finding the end.
    if (ancillary && (length > limit || off_t{length} + 12 > end - position)) {
      try {
        walk->tooLong.push_back({position, length + 12});
      } catch (const std::bad_alloc &) {
        break;
      }
    } else if (IsChunk(type, "IDAT")) {
      afterImageData = true;
    } else if (!afterImageData) {
      walk->profile = walk->profile || IsChunk(type, "iCCP");
    } else if ((IsChunk(type, "tEXt") || IsChunk(type, "zTXt") || IsChunk(type, "iTXt") ||
                IsChunk(type, "eXIf")) &&
               walk->later.size() < kMaxChunks) {
      try {
        walk->later.push_back({position, length + 12});
      } catch (const std::bad_alloc &) {
        break;
      }
    }
    position += off_t{length} + 12;
  }
  std::clearerr(file);
  return fseeko(file, start, SEEK_SET) == 0;
}

// The file as libpng reads it: without the chunks that are too long.
struct PngInput {
  std::FILE *file;
  const ChunkWalk *walk;
  std::size_t nextTooLong;
};

void ReadData(png_structp png, png_bytep data, std::size_t length) {
  auto *input = static_cast<PngInput *>(png_get_io_ptr(png));
  std::FILE *file = input->file;
  // libpng reads a chunk's header on its own, so a chunk to skip starts
  // where a read does.
  const std::vector<ChunkWalk::Piece> &tooLong = input->walk->tooLong;
  while (input->nextTooLong < tooLong.size() &&
         ftello(file) == tooLong[input->nextTooLong].offset) {
    const ChunkWalk::Piece &skip = tooLong[input->nextTooLong++];
    if (fseeko(file, skip.offset + off_t{skip.size}, SEEK_SET) != 0) break;
    png_warning(png, kMetadataLimitWarning);
  }
  if (std::fread(data, 1, length, file) != length) {
    if (std::ferror(file)) {
      auto *state = static_cast<PngErrorState *>(png_get_error_ptr(png));
      state->readFailed = true;
      state->readError = errno;
    }
    png_error(png, "the file ends too early");
  }
}

// A PNG made of pieces, for libpng to parse the chunks after a file's image
// data: a signature and an IHDR of its own, the file's chunks as they are
// (CRCs included), and the header of an empty IDAT, where png_read_info
// stops.
struct LaterChunkStream {
  std::FILE *file;
  const ChunkWalk *walk;
  std::size_t piece;   // 0 the start, then walk->later, then the IDAT header
  std::uint64_t done;  // bytes of the piece already given
};

// 1 by 1 grey, 8 bits: a colour type that needs no palette before IDAT.
const png_byte kLaterStart[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0,    0,    0,
                                13,   'I', 'H', 'D', 'R',  0,    0,    0,    1,    0,    0,
                                0,    1,   8,   0,   0,    0,    0,    0x3a, 0x7e, 0x9b, 0x55};
const png_byte kLaterEnd[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};

void ReadLaterChunks(png_structp png, png_bytep data, std::size_t length) {
  auto *stream = static_cast<LaterChunkStream *>(png_get_io_ptr(png));
  const std::size_t pieces = stream->walk->later.size() + 2;
  while (length > 0) {
    if (stream->piece >= pieces) png_error(png, "the file ends too early");
    const bool first = stream->piece == 0;
    const bool last = stream->piece + 1 == pieces;
    const std::uint64_t size = first  ? sizeof kLaterStart
                               : last ? sizeof kLaterEnd
                                      : stream->walk->later[stream->piece - 1].size;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, size - stream->done));
    if (first || last) {
      std::memcpy(data, (first ? kLaterStart : kLaterEnd) + stream->done, n);
    } else {
      const off_t at = stream->walk->later[stream->piece - 1].offset + off_t(stream->done);
      if (fseeko(stream->file, at, SEEK_SET) != 0 || std::fread(data, 1, n, stream->file) != n) {
        if (std::ferror(stream->file)) {
          auto *state = static_cast<PngErrorState *>(png_get_error_ptr(png));
          state->readFailed = true;
          state->readError = errno;
        }
        png_error(png, "the file ends too early");
      }
    }
    data += n;
    length -= n;
    stream->done += n;
    if (stream->done == size) {
      ++stream->piece;
      stream->done = 0;
    }
  }
}

// Limits on what a chunk's length field can make libpng allocate, and
// libpng's checks that only the tool's own rules may replace.
void SetReadLimits(png_structp png, const InputOptions &options, ColourChunks *colour) {
  png_set_chunk_malloc_max(png, MetadataLimit(options));
  // The pixel limit (--max-pixels) is the one rule for the image's size,
  // whatever the width or height alone.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_cache_max(png, kMaxChunks);
  // libpng takes a known sRGB profile as an sRGB chunk, and warns about old
  // versions of it: the profile is kept as it is.
  png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
  png_set_benign_errors(png, 1);
  png_set_read_user_chunk_fn(png, colour, OnUnknownChunk);
  static const png_byte kColourChunks[] = "gAMA\0cHRM\0sRGB";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kColourChunks, 3);
}

bool ParseLaterChunks(png_structp png, png_infop info, LaterChunkStream *stream,
                      const InputOptions *options) {
  if (setjmp(png_jmpbuf(png))) return false;
  SetReadLimits(png, *options, nullptr);
  png_set_read_fn(png, stream, ReadLaterChunks);
  png_read_info(png, info);
  return true;
}

bool ReadPngInfo(png_structp png, png_infop info, PngInput *input, const InputOptions *options,
                 ColourChunks *colour) {
  if (setjmp(png_jmpbuf(png))) return false;
  SetReadLimits(png, *options, colour);
  png_set_read_fn(png, input, ReadData);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  return true;
}

// The rows as the tool takes them; libpng allocates its row buffers here.
bool StartPngRows(png_structp png, png_infop info, int *fileColourType, bool *interlaced) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int colourType = png_get_color_type(png, info);
  *fileColourType = colourType;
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
  // 16-bit samples stay most significant byte first, as in the file.
  *interlaced = png_set_interlace_handling(png) > 1;
  png_read_update_info(png, info);
  return true;
}

bool ReadPngRows(png_structp png, png_bytepp rows, std::uint32_t count) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_rows(png, rows, nullptr, count);
  return true;
}

bool ReadPngImage(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

bool ReadPngEnd(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Taken at open (LaterChunks): here they are only checked and skipped.
  static const png_byte kTaken[] = "tEXt\0zTXt\0iTXt\0eXIf";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kTaken, 4);
  png_read_end(png, nullptr);
  return true;
}

void ReadColour(png_structp png, png_infop info, const ColourChunks &chunks, ColourInfo *colour) {
  colour->hasGamma = chunks.gamma;
  colour->gamma = chunks.gammaValue;
  colour->hasChromaticities = chunks.chromaticities;
  std::memcpy(colour->chromaticities, chunks.chromaticityValues, sizeof colour->chromaticities);
  colour->hasSrgb = chunks.srgb;
  colour->srgbIntent = chunks.srgbIntent;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 && length > 0) {
    colour->iccProfile.assign(profile, profile + length);
    colour->iccName = name;
  }
}

// EXIF, XMP and text, added to what metadata holds: text in file order; the
// first EXIF and XMP found are kept.
void ReadTextAndExif(png_structp png, png_infop info, Metadata *metadata) {
  png_bytep exif = nullptr;
  png_uint_32 exifLength = 0;
  if (metadata->exif.empty() && png_get_eXIf_1(png, info, &exifLength, &exif) != 0 &&
      exifLength > 0) {
    metadata->exif.assign(exif, exif + exifLength);
  }
  png_textp text = nullptr;
  int textCount = 0;
  png_get_text(png, info, &text, &textCount);
  for (int i = 0; i < textCount; ++i) {
    const std::size_t size = text[i].compression > 0 ? text[i].itxt_length : text[i].text_length;
    std::string value(text[i].text != nullptr ? text[i].text : "", text[i].text ? size : 0);
    if (std::strcmp(text[i].key, kXmpKey) == 0) {
      if (metadata->xmp.empty()) metadata->xmp.assign(value.begin(), value.end());
    } else {
      TextEntry entry{text[i].key, value};
      if (text[i].compression > 0) {
        if (text[i].lang != nullptr) entry.language = text[i].lang;
        if (text[i].lang_key != nullptr) entry.translatedKey = text[i].lang_key;
      }
      metadata->text.push_back(std::move(entry));
    }
  }
}

void ReadMetadata(png_structp png, png_infop info, const ColourChunks &colour, Metadata *metadata) {
  ReadColour(png, info, colour, &metadata->colour);
  png_uint_32 x = 0;
  png_uint_32 y = 0;
  int unit = PNG_RESOLUTION_UNKNOWN;
  if (png_get_pHYs(png, info, &x, &y, &unit) != 0) {
    metadata->resolution = ResolutionFromPixelsPerMetre(x, y, unit == PNG_RESOLUTION_METER);
  }
  ReadTextAndExif(png, info, metadata);
}

// RGB, or RGBA when there is a tRNS chunk, from one index a byte. As in
// libpng, an index beyond the palette is black and one beyond tRNS opaque.
struct PaletteColours {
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
    result->colours[i][3] = transparent && i < alphaSize ? alpha[i] : 255;
  }
  result->size = paletteSize;
  result->channels = transparent ? 4 : 3;
}

class PngImageReader : public ImageReader {
 public:
  PngImageReader(std::FILE *file, std::string name) : file_(file), name_(std::move(name)) {}
  ~PngImageReader() override {
    if (png_ != nullptr) png_destroy_read_struct(&png_, &info_, nullptr);
    if (file_ != nullptr && file_ != stdin) std::fclose(file_);
  }
  PngImageReader(const PngImageReader &) = delete;
  PngImageReader &operator=(const PngImageReader &) = delete;

  bool Open(const InputOptions &options, std::string *error);
  bool ReadRows(std::uint8_t *rows, std::uint32_t count, std::string *error) override;
  bool Finish(std::string *error) override;

 private:
  std::string DecodeError() const {
    if (error_.readFailed) return "cannot read " + name_ + ": " + std::strerror(error_.readError);
    return name_ + ": damaged PNG: " + error_.message;
  }
  bool ReadLater(const InputOptions &options, std::string *error);
  bool DecodeWhole(std::string *error);

  std::FILE *file_;
  std::string name_;
  PngMemory memory_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  PngErrorState error_ = {};
  ChunkWalk walk_;
  PngInput input_ = {};
  ColourChunks colour_;
  int fileColourType_ = 0;
  bool interlaced_ = false;
  std::size_t fileRowBytes_ = 0;  // as libpng gives rows: indices for palettes
  PaletteColours palette_;
  bool paletteBeyond_ = false;
  std::vector<std::uint8_t> whole_;    // an interlaced image, decoded at the first ReadRows
  std::vector<std::uint8_t> scratch_;  // index rows of a palette image
  std::vector<png_bytep> rowPointers_;
  std::uint32_t nextRow_ = 0;
  WarningSink warn_;
};

png_structp CreateReadStruct(PngErrorState *error, PngMemory *memory) {
  return png_create_read_struct_2(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning, memory,
                                  AllocatePng, FreePng);
}

// The text and eXIf chunks after the image data, parsed now: the output's
// chunks before its image data are written before the input's rows are read.
bool PngImageReader::ReadLater(const InputOptions &options, std::string *error) {
  if (walk_.later.empty()) return true;
  png_structp png = CreateReadStruct(&error_, &memory_);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    if (png != nullptr) png_destroy_read_struct(&png, nullptr, nullptr);
    *error = name_ + ": out of memory";
    return false;
  }
  LaterChunkStream stream = {file_, &walk_, 0, 0};
  const off_t start = ftello(file_);
  bool parsed = ParseLaterChunks(png, info, &stream, &options);
  if (parsed) {
    try {
      ReadTextAndExif(png, info, &header_.metadata);
    } catch (const std::bad_alloc &) {
      std::snprintf(error_.message, sizeof error_.message, "out of memory");
      parsed = false;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (start < 0 || fseeko(file_, start, SEEK_SET) != 0) {
    *error = "cannot read " + name_ + ": " + std::strerror(errno);
    return false;
  }
  if (!parsed) *error = DecodeError();
  return parsed;
}

bool PngImageReader::Open(const InputOptions &options, std::string *error) {
  warn_ = options.warn;
  png_byte signature[8];
  if (std::fread(signature, 1, sizeof signature, file_) != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0) {
    *error = std::ferror(file_) ? "cannot read " + name_ + ": " + std::strerror(errno)
                                : name_ + ": not a PNG file";
    return false;
  }
  memory_.limit = MetadataLimit(options) + (std::size_t{1} << 20);  // and libpng's own state
  png_ = CreateReadStruct(&error_, &memory_);
  if (png_ != nullptr) info_ = png_create_info_struct(png_);
  if (info_ == nullptr) {
    *error = name_ + ": out of memory";
    return false;
  }
  if (!WalkChunks(file_, MetadataLimit(options), &walk_)) {
    *error = "cannot read " + name_ + ": " + std::strerror(errno);
    return false;
  }
  input_ = {file_, &walk_, 0};
  if (!ReadPngInfo(png_, info_, &input_, &options, &colour_)) {
    *error = DecodeError();
    return false;
  }
  // Refused before libpng allocates rows for it.
  const std::uint32_t width = png_get_image_width(png_, info_);
  *error = SizeRefusal(name_, width, png_get_image_height(png_, info_), options.maxPixels);
  if (!error->empty()) return false;
  // Row buffers come on top of the chunks: libpng's row and previous row,
  // at most 8 bytes a pixel after its transformations.
  memory_.limit += 2 * ((std::size_t{width} + 8) * 8 + 128);
  if (!StartPngRows(png_, info_, &fileColourType_, &interlaced_)) {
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
  const std::size_t expectedRowBytes =
      fileColourType_ == PNG_COLOR_TYPE_PALETTE ? header.width : header.RowBytes();
  if ((header.depth != 8 && header.depth != 16) || header.channels < 1 || header.channels > 4 ||
      fileRowBytes_ != expectedRowBytes) {
    *error = name_ + ": unsupported PNG format";
    return false;
  }
  header.wholeImage = interlaced_;
  if (interlaced_) {
    // Every pass touches every part of the image: it is decoded at once,
    // at the first ReadRows, after the pipeline has reserved it.
    header.workingBytes = std::uint64_t{fileRowBytes_} * header.height +
                          std::uint64_t{sizeof(png_bytep)} * header.height;
  }
  try {
    ReadMetadata(png_, info_, colour_, &header.metadata);
  } catch (const std::bad_alloc &) {
    *error = name_ + ": out of memory";
    return false;
  }
  return ReadLater(options, error);
}

bool PngImageReader::DecodeWhole(std::string *error) {
  try {
    whole_.resize(fileRowBytes_ * header_.height);
    rowPointers_.resize(header_.height);
  } catch (const std::bad_alloc &) {
    *error = name_ + ": out of memory";
    return false;
  }
  for (std::uint32_t y = 0; y < header_.height; ++y) {
    rowPointers_[y] = whole_.data() + fileRowBytes_ * y;
  }
  if (!ReadPngImage(png_, rowPointers_.data())) {
    *error = DecodeError();
    return false;
  }
  return true;
}

bool PngImageReader::ReadRows(std::uint8_t *rows, std::uint32_t count, std::string *error) {
  const bool palette = fileColourType_ == PNG_COLOR_TYPE_PALETTE;
  const std::size_t rowBytes = header_.RowBytes();
  if (interlaced_ && nextRow_ == 0 && !DecodeWhole(error)) return false;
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
    const std::uint8_t *source = interlaced_
                                     ? whole_.data() + fileRowBytes_ * (nextRow_ + y)
                                     : (palette ? scratch_.data() + fileRowBytes_ * y : nullptr);
    std::uint8_t *out = rows + rowBytes * y;
    if (!palette) {
      if (source != nullptr) std::memcpy(out, source, rowBytes);
      continue;
    }
    for (std::uint32_t x = 0; x < header_.width; ++x) {
      const std::uint8_t index = source[x];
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
  if (paletteBeyond_) OnPngWarning(png_, kPaletteWarning);
  ReportWarnings(name_, error_, walk_.profile && header_.metadata.colour.iccProfile.empty(), warn_);
  return true;
}

// PNG keys are 1 to 79 Latin-1 characters without a leading or trailing space.
bool IsPngKey(const std::string &key) {
  if (key.empty() || key.size() > 79 || key.front() == ' ' || key.back() == ' ') return false;
  for (const char c : key) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || (byte > 126 && byte < 161)) return false;
  }
  return true;
}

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
  const Metadata &metadata = header.metadata;
  const ColourInfo &colour = metadata.colour;
  // gAMA, cHRM and sRGB go as they are, as unknown chunks: libpng's colour
  // handling would make up gAMA and cHRM from sRGB, or drop sRGB beside iCCP.
  png_byte gamma[4];
  png_byte chromaticities[32];
  png_byte srgb[1] = {static_cast<png_byte>(colour.srgbIntent)};
  png_save_uint_32(gamma, static_cast<png_uint_32>(colour.gamma));
  for (int i = 0; i < 8; ++i) {
    png_save_uint_32(chromaticities + 4 * i, static_cast<png_uint_32>(colour.chromaticities[i]));
  }
  png_unknown_chunk chunks[3] = {};
  int chunkCount = 0;
  const auto add = [&](const char *name, png_byte *data, std::size_t size) {
    png_unknown_chunk &chunk = chunks[chunkCount++];
    std::memcpy(chunk.name, name, 5);
    chunk.data = data;
    chunk.size = size;
    chunk.location = PNG_HAVE_IHDR;  // before PLTE and IDAT
  };
  if (colour.hasGamma) add("gAMA", gamma, sizeof gamma);
  if (colour.hasChromaticities) add("cHRM", chromaticities, sizeof chromaticities);
  if (colour.hasSrgb) add("sRGB", srgb, sizeof srgb);
  static const png_byte kColourChunks[] = "gAMA\0cHRM\0sRGB";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, kColourChunks, 3);
  if (chunkCount > 0) png_set_unknown_chunks(png, info, chunks, chunkCount);
  if (!colour.iccProfile.empty()) {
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
    if (!IsPngKey(entry.key)) continue;
    png_text chunk = {};
    chunk.key = const_cast<png_charp>(entry.key.c_str());
    chunk.text = const_cast<png_charp>(entry.value.c_str());
    // Long text is compressed; text beyond ASCII is taken as UTF-8 (iTXt),
    // as is text with a language.
    const bool ascii =
        IsAscii(entry.value) && entry.language.empty() && entry.translatedKey.empty();
    chunk.lang = const_cast<png_charp>(entry.language.c_str());
    chunk.lang_key = const_cast<png_charp>(entry.translatedKey.c_str());
    const bool isLong = entry.value.size() > 1024;
    chunk.compression = ascii ? (isLong ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE)
                              : (isLong ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE);
    text->push_back(chunk);
  }
  if (!xmp.empty()) {
    png_text chunk = {};
    chunk.key = const_cast<png_charp>(kXmpKey);
    chunk.text = const_cast<png_charp>(xmp.c_str());  // libpng measures it with strlen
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
  // A known sRGB profile is written as the profile it is, without sRGB,
  // gAMA and cHRM chunks made up from it.
  png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
  png_set_write_fn(png, file, WriteData, FlushData);
  static const int kColourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                     PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_IHDR(png, info, header->width, header->height, header->depth,
               kColourTypes[header->channels - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  WriteMetadata(png, info, *header, *xmp, text);
  png_write_info(png, info);
  return true;
}

// One chunk ("IDAT", "IEND"): PngDeflater writes the image data itself.
bool WritePngChunk(png_structp png, const char *type, const std::uint8_t *data, std::size_t size) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_chunk(png, reinterpret_cast<png_const_bytep>(type), data, size);
  return true;
}

// The rows the encoder takes for an image the writer is given.
PngRowFormat RowFormatOf(const ImageHeader &header) {
  PngRowFormat format;
  format.width = header.width;
  format.height = header.height;
  format.depth = header.depth;
  format.channels = header.channels;
  return format;
}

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
    text_.reserve(header_.metadata.text.size() + 1);
  } catch (const std::bad_alloc &) {
    std::snprintf(error_.message, sizeof error_.message, "out of memory");
    return Failed(error);
  }
  const std::vector<std::uint8_t> &xmp = header_.metadata.xmp;
  xmp_.assign(xmp.begin(), xmp.end());
  if (!WritePngStart(png_, info_, output_.Stream(), &header_, &xmp_, &text_)) {
    return Failed(error);
  }
  // libpng's notes on what it writes are its own business; a profile it
  // would not write is the one loss.
  if (!header_.metadata.colour.iccProfile.empty() &&
      png_get_valid(png_, info_, PNG_INFO_iCCP) == 0) {
    std::string words = error_.warningCount > 0 ? error_.warnings[0] : "";
    for (int i = 0; i < error_.warningCount; ++i) {
      if (std::strstr(error_.warnings[i], "profile") != nullptr) {
        words = error_.warnings[i];
        break;
      }
    }
    options.warn(OutputName(path_) + ": the colour profile could not be written" +
                 (words.empty() ? "" : " (libpng: " + words + ")"));
  }
  const PngRowFormat format = RowFormatOf(header_);
  PngDeflateOptions deflate;
  if (options.compression >= 0) deflate.level = options.compression;
  deflate.threads = options.threads;
  png_structp png = png_;
  const auto sink = [png](const std::uint8_t *data, std::size_t size) {
    return WritePngChunk(png, "IDAT", data, size);
  };
  if (!deflater_.Start(format, deflate, sink)) {
    std::snprintf(error_.message, sizeof error_.message, "%s", deflater_.Error().c_str());
    return Failed(error);
  }
  return true;
}

bool PngImageWriter::WriteRows(const std::uint8_t *rows, std::uint32_t count, std::string *error) {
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
  if (!deflater_.Finish()) return DeflateFailed(error);
  if (!WritePngChunk(png_, "IEND", nullptr, 0)) return Failed(error);
  return output_.Commit(error);
}

}  // namespace

std::uint64_t PngWriterStreamingBytes(const ImageHeader &header, const OutputOptions &options) {
  const PngRowFormat format = RowFormatOf(header);
  const int level = options.compression >= 0 ? options.compression : kPngDefaultLevel;
  const std::uint64_t slot = PngDeflater::SlotBytes(format, level, kPngPieceBytes);
  const std::uint64_t slots = std::max<std::uint64_t>(1, kPngEncoderBytes / slot);
  // As PngDeflater starts them: no more threads than slots; 0 is every core.
  const std::uint64_t threads = options.threads == 0 ? slots : options.threads;
  // The calling thread fills up to two pieces besides the slots.
  return std::min(threads, slots) * slot + 2 * kPngPieceBytes;
}

std::unique_ptr<ImageReader> OpenPngReader(std::FILE *file, const std::string &name,
                                           const InputOptions &options, std::string *error) {
  auto reader = std::make_unique<PngImageReader>(file, name);
  if (!reader->Open(options, error)) return nullptr;
  return reader;
}

std::unique_ptr<ImageWriter> CreatePngWriter(const std::string &path, const ImageHeader &header,
                                             const OutputOptions &options, std::string *error) {
  auto writer = std::make_unique<PngImageWriter>(path);
  if (!writer->Start(header, options, error)) return nullptr;
  return writer;
}

}  // namespace corvel::tool
