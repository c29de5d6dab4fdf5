// Reading and writing TIFF files through libtiff, by rows, strips or tiles.
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics.h"
#include "image_stream.h"
#include "output_file.h"
#include "tiff_exif.h"

namespace corvel::tool {

namespace {

// TIFF text tags and the PNG keys they stand for.
const struct {
  ttag_t tag;
  const char *key;
} kTextTags[] = {
    {TIFFTAG_DOCUMENTNAME, "Title"}, {TIFFTAG_IMAGEDESCRIPTION, "Description"},
    {TIFFTAG_ARTIST, "Author"},      {TIFFTAG_COPYRIGHT, "Copyright"},
    {TIFFTAG_SOFTWARE, "Software"},
};

// libtiff's calls on a stdio file, which the caller owns.
tmsize_t ReadProc(thandle_t handle, void *data, tmsize_t size) {
  return static_cast<tmsize_t>(
      std::fread(data, 1, static_cast<std::size_t>(size), static_cast<std::FILE *>(handle)));
}
tmsize_t WriteProc(thandle_t handle, void *data, tmsize_t size) {
  return static_cast<tmsize_t>(
      std::fwrite(data, 1, static_cast<std::size_t>(size), static_cast<std::FILE *>(handle)));
}
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto *file = static_cast<std::FILE *>(handle);
  if (fseeko(file, static_cast<off_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
  return static_cast<toff_t>(ftello(file));
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) {
  struct stat st = {};
  if (fstat(fileno(static_cast<std::FILE *>(handle)), &st) != 0) return 0;
  return static_cast<toff_t>(st.st_size);
}
int MapProc(thandle_t, void **, toff_t *) { return 0; }
void UnmapProc(thandle_t, void *, toff_t) {}

// The output's calls on its descriptor, not its stdio stream: libtiff reads
// back what it wrote to link a page's directory to the one before, and the
// output file's stream is open for writing only (its temporary file for
// reading and writing).
int Descriptor(thandle_t handle) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}
tmsize_t ReadFdProc(thandle_t handle, void *data, tmsize_t size) {
  tmsize_t done = 0;
  while (done < size) {
    const ssize_t got = read(Descriptor(handle), static_cast<char *>(data) + done,
                             static_cast<std::size_t>(size - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  return done;
}
tmsize_t WriteFdProc(thandle_t handle, void *data, tmsize_t size) {
  tmsize_t done = 0;
  while (done < size) {
    const ssize_t put = write(Descriptor(handle), static_cast<const char *>(data) + done,
                              static_cast<std::size_t>(size - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return -1;
    done += put;
  }
  return done;
}
toff_t SeekFdProc(thandle_t handle, toff_t offset, int whence) {
  const off_t at = lseek(Descriptor(handle), static_cast<off_t>(offset), whence);
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}
toff_t SizeFdProc(thandle_t handle) {
  struct stat st = {};
  if (fstat(Descriptor(handle), &st) != 0) return 0;
  return static_cast<toff_t>(st.st_size);
}

struct TiffErrors {
  std::string first;    // the first error libtiff gave
  std::string warning;  // the first warning since it was last cleared
};

int OnTiffError(TIFF *, void *user, const char *module, const char *format, va_list args) {
  auto *errors = static_cast<TiffErrors *>(user);
  if (errors->first.empty()) {
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    errors->first = module != nullptr && *module != 0 ? std::string(module) + ": " + message
                                                      : std::string(message);
  }
  return 1;
}
// Warnings (unknown tags and the like) say nothing about the pixels; they
// are kept for the walk through the directories, where one is a loop.
int OnTiffWarning(TIFF *, void *user, const char *module, const char *format, va_list args) {
  auto *errors = static_cast<TiffErrors *>(user);
  if (errors != nullptr && errors->warning.empty()) {
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    errors->warning = module != nullptr && *module != 0 ? std::string(module) + ": " + message
                                                        : std::string(message);
  }
  return 1;
}

// maxMemory bounds what libtiff allocates at once on a file's say-so (0: no bound).
TIFF *OpenTiff(std::FILE *file, const char *mode, TiffErrors *errors, std::uint64_t maxMemory) {
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  if (maxMemory > 0) {
    TIFFOpenOptionsSetMaxSingleMemAlloc(
        options, static_cast<tmsize_t>(std::min<std::uint64_t>(maxMemory, INT64_MAX)));
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, errors);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, errors);
  // A file to write is used through its descriptor (see ReadFdProc).
  TIFF *tiff =
      mode[0] == 'w'
          ? TIFFClientOpenExt("image", mode,
                              reinterpret_cast<thandle_t>(static_cast<std::intptr_t>(fileno(file))),
                              ReadFdProc, WriteFdProc, SeekFdProc, CloseProc, SizeFdProc, MapProc,
                              UnmapProc, options)
          : TIFFClientOpenExt("image", mode, file, ReadProc, WriteProc, SeekProc, CloseProc,
                              SizeProc, MapProc, UnmapProc, options);
  TIFFOpenOptionsFree(options);
  return tiff;
}

// Native 16-bit samples to most significant byte first, and back: the same swap.
void SwapToBigEndian(std::uint8_t *bytes, std::size_t samples) {
  const std::uint16_t probe = 1;
  std::uint8_t first = 0;
  std::memcpy(&first, &probe, 1);
  if (first == 0) return;  // already big-endian
  for (std::size_t i = 0; i < samples; ++i) std::swap(bytes[2 * i], bytes[2 * i + 1]);
}

// The most pages a file may have: more are refused rather than walked.
constexpr std::uint32_t kMaxPages = 10000;

// Tags of the main directory kept from a TIFF page for a TIFF page, with
// the way libtiff gives and takes their values. Tags that describe the
// encoding are not here: the writer sets those.
enum class Carried { kText, kLong, kShortPair, kFloat, kFloats, kTransfer };
const struct {
  ttag_t tag;
  Carried kind;
  std::size_t count;  // of kFloats
} kCarriedTags[] = {
    {TIFFTAG_SUBFILETYPE, Carried::kLong, 1},
    {TIFFTAG_MAKE, Carried::kText, 0},
    {TIFFTAG_MODEL, Carried::kText, 0},
    {TIFFTAG_PAGENAME, Carried::kText, 0},
    {TIFFTAG_DATETIME, Carried::kText, 0},
    {TIFFTAG_HOSTCOMPUTER, Carried::kText, 0},
    {TIFFTAG_XPOSITION, Carried::kFloat, 1},
    {TIFFTAG_YPOSITION, Carried::kFloat, 1},
    {TIFFTAG_PAGENUMBER, Carried::kShortPair, 2},
    {TIFFTAG_WHITEPOINT, Carried::kFloats, 2},
    {TIFFTAG_PRIMARYCHROMATICITIES, Carried::kFloats, 6},
    {TIFFTAG_REFERENCEBLACKWHITE, Carried::kFloats, 6},
    {TIFFTAG_TRANSFERFUNCTION, Carried::kTransfer, 0},
};

class TiffImageReader : public ImageReader {
 public:
  TiffImageReader(std::FILE *file, std::string name) : file_(file), name_(std::move(name)) {}
  ~TiffImageReader() override {
    if (tiff_ != nullptr) TIFFClose(tiff_);
    if (file_ != nullptr && file_ != stdin) std::fclose(file_);
  }
  TiffImageReader(const TiffImageReader &) = delete;
  TiffImageReader &operator=(const TiffImageReader &) = delete;

  bool Open(const InputOptions &options, std::string *error);
  bool ReadRows(std::uint8_t *rows, std::uint32_t count, std::string *error) override;
  bool Finish(std::string *) override { return true; }
  bool NextPage(std::string *error) override;

 private:
  bool Damaged(std::string *error) {
    *error = name_ + ": damaged TIFF: " + (errors_.first.empty() ? "read error" : errors_.first);
    return false;
  }
  bool Unsupported(const std::string &what, std::string *error) {
    *error = name_ + ": unsupported TIFF: " + what;
    return false;
  }
  // The current directory's size, layout and metadata into header_.
  bool ReadPage(std::string *error);
  // colours: of the file's samples (1 for a palette's indices).
  void ReadCarriedTags(std::uint16_t photometric, int colours);
  bool ReadExif(std::string *error);
  // Decodes the band of rows from firstRow (a strip or a row of tiles) into band_.
  bool ReadBand(std::uint32_t firstRow, std::string *error);
  void FinishRow(std::uint8_t *row);

  std::FILE *file_;
  std::string name_;
  TIFF *tiff_ = nullptr;
  TiffErrors errors_;
  std::uint64_t maxPixels_ = 0;
  tdir_t page_ = 0;
  bool tiled_ = false;
  bool separate_ = false;
  bool minIsWhite_ = false;
  std::uint16_t fileChannels_ = 0;  // samples a pixel in the file
  std::uint16_t fileBits_ = 8;      // bits a sample in the file: 1, 2, 4, 8 or 16
  std::size_t fileRowBytes_ = 0;    // a row as the file holds it (planes interleaved)
  // A palette's colours at the header's depth, 3 samples an index; empty
  // for grey and RGB.
  std::vector<std::uint16_t> palette_;
  std::uint32_t bandRows_ = 1;  // rows per strip, or tile height
  std::uint32_t tileWidth_ = 0;
  std::vector<std::uint8_t> band_;   // contiguous rows of the current band
  std::vector<std::uint8_t> chunk_;  // one strip or tile as decoded
  std::uint32_t bandStart_ = 0;
  std::uint32_t bandCount_ = 0;
  std::uint32_t nextRow_ = 0;
};

bool TiffImageReader::Open(const InputOptions &options, std::string *error) {
  maxPixels_ = options.maxPixels;
  tiff_ = OpenTiff(file_, "rm", &errors_, options.maxMemory);
  if (tiff_ == nullptr) return Damaged(error);
  // libtiff walks the chain of directories, stopping at a loop (with a
  // warning) or at one it cannot read: either is damage, not the end of the
  // file, and so is a last directory that points to another.
  errors_.warning.clear();
  const tdir_t pages = TIFFNumberOfDirectories(tiff_);
  if (errors_.first.empty() && !errors_.warning.empty()) errors_.first = errors_.warning;
  if (!errors_.first.empty() || pages == 0) return Damaged(error);
  if (pages > kMaxPages) {
    *error = name_ + ": has " + std::to_string(pages) + " pages, more than the " +
             std::to_string(kMaxPages) + " read";
    return false;
  }
  if (TIFFSetDirectory(tiff_, static_cast<tdir_t>(pages - 1)) == 0 ||
      TIFFReadDirectory(tiff_) != 0 || !errors_.first.empty()) {
    return Damaged(error);
  }
  header_.pages = pages;
  if (TIFFSetDirectory(tiff_, 0) == 0) return Damaged(error);
  return ReadPage(error);
}

bool TiffImageReader::NextPage(std::string *error) {
  if (page_ + 1 >= header_.pages) return ImageReader::NextPage(error);
  ++page_;
  errors_.first.clear();
  if (TIFFSetDirectory(tiff_, page_) == 0) return Damaged(error);
  // The last page's buffers go: this one may need less.
  std::vector<std::uint8_t>().swap(band_);
  std::vector<std::uint8_t>().swap(chunk_);
  return ReadPage(error);
}

bool TiffImageReader::ReadPage(std::string *error) {
  const std::string source = header_.source;
  const std::uint32_t pages = header_.pages;
  header_ = ImageHeader();
  header_.source = source;
  header_.pages = pages;
  bandStart_ = bandCount_ = nextRow_ = 0;
  // First, as reading the EXIF directory reads this one again after it.
  if (!ReadExif(error)) return false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits = 1;
  std::uint16_t photometric = 0;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t format = SAMPLEFORMAT_UINT;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &fileChannels_);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression);
  if (TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric) == 0) {
    return Unsupported("no photometric interpretation", error);
  }
  const std::uint16_t filePhotometric = photometric;
  if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
    // libjpeg converts JPEG-compressed YCbCr to RGB as it decodes.
    TIFFSetField(tiff_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    photometric = PHOTOMETRIC_RGB;
  }
  const bool palette = photometric == PHOTOMETRIC_PALETTE;
  const int colours =
      photometric == PHOTOMETRIC_RGB ? 3
      : photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE || palette
          ? 1
          : 0;
  if (colours == 0) return Unsupported("only grey, palette and RGB images are read", error);
  // Palette indices and grey of 1, 2 or 4 bits are made 8-bit samples (or
  // 16-bit colours, for a palette that needs them).
  const bool packed = palette || bits < 8;
  if (!(bits == 8 || bits == 16 ||
        (bits < 8 && (bits == 1 || bits == 2 || bits == 4) && fileChannels_ == 1)) ||
      (palette && bits == 16)) {
    return Unsupported(std::to_string(bits) + "-bit samples" +
                           (palette             ? " of a palette"
                            : fileChannels_ > 1 ? " of several channels"
                                                : ""),
                       error);
  }
  if (format != SAMPLEFORMAT_UINT)
    return Unsupported("samples that are not unsigned integers", error);
  if (fileChannels_ != colours && (fileChannels_ != colours + 1 || palette)) {
    return Unsupported(std::to_string(fileChannels_) + " samples a pixel", error);
  }
  fileBits_ = bits;
  palette_.clear();
  if (palette) {
    std::uint16_t *red = nullptr;
    std::uint16_t *green = nullptr;
    std::uint16_t *blue = nullptr;
    if (TIFFGetField(tiff_, TIFFTAG_COLORMAP, &red, &green, &blue) == 0 || red == nullptr ||
        green == nullptr || blue == nullptr) {
      return Damaged(error);
    }
    const std::size_t entries = std::size_t{1} << bits;
    bool eightBits = true;
    for (std::size_t i = 0; i < entries; ++i) {
      eightBits = eightBits && red[i] % 257 == 0 && green[i] % 257 == 0 && blue[i] % 257 == 0;
      palette_.insert(palette_.end(), {red[i], green[i], blue[i]});
    }
    // Colours that are 8-bit ones times 257 stay 8-bit.
    if (eightBits) {
      for (std::uint16_t &value : palette_) value = static_cast<std::uint16_t>(value / 257);
    }
    bits = eightBits ? 8 : 16;
  } else if (bits < 8) {
    bits = 8;
  }
  if (fileChannels_ == colours + 1) {
    std::uint16_t extras = 0;
    std::uint16_t *kinds = nullptr;
    if (TIFFGetField(tiff_, TIFFTAG_EXTRASAMPLES, &extras, &kinds) != 0 && extras == 1 &&
        kinds != nullptr) {
      header_.associatedAlpha = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
  }
  minIsWhite_ = photometric == PHOTOMETRIC_MINISWHITE;
  separate_ = planar == PLANARCONFIG_SEPARATE && fileChannels_ > 1;
  tiled_ = TIFFIsTiled(tiff_) != 0;
  header_.format = ImageFormat::kTiff;
  header_.width = width;
  header_.height = height;
  header_.depth = bits;
  header_.channels = palette ? 3 : fileChannels_;
  fileRowBytes_ = packed ? static_cast<std::size_t>(TIFFScanlineSize64(tiff_)) : header_.RowBytes();
  if (fileRowBytes_ == 0 || fileRowBytes_ > header_.RowBytes()) return Damaged(error);
  *error = SizeRefusal(name_, width, height, maxPixels_);
  if (!error->empty()) return false;
  std::uint64_t chunkBytes = 0;
  if (tiled_) {
    std::uint32_t tileHeight = 0;
    TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tileWidth_);
    TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &tileHeight);
    if (tileWidth_ == 0 || tileHeight == 0) return Damaged(error);
    bandRows_ = tileHeight;
    chunkBytes = TIFFTileSize64(tiff_);
  } else {
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &bandRows_);
    bandRows_ = std::clamp<std::uint32_t>(bandRows_, 1, height);
    chunkBytes = TIFFStripSize64(tiff_);
  }
  if (chunkBytes == 0) return Damaged(error);
  // What ReadRows allocates: for tiles and separate planes, the band of
  // rows and one decoded tile or strip; in every case libtiff's buffer of a
  // strip or tile as stored, which the file's size bounds (libtiff reads
  // claimed sizes in steps).
  struct stat st = {};
  const std::uint64_t fileBytes = fstat(fileno(file_), &st) == 0 && st.st_size > 0
                                      ? static_cast<std::uint64_t>(st.st_size)
                                      : chunkBytes;
  header_.workingBytes = std::min(chunkBytes, fileBytes);
  if (tiled_ || separate_) {
    header_.workingBytes += chunkBytes + std::uint64_t{bandRows_} * header_.RowBytes();
  }

  Metadata &metadata = header_.metadata;
  std::uint32_t size = 0;
  void *data = nullptr;
  if (TIFFGetField(tiff_, TIFFTAG_ICCPROFILE, &size, &data) != 0 && size > 0) {
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    metadata.colour.iccProfile.assign(bytes, bytes + size);
  }
  if (TIFFGetField(tiff_, TIFFTAG_XMLPACKET, &size, &data) != 0 && size > 0) {
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    metadata.xmp.assign(bytes, bytes + size);
  }
  for (const auto &entry : kTextTags) {
    const char *text = nullptr;
    if (TIFFGetField(tiff_, entry.tag, &text) != 0 && text != nullptr) {
      metadata.text.push_back({entry.key, text});
    }
  }
  float x = 0;
  float y = 0;
  if (TIFFGetField(tiff_, TIFFTAG_XRESOLUTION, &x) != 0 &&
      TIFFGetField(tiff_, TIFFTAG_YRESOLUTION, &y) != 0 && std::isfinite(x) && std::isfinite(y) &&
      x > 0 && y > 0) {
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_RESOLUTIONUNIT, &unit);
    metadata.resolution.x = x;
    metadata.resolution.y = y;
    metadata.resolution.unit = unit == RESUNIT_CENTIMETER ? Resolution::Unit::kCentimetre
                               : unit == RESUNIT_NONE     ? Resolution::Unit::kNone
                                                          : Resolution::Unit::kInch;
  }
  ReadCarriedTags(filePhotometric, colours);
  return true;
}

void TiffImageReader::ReadCarriedTags(std::uint16_t photometric, int colours) {
  std::vector<TiffTag> &tags = header_.metadata.tiffTags;
  for (const auto &carried : kCarriedTags) {
    TiffTag tag;
    tag.tag = carried.tag;
    switch (carried.kind) {
      case Carried::kText: {
        const char *text = nullptr;
        if (TIFFGetField(tiff_, carried.tag, &text) == 0 || text == nullptr) continue;
        tag.text = text;
        break;
      }
      case Carried::kLong: {
        std::uint32_t value = 0;
        if (TIFFGetField(tiff_, carried.tag, &value) == 0 || value == 0) continue;
        tag.numbers = {static_cast<double>(value)};
        break;
      }
      case Carried::kShortPair: {
        std::uint16_t first = 0;
        std::uint16_t second = 0;
        if (TIFFGetField(tiff_, carried.tag, &first, &second) == 0) continue;
        tag.numbers = {static_cast<double>(first), static_cast<double>(second)};
        break;
      }
      case Carried::kFloat: {
        float value = 0;
        if (TIFFGetField(tiff_, carried.tag, &value) == 0) continue;
        tag.numbers = {value};
        break;
      }
      case Carried::kFloats: {
        // The reference black and white of YCbCr says nothing of RGB.
        if (carried.tag == TIFFTAG_REFERENCEBLACKWHITE && photometric != PHOTOMETRIC_RGB) continue;
        float *values = nullptr;
        if (TIFFGetField(tiff_, carried.tag, &values) == 0 || values == nullptr) continue;
        tag.numbers.assign(values, values + carried.count);
        break;
      }
      case Carried::kTransfer: {
        std::uint16_t *tables[3] = {};
        if (TIFFGetField(tiff_, carried.tag, &tables[0], &tables[1], &tables[2]) == 0 ||
            tables[0] == nullptr) {
          continue;
        }
        // Tables of the file's depth: the writer keeps them for that depth only.
        const std::size_t entries = std::size_t{1} << fileBits_;
        for (int t = 0; t < colours; ++t) {
          const std::uint16_t *table = tables[t] != nullptr ? tables[t] : tables[0];
          tag.numbers.insert(tag.numbers.end(), table, table + entries);
        }
        break;
      }
    }
    tags.push_back(std::move(tag));
  }
}

bool TiffImageReader::ReadExif(std::string *error) {
  std::uint16_t orientation = 0;
  if (TIFFGetField(tiff_, TIFFTAG_ORIENTATION, &orientation) == 0 || orientation > 8)
    orientation = 0;
  std::uint64_t exifOffset = 0;
  std::uint64_t gpsOffset = 0;
  if (TIFFGetField(tiff_, TIFFTAG_EXIFIFD, &exifOffset) == 0) exifOffset = 0;
  if (TIFFGetField(tiff_, TIFFTAG_GPSIFD, &gpsOffset) == 0) gpsOffset = 0;
  if (exifOffset == 0 && gpsOffset == 0) {
    // Upright (1) needs no EXIF of its own.
    if (orientation >= 2) header_.metadata.exif = ExifWithOrientation(orientation);
    return true;
  }
  ExifContent content;
  content.orientation = orientation;
  const auto readFields = [this](std::vector<ExifField> *fields) {
    const int count = TIFFGetTagListCount(tiff_);
    for (int i = 0; i < count; ++i) {
      const std::uint32_t tag = TIFFGetTagListEntry(tiff_, i);
      const TIFFField *info = TIFFFieldWithTag(tiff_, tag);
      // A pointer to another directory means nothing once moved.
      if (info == nullptr || tag == TIFFTAG_INTEROPERABILITYIFD) continue;
      ExifField field;
      if (GetCustomField(tiff_, info, &field)) fields->push_back(std::move(field));
    }
  };
  if (exifOffset != 0) {
    if (TIFFReadEXIFDirectory(tiff_, exifOffset) == 0) return Damaged(error);
    readFields(&content.exif);
  }
  if (gpsOffset != 0) {
    if (TIFFReadGPSDirectory(tiff_, gpsOffset) == 0) return Damaged(error);
    readFields(&content.gps);
  }
  if (TIFFSetDirectory(tiff_, page_) == 0) return Damaged(error);
  // IFD0's text goes along, for formats whose EXIF is all they hold of it.
  std::vector<ExifField> &text = content.text;
  for (const ttag_t tag : kExifTextTags) {
    const char *value = nullptr;
    if (TIFFGetField(tiff_, tag, &value) == 0 || value == nullptr) continue;
    ExifField field;
    field.tag = static_cast<std::uint16_t>(tag);
    field.type = TIFF_ASCII;
    field.bytes.assign(value, std::strlen(value) + 1);
    text.push_back(std::move(field));
  }
  header_.metadata.exif = BuildExifStructure(std::move(content));
  return true;
}

bool TiffImageReader::ReadBand(std::uint32_t firstRow, std::string *error) {
  const std::size_t sampleBytes = fileBits_ / 8;  // of separate planes, 8 or 16 bits
  const std::size_t rowBytes = fileRowBytes_;
  const std::size_t pixelBits = std::size_t{fileBits_} * fileChannels_;
  const std::uint32_t rows = std::min(bandRows_, header_.height - firstRow);
  const int planes = separate_ ? fileChannels_ : 1;
  const std::size_t pixelBytes = sampleBytes * (separate_ ? 1 : fileChannels_);
  try {
    band_.resize(rowBytes * rows);
    chunk_.resize(static_cast<std::size_t>(tiled_ ? TIFFTileSize(tiff_) : TIFFStripSize(tiff_)));
  } catch (const std::bad_alloc &) {
    *error = name_ + ": out of memory";
    return false;
  }
  for (int plane = 0; plane < planes; ++plane) {
    const std::uint32_t step = tiled_ ? tileWidth_ : header_.width;
    for (std::uint32_t x = 0; x < header_.width; x += step) {
      tmsize_t got = 0;
      std::uint32_t chunkWidth = header_.width;
      if (tiled_) {
        chunkWidth = tileWidth_;
        got = TIFFReadTile(tiff_, chunk_.data(), x, firstRow, 0, static_cast<std::uint16_t>(plane));
      } else {
        const std::uint32_t strip =
            TIFFComputeStrip(tiff_, firstRow, static_cast<std::uint16_t>(plane));
        got =
            TIFFReadEncodedStrip(tiff_, strip, chunk_.data(), static_cast<tmsize_t>(chunk_.size()));
      }
      if (got < 0) return Damaged(error);
      const std::uint32_t columns = std::min(chunkWidth, header_.width - x);
      // Rows of a tile start on a byte; tiles are a multiple of 16 pixels
      // wide, so packed samples of a tile start on one too.
      const std::size_t sourceStride =
          separate_ ? pixelBytes * chunkWidth : (pixelBits * chunkWidth + 7) / 8;
      for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint8_t *source = chunk_.data() + sourceStride * y;
        if (!separate_) {
          std::memcpy(band_.data() + rowBytes * y + pixelBits * x / 8, source,
                      (pixelBits * columns + 7) / 8);
          continue;
        }
        std::uint8_t *target =
            band_.data() + rowBytes * y + sampleBytes * fileChannels_ * static_cast<std::size_t>(x);
        for (std::uint32_t i = 0; i < columns; ++i) {
          std::memcpy(target + sampleBytes * (fileChannels_ * std::size_t{i} + plane),
                      source + sampleBytes * i, sampleBytes);
        }
      }
    }
  }
  bandStart_ = firstRow;
  bandCount_ = rows;
  return true;
}

void TiffImageReader::FinishRow(std::uint8_t *row) {
  const std::size_t samples = std::size_t{header_.width} * header_.channels;
  if (!palette_.empty() || fileBits_ < 8) {
    // Packed indices or grey, most significant bits first, made samples in
    // place from the last pixel back, so that none is overwritten unread.
    const unsigned bits = fileBits_;
    const unsigned mask = (1u << bits) - 1;
    for (std::size_t p = header_.width; p-- > 0;) {
      const std::size_t bit = p * bits;
      const unsigned value = (row[bit / 8] >> (8 - bits - bit % 8)) & mask;
      if (palette_.empty()) {
        row[p] = static_cast<std::uint8_t>(value * (255 / mask));
        continue;
      }
      for (int c = 2; c >= 0; --c)
        WriteSample(row, 3 * p + c, header_.depth, palette_[3 * value + c]);
    }
  } else if (header_.depth == 16) {
    SwapToBigEndian(row, samples);
  }
  if (!minIsWhite_) return;
  // The tool's grey is black at 0: white at 0 is turned over, alpha kept.
  for (std::size_t i = 0; i < samples; i += header_.channels) {
    WriteSample(row, i, header_.depth,
                ((1u << header_.depth) - 1) - ReadSample(row, i, header_.depth));
  }
}

bool TiffImageReader::ReadRows(std::uint8_t *rows, std::uint32_t count, std::string *error) {
  const std::size_t rowBytes = header_.RowBytes();
  for (std::uint32_t i = 0; i < count; ++i, ++nextRow_) {
    // The file's row goes first into the row (no longer than it), then is
    // made the tool's samples there.
    std::uint8_t *row = rows + rowBytes * i;
    if (!tiled_ && !separate_) {
      // Strips of interleaved samples decode row by row, whatever their height.
      if (TIFFReadScanline(tiff_, row, nextRow_, 0) < 0) return Damaged(error);
    } else {
      if (nextRow_ >= bandStart_ + bandCount_ || nextRow_ < bandStart_) {
        if (!ReadBand(nextRow_ - nextRow_ % bandRows_, error)) return false;
      }
      std::memcpy(row, band_.data() + fileRowBytes_ * (nextRow_ - bandStart_), fileRowBytes_);
    }
    FinishRow(row);
  }
  return true;
}

class TiffImageWriter : public ImageWriter {
 public:
  explicit TiffImageWriter(const std::string &path) : path_(path) {}
  ~TiffImageWriter() override {
    if (tiff_ != nullptr) TIFFClose(tiff_);
  }
  TiffImageWriter(const TiffImageWriter &) = delete;
  TiffImageWriter &operator=(const TiffImageWriter &) = delete;

  bool Start(const ImageHeader &header, const OutputOptions &options, std::string *error);
  bool WriteRows(const std::uint8_t *rows, std::uint32_t count, std::string *error) override;
  bool Finish(std::string *error) override;
  bool NextPage(const ImageHeader &header, std::string *error) override;

 private:
  bool Failed(std::string *error) {
    *error = "cannot write " + OutputName(path_) + ": " +
             (errors_.first.empty() ? "write error" : errors_.first);
    return false;
  }
  // Sets up the current directory for a page of this header.
  bool StartPage(const ImageHeader &header, std::string *error);
  // Writes the page's EXIF and GPS directories first, so that the page's own
  // directory, set up afresh after them, can point to them; an offset stays
  // 0 for a directory with no field libtiff knows.
  bool WriteExif(const ExifContent &content, std::uint64_t *exifOffset, std::uint64_t *gpsOffset);
  void WriteCarriedTags(const std::vector<TiffTag> &tags, bool strip);

  std::string path_;
  OutputOptions options_;
  OutputFile output_;
  TIFF *tiff_ = nullptr;
  TiffErrors errors_;
  ImageHeader header_;
  std::vector<std::uint8_t> row_;
  std::uint32_t nextRow_ = 0;
};

bool TiffImageWriter::Start(const ImageHeader &header, const OutputOptions &options,
                            std::string *error) {
  options_ = options;
  if (!output_.Open(path_, error)) return false;
  std::FILE *file = output_.Stream();
  if (fseeko(file, 0, SEEK_CUR) != 0) {
    *error = "cannot write " + OutputName(path_) + ": TIFF needs a file it can seek in, not a pipe";
    return false;
  }
  // Classic TIFF addresses 4 GiB: larger images take BigTIFF (the pages
  // guessed to be of the first one's size).
  const std::uint64_t bytes =
      std::uint64_t{header.RowBytes()} * header.height * std::max<std::uint32_t>(header.pages, 1);
  tiff_ = OpenTiff(file, bytes > (std::uint64_t{3} << 30) ? "w8" : "w", &errors_, 0);
  if (tiff_ == nullptr) return Failed(error);
  return StartPage(header, error);
}

bool TiffImageWriter::NextPage(const ImageHeader &header, std::string *error) {
  if (TIFFWriteDirectory(tiff_) == 0) return Failed(error);
  return StartPage(header, error);
}

bool TiffImageWriter::WriteExif(const ExifContent &content, std::uint64_t *exifOffset,
                                std::uint64_t *gpsOffset) {
  *exifOffset = 0;
  *gpsOffset = 0;
  if (content.exif.empty() && content.gps.empty()) return true;
  const auto write = [this](const std::vector<ExifField> &fields, int (*create)(TIFF *),
                            std::uint64_t *offset) {
    if (fields.empty()) return true;
    // libtiff's Create calls start afresh without freeing the last
    // directory's values.
    TIFFFreeDirectory(tiff_);
    if (create(tiff_) != 0) return false;
    int set = 0;
    for (const ExifField &field : fields) {
      // A pointer to another directory means nothing once moved.
      if (field.tag == TIFFTAG_INTEROPERABILITYIFD) continue;
      const TIFFField *info = FindOrAddField(tiff_, field);
      if (info != nullptr && SetCustomField(tiff_, info, field)) ++set;
    }
    return set == 0 || TIFFWriteCustomDirectory(tiff_, offset) == 1;
  };
  if (!write(content.exif, TIFFCreateEXIFDirectory, exifOffset) ||
      !write(content.gps, TIFFCreateGPSDirectory, gpsOffset)) {
    return false;
  }
  TIFFFreeDirectory(tiff_);
  return TIFFCreateDirectory(tiff_) == 0;
}

void TiffImageWriter::WriteCarriedTags(const std::vector<TiffTag> &tags, bool strip) {
  const int colours = header_.channels >= 3 ? 3 : 1;
  for (const TiffTag &tag : tags) {
    const auto carried = std::find_if(std::begin(kCarriedTags), std::end(kCarriedTags),
                                      [&](const auto &entry) { return entry.tag == tag.tag; });
    if (carried == std::end(kCarriedTags)) continue;
    // What the page is (a reduced image, a mask) stays without metadata too.
    if (strip && carried->kind != Carried::kLong) continue;
    const std::vector<double> &n = tag.numbers;
    switch (carried->kind) {
      case Carried::kText:
        TIFFSetField(tiff_, tag.tag, tag.text.c_str());
        break;
      case Carried::kLong:
        if (n.size() == 1) TIFFSetField(tiff_, tag.tag, static_cast<std::uint32_t>(n[0]));
        break;
      case Carried::kShortPair:
        if (n.size() == 2) {
          TIFFSetField(tiff_, tag.tag, static_cast<int>(n[0]), static_cast<int>(n[1]));
        }
        break;
      case Carried::kFloat:
        if (n.size() == 1) TIFFSetField(tiff_, tag.tag, n[0]);
        break;
      case Carried::kFloats: {
        if (n.size() != carried->count) break;
        if (tag.tag == TIFFTAG_REFERENCEBLACKWHITE && colours != 3) break;
        std::vector<float> values(n.begin(), n.end());
        TIFFSetField(tiff_, tag.tag, values.data());
        break;
      }
      case Carried::kTransfer: {
        // The tables are of the depth and colours they were read with: a
        // page of another depth or of grey made RGB goes without them.
        const std::size_t entries = std::size_t{1} << header_.depth;
        const int tables = colours == 3 ? 3 : 1;
        if (n.size() != entries * tables) break;
        std::vector<std::uint16_t> values(n.begin(), n.end());
        std::uint16_t *table = values.data();
        if (tables == 1) {
          TIFFSetField(tiff_, tag.tag, table);
        } else {
          TIFFSetField(tiff_, tag.tag, table, table + entries, table + 2 * entries);
        }
        break;
      }
    }
  }
}

bool TiffImageWriter::StartPage(const ImageHeader &header, std::string *error) {
  header_ = header;
  nextRow_ = 0;
  try {
    row_.resize(header.RowBytes());
  } catch (const std::bad_alloc &) {
    *error = "cannot write " + OutputName(path_) + ": out of memory";
    return false;
  }
  const Metadata &metadata = header.metadata;
  ExifContent exif;
  if (!options_.strip && !metadata.exif.empty()) {
    // An EXIF structure of another shape still gives its orientation.
    if (!ReadExifStructure(metadata.exif, &exif)) exif = ExifContent();
    if (exif.orientation == 0) exif.orientation = ExifOrientation(metadata.exif);
  }
  std::uint64_t exifOffset = 0;
  std::uint64_t gpsOffset = 0;
  if (!WriteExif(exif, &exifOffset, &gpsOffset)) return Failed(error);
  const bool alpha = header.channels == 2 || header.channels == 4;
  TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, header.width);
  TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, header.height);
  TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(header.depth));
  TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(header.channels));
  TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC,
               header.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff_, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  if (alpha) {
    const std::uint16_t extra =
        header.associatedAlpha ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff_, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  // Deflate after horizontal differencing: lossless, and small for photos.
  TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tiff_, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (options_.compression > 0) TIFFSetField(tiff_, TIFFTAG_ZIPQUALITY, options_.compression);
  // Strips of about 256 KiB.
  const std::uint32_t stripRows = static_cast<std::uint32_t>(std::max<std::size_t>(
      1, (std::size_t{1} << 18) / std::max<std::size_t>(1, header.RowBytes())));
  TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, std::min(stripRows, header.height));
  WriteCarriedTags(metadata.tiffTags, options_.strip);
  if (!options_.strip) {
    const std::vector<std::uint8_t> &profile = metadata.colour.iccProfile;
    if (!profile.empty()) {
      TIFFSetField(tiff_, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()),
                   profile.data());
    }
    if (!metadata.xmp.empty()) {
      TIFFSetField(tiff_, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(metadata.xmp.size()),
                   metadata.xmp.data());
    }
    if (exif.orientation != 0) {
      TIFFSetField(tiff_, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(exif.orientation));
    }
    if (exifOffset != 0) TIFFSetField(tiff_, TIFFTAG_EXIFIFD, exifOffset);
    if (gpsOffset != 0) TIFFSetField(tiff_, TIFFTAG_GPSIFD, gpsOffset);
    for (const TextEntry &text : metadata.text) {
      for (const auto &entry : kTextTags) {
        if (text.key == entry.key) TIFFSetField(tiff_, entry.tag, text.value.c_str());
      }
    }
    // EXIF's text of IFD0 where the TIFF tags do not say otherwise.
    for (const ExifField &field : exif.text) {
      const char *existing = nullptr;
      if (TIFFGetField(tiff_, field.tag, &existing) != 0) continue;
      TIFFSetField(tiff_, field.tag, field.bytes.c_str());
    }
    const Resolution &resolution = metadata.resolution;
    if (resolution.Known()) {
      TIFFSetField(tiff_, TIFFTAG_XRESOLUTION, resolution.x);
      TIFFSetField(tiff_, TIFFTAG_YRESOLUTION, resolution.y);
      TIFFSetField(tiff_, TIFFTAG_RESOLUTIONUNIT,
                   resolution.unit == Resolution::Unit::kInch         ? RESUNIT_INCH
                   : resolution.unit == Resolution::Unit::kCentimetre ? RESUNIT_CENTIMETER
                                                                      : RESUNIT_NONE);
    }
  }
  if (!errors_.first.empty()) return Failed(error);
  return true;
}

bool TiffImageWriter::WriteRows(const std::uint8_t *rows, std::uint32_t count, std::string *error) {
  const std::size_t rowBytes = header_.RowBytes();
  for (std::uint32_t i = 0; i < count; ++i, ++nextRow_) {
    std::memcpy(row_.data(), rows + rowBytes * i, rowBytes);
    if (header_.depth == 16) SwapToBigEndian(row_.data(), rowBytes / 2);
    if (TIFFWriteScanline(tiff_, row_.data(), nextRow_, 0) < 0) return Failed(error);
  }
  return true;
}

bool TiffImageWriter::Finish(std::string *error) {
  const bool flushed = TIFFFlush(tiff_) == 1;
  TIFFClose(tiff_);
  tiff_ = nullptr;
  if (!flushed || !errors_.first.empty()) return Failed(error);
  return output_.Commit(error);
}

}  // namespace

std::unique_ptr<ImageReader> OpenTiffReader(std::FILE *file, const std::string &name,
                                            const InputOptions &options, std::string *error) {
  auto reader = std::make_unique<TiffImageReader>(file, name);
  if (!reader->Open(options, error)) return nullptr;
  return reader;
}

std::unique_ptr<ImageWriter> CreateTiffWriter(const std::string &path, const ImageHeader &header,
                                              const OutputOptions &options, std::string *error) {
  auto writer = std::make_unique<TiffImageWriter>(path);
  if (!writer->Start(header, options, error)) return nullptr;
  return writer;
}

}  // namespace corvel::tool
