// Reading and writing TIFF files through libtiff, by rows, strips or tiles.
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "diagnostics.h"
#include "image_stream.h"
#include "output_file.h"

namespace corvel::tool {

namespace {

// TIFF text tags and the PNG keys they stand for.
const struct {
  ttag_t tag;
  const char *key;
} kTextTags[] = {
    {TIFFTAG_DOCUMENTNAME, "Title"},        {TIFFTAG_IMAGEDESCRIPTION, "Description"},
    {TIFFTAG_ARTIST, "Author"},             {TIFFTAG_COPYRIGHT, "Copyright"},
    {TIFFTAG_SOFTWARE, "Software"},
};

// libtiff's calls on a stdio file, which the caller owns.
tmsize_t ReadProc(thandle_t handle, void *data, tmsize_t size) {
  // With an item size of 1 the result is a byte count, so libtiff can see a short read by
  // comparing it with the size it asked for.
  return static_cast<tmsize_t>(
      std::fread(data, 1, static_cast<std::size_t>(size), static_cast<std::FILE *>(handle)));
}
tmsize_t WriteProc(thandle_t handle, void *data, tmsize_t size) {
  return static_cast<tmsize_t>(
      std::fwrite(data, 1, static_cast<std::size_t>(size), static_cast<std::FILE *>(handle)));
}
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto *file = static_cast<std::FILE *>(handle);
  // fseeko reports only success or failure, but libtiff expects the new offset as lseek gives it,
  // hence the ftello below.
  if (fseeko(file, static_cast<off_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
  return static_cast<toff_t>(ftello(file));
}
// Leaves the stream open when TIFFClose runs: the reader closes its file itself, and the writer
// still needs the stream for OutputFile's Commit.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) {
  struct stat st = {};
  if (fstat(fileno(static_cast<std::FILE *>(handle)), &st) != 0) return 0;
  return static_cast<toff_t>(st.st_size);
}
// Zero tells libtiff that the file cannot be mapped, so its data comes through ReadProc.
int MapProc(thandle_t, void **, toff_t *) { return 0; }
void UnmapProc(thandle_t, void *, toff_t) {}

// Collects libtiff's messages for one open file. The handler keeps a raw pointer to it, so it must
// outlive the TIFF handle; reader and writer hold both as members and close the handle in the
// destructor body, before members are destroyed.
struct TiffErrors {
  std::string first;  // the first error libtiff gave
};

int OnTiffError(TIFF *, void *user, const char *module, const char *format, va_list args) {
  auto *errors = static_cast<TiffErrors *>(user);
  // Only the first message is kept, since later ones are often consequences of it. Text beyond 511
  // characters is cut off by the buffer size.
  if (errors->first.empty()) {
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    errors->first = module != nullptr && *module != 0 ? std::string(module) + ": " + message
                                                      : std::string(message);
  }
  // A nonzero result marks the message as handled, so libtiff does not pass it on to its global
  // handlers.
  return 1;
}
// Warnings (unknown tags and the like) say nothing about the pixels.
int OnTiffWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// Opens a TIFF over a stdio stream with handlers of its own, so messages from two open files do
// not mix. A null result may come with errors->first still empty, for instance when the options
// cannot be allocated; callers then fall back to a general message.
TIFF *OpenTiff(std::FILE *file, const char *mode, TiffErrors *errors) {
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, errors);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, nullptr);
  TIFF *tiff = TIFFClientOpenExt("image", mode, file, ReadProc, WriteProc, SeekProc, CloseProc,
                                 SizeProc, MapProc, UnmapProc, options);
  // The options are needed only during the open call: libtiff copies the handlers into the TIFF
  // handle.
  TIFFOpenOptionsFree(options);
  return tiff;
}

// Native 16-bit samples to most significant byte first, and back: the same swap.
void SwapToBigEndian(std::uint8_t *bytes, std::size_t samples) {
  // On a little-endian machine the low byte of 1 comes first, so first becomes 1 and the swap
  // runs: 0x1234, stored as 34 12, becomes 12 34. The count is in samples, not bytes.
  const std::uint16_t probe = 1;
  std::uint8_t first = 0;
  std::memcpy(&first, &probe, 1);
  if (first == 0) return;  // already big-endian
  for (std::size_t i = 0; i < samples; ++i) std::swap(bytes[2 * i], bytes[2 * i + 1]);
}

// Delivers rows from top to bottom as interleaved samples, 16-bit ones most significant byte
// first. Open must succeed before ReadRows, which continues from nextRow_ at each call. Strips of
// interleaved samples are decoded straight into the caller's buffer; tiles and separate planes go
// through band_, which holds one decoded band at a time.
class TiffImageReader : public ImageReader {
 public:
  TiffImageReader(std::FILE *file, std::string name) : file_(file), name_(std::move(name)) {}
  ~TiffImageReader() override {
    // TIFFClose comes first because the handle still refers to the stream. The reader owns the
    // file from construction, so a failed Open closes it too; stdin is left open.
    if (tiff_ != nullptr) TIFFClose(tiff_);
    if (file_ != nullptr && file_ != stdin) std::fclose(file_);
  }
  TiffImageReader(const TiffImageReader &) = delete;
  TiffImageReader &operator=(const TiffImageReader &) = delete;

  bool Open(const InputOptions &options, std::string *error);
  bool ReadRows(std::uint8_t *rows, std::uint32_t count, std::string *error) override;
  bool Finish(std::string *) override { return true; }

 private:
  bool Damaged(std::string *error) {
    *error = name_ + ": damaged TIFF: " + (errors_.first.empty() ? "read error" : errors_.first);
    return false;
  }
  bool Unsupported(const std::string &what, std::string *error) {
    *error = name_ + ": unsupported TIFF: " + what;
    return false;
  }
  // Decodes the band of rows from firstRow (a strip or a row of tiles) into band_.
  bool ReadBand(std::uint32_t firstRow, std::string *error);
  void FinishRow(std::uint8_t *row);

  std::FILE *file_;
  std::string name_;
  TIFF *tiff_ = nullptr;
  TiffErrors errors_;
  bool tiled_ = false;
  bool separate_ = false;
  bool minIsWhite_ = false;
  std::uint16_t fileChannels_ = 0;  // samples a pixel in the file
  std::uint32_t bandRows_ = 1;      // rows per strip, or tile height
  std::uint32_t tileWidth_ = 0;
  std::vector<std::uint8_t> band_;   // contiguous rows of the current band
  std::vector<std::uint8_t> chunk_;  // one strip or tile as decoded
  std::uint32_t bandStart_ = 0;
  std::uint32_t bandCount_ = 0;
  std::uint32_t nextRow_ = 0;
};

bool TiffImageReader::Open(const InputOptions &options, std::string *error) {
  // The m in the mode turns memory mapping off, in line with MapProc.
  tiff_ = OpenTiff(file_, "rm", &errors_);
  if (tiff_ == nullptr) return Damaged(error);
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits = 1;
  std::uint16_t photometric = 0;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t format = SAMPLEFORMAT_UINT;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height);
  // The defaulted calls fill in the standard's value for an absent tag: a file without
  // BitsPerSample gives 1 and is refused below as having 1-bit samples.
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &fileChannels_);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression);
  if (TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric) == 0) {
    return Unsupported("no photometric interpretation", error);
  }
  if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
    // libjpeg converts JPEG-compressed YCbCr to RGB as it decodes.
    TIFFSetField(tiff_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    photometric = PHOTOMETRIC_RGB;
  }
  // Zero marks every other photometric kind, such as palette or CMYK, for refusal.
  const int colours = photometric == PHOTOMETRIC_RGB ? 3
                      : photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE
                          ? 1
                          : 0;
  if (colours == 0) return Unsupported("only grey and RGB images are read", error);
  if (bits != 8 && bits != 16) return Unsupported(std::to_string(bits) + "-bit samples", error);
  if (format != SAMPLEFORMAT_UINT) return Unsupported("samples that are not unsigned integers", error);
  // One sample beyond the colours is accepted and becomes the last channel, so grey has 1 or 2
  // samples and RGB 3 or 4.
  if (fileChannels_ != colours && fileChannels_ != colours + 1) {
    return Unsupported(std::to_string(fileChannels_) + " samples a pixel", error);
  }
  minIsWhite_ = photometric == PHOTOMETRIC_MINISWHITE;
  // With one sample a pixel both planar layouts hold the same bytes, so such a file can take the
  // direct scanline path.
  separate_ = planar == PLANARCONFIG_SEPARATE && fileChannels_ > 1;
  tiled_ = TIFFIsTiled(tiff_) != 0;
  header_.format = ImageFormat::kTiff;
  header_.width = width;
  header_.height = height;
  header_.depth = bits;
  header_.channels = fileChannels_;
  *error = SizeRefusal(name_, width, height, options.maxPixels);
  if (!error->empty()) return false;
  if (tiled_) {
    std::uint32_t tileHeight = 0;
    TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tileWidth_);
    TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &tileHeight);
    // A zero tile width would keep the column loop in ReadBand from advancing, and a zero height
    // would make ReadRows divide by zero.
    if (tileWidth_ == 0 || tileHeight == 0) return Damaged(error);
    bandRows_ = tileHeight;
  } else {
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &bandRows_);
    // An absent RowsPerStrip defaults to 2^32 - 1, meaning one strip for the whole image. The
    // clamp turns that into the height, so a 600-row image gets a band of 600 rows.
    bandRows_ = std::clamp<std::uint32_t>(bandRows_, 1, height);
  }

  Metadata &metadata = header_.metadata;
  std::uint32_t size = 0;
  void *data = nullptr;
  if (TIFFGetField(tiff_, TIFFTAG_ICCPROFILE, &size, &data) != 0 && size > 0) {
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    // The pointer leads into storage that libtiff owns and frees with the handle, so the bytes are
    // copied.
    metadata.colour.iccProfile.assign(bytes, bytes + size);
  }
  if (TIFFGetField(tiff_, TIFFTAG_XMLPACKET, &size, &data) != 0 && size > 0) {
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    metadata.xmp.assign(bytes, bytes + size);
  }
  std::uint16_t orientation = 0;
  // Upright (1) needs no EXIF of its own.
  if (TIFFGetField(tiff_, TIFFTAG_ORIENTATION, &orientation) != 0 && orientation >= 2 &&
      orientation <= 8) {
    metadata.exif = ExifWithOrientation(orientation);
  }
  for (const auto &entry : kTextTags) {
    const char *text = nullptr;
    if (TIFFGetField(tiff_, entry.tag, &text) != 0 && text != nullptr) {
      metadata.text.push_back({entry.key, text});
    }
  }
  return true;
}

// Fills band_ with interleaved rows whatever the file's layout. firstRow must be a multiple of
// bandRows_. bandStart_ and bandCount_ change only after every chunk has been decoded, so a failed
// call never marks the band as loaded.
bool TiffImageReader::ReadBand(std::uint32_t firstRow, std::string *error) {
  const std::size_t sampleBytes = header_.depth / 8;
  const std::size_t rowBytes = header_.RowBytes();
  // The last band may be short: with 600 rows in bands of 256, the band at row 512 has 88 rows.
  const std::uint32_t rows = std::min(bandRows_, header_.height - firstRow);
  const int planes = separate_ ? fileChannels_ : 1;
  // In separate planes a chunk holds one sample a pixel. For 16-bit RGB that makes 2 bytes a pixel
  // and three passes, against 6 bytes and one pass when interleaved.
  const std::size_t pixelBytes = sampleBytes * (separate_ ? 1 : fileChannels_);
  try {
    band_.resize(rowBytes * rows);
    chunk_.resize(static_cast<std::size_t>(tiled_ ? TIFFTileSize(tiff_) : TIFFStripSize(tiff_)));
  } catch (const std::bad_alloc &) {
    *error = name_ + ": out of memory";
    return false;
  }
  for (int plane = 0; plane < planes; ++plane) {
    // For strips the step is the full width, so the column loop runs once for each plane.
    const std::uint32_t step = tiled_ ? tileWidth_ : header_.width;
    for (std::uint32_t x = 0; x < header_.width; x += step) {
      tmsize_t got = 0;
      std::uint32_t chunkWidth = header_.width;
      if (tiled_) {
        chunkWidth = tileWidth_;
        got = TIFFReadTile(tiff_, chunk_.data(), x, firstRow, 0, static_cast<std::uint16_t>(plane));
      } else {
        const std::uint32_t strip = TIFFComputeStrip(tiff_, firstRow, static_cast<std::uint16_t>(plane));
        got = TIFFReadEncodedStrip(tiff_, strip, chunk_.data(), static_cast<tmsize_t>(chunk_.size()));
      }
      if (got < 0) return Damaged(error);
      // Tiles at the right edge are padded to full width. For a 600-pixel row and 256-pixel tiles,
      // x is 0, 256 and 512, and the last tile gives 88 columns.
      const std::uint32_t columns = std::min(chunkWidth, header_.width - x);
      for (std::uint32_t y = 0; y < rows; ++y) {
        // The source stride uses the full chunk width, padding included, while the target stride
        // is the image's row.
        const std::uint8_t *source = chunk_.data() + pixelBytes * chunkWidth * y;
        std::uint8_t *target = band_.data() + rowBytes * y +
                               sampleBytes * fileChannels_ * static_cast<std::size_t>(x);
        if (!separate_) {
          std::memcpy(target, source, pixelBytes * columns);
          continue;
        }
        for (std::uint32_t i = 0; i < columns; ++i) {
          // Puts each plane's samples in their place within the pixel: for 16-bit RGB, plane 1 of
          // pixel 2 goes to byte 2 * (3 * 2 + 1) = 14 from target.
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
  // The swap comes before the inversion, so ReadSample and WriteSample below meet samples most
  // significant byte first.
  if (header_.depth == 16) SwapToBigEndian(row, samples);
  if (!minIsWhite_) return;
  // The tool's grey is black at 0: white at 0 is turned over, alpha kept.
  for (std::size_t i = 0; i < samples; i += header_.channels) {
    // Subtracts from the largest value of the depth: an 8-bit 30 becomes 225. The loop steps by
    // whole pixels, so only the first sample of each changes.
    WriteSample(row, i, header_.depth, ((1u << header_.depth) - 1) - ReadSample(row, i, header_.depth));
  }
}

bool TiffImageReader::ReadRows(std::uint8_t *rows, std::uint32_t count, std::string *error) {
  const std::size_t rowBytes = header_.RowBytes();
  for (std::uint32_t i = 0; i < count; ++i, ++nextRow_) {
    std::uint8_t *row = rows + rowBytes * i;
    if (!tiled_ && !separate_) {
      // Strips of interleaved samples decode row by row, whatever their height.
      if (TIFFReadScanline(tiff_, row, nextRow_, 0) < 0) return Damaged(error);
    } else {
      // bandCount_ starts at 0, so the first row always loads a band; after that a new one is
      // decoded only when nextRow_ leaves the current band.
      if (nextRow_ >= bandStart_ + bandCount_ || nextRow_ < bandStart_) {
        // Rounds down to the start of the band: with 64 rows a band, row 70 gives 70 - 6 = 64.
        if (!ReadBand(nextRow_ - nextRow_ % bandRows_, error)) return false;
      }
      std::memcpy(row, band_.data() + rowBytes * (nextRow_ - bandStart_), rowBytes);
    }
    FinishRow(row);
  }
  return true;
}

// Writes rows from top to bottom into an OutputFile. The order is Start, WriteRows until the image
// is complete, then Finish once. Only Finish commits the output, so a writer dropped earlier never
// reaches Commit.
class TiffImageWriter : public ImageWriter {
 public:
  explicit TiffImageWriter(const std::string &path) : path_(path) {}
  ~TiffImageWriter() override {
    // Runs before output_ is destroyed, which matters because TIFFClose may still write to its
    // stream.
    if (tiff_ != nullptr) TIFFClose(tiff_);
  }
  TiffImageWriter(const TiffImageWriter &) = delete;
  TiffImageWriter &operator=(const TiffImageWriter &) = delete;

  bool Start(const ImageHeader &header, const OutputOptions &options, std::string *error);
  bool WriteRows(const std::uint8_t *rows, std::uint32_t count, std::string *error) override;
  bool Finish(std::string *error) override;

 private:
  bool Failed(std::string *error) {
    *error = "cannot write " + OutputName(path_) + ": " +
             (errors_.first.empty() ? "write error" : errors_.first);
    return false;
  }

  std::string path_;
  OutputFile output_;
  TIFF *tiff_ = nullptr;
  TiffErrors errors_;
  ImageHeader header_;
  std::vector<std::uint8_t> row_;
  std::uint32_t nextRow_ = 0;
};

bool TiffImageWriter::Start(const ImageHeader &header, const OutputOptions &options,
                            std::string *error) {
  header_ = header;
  if (!output_.Open(path_, error)) return false;
  std::FILE *file = output_.Stream();
  // A seek by 0 moves nothing but fails on a pipe. TIFF offsets are patched after the data is
  // written, so this is tested before any work is done.
  if (fseeko(file, 0, SEEK_CUR) != 0) {
    *error = "cannot write " + OutputName(path_) + ": TIFF needs a file it can seek in, not a pipe";
    return false;
  }
  try {
    row_.resize(header.RowBytes());
  } catch (const std::bad_alloc &) {
    *error = "cannot write " + OutputName(path_) + ": out of memory";
    return false;
  }
  // Classic TIFF addresses 4 GiB: larger images take BigTIFF.
  const std::uint64_t bytes = std::uint64_t{header.RowBytes()} * header.height;
  // The limit is 3 GiB of uncompressed pixels, which leaves room below 4 GiB for metadata and for
  // data that does not shrink. 30000 by 20000 pixels of 16-bit RGB take 3.6 billion bytes and so
  // use BigTIFF.
  tiff_ = OpenTiff(file, bytes > (std::uint64_t{3} << 30) ? "w8" : "w", &errors_);
  if (tiff_ == nullptr) return Failed(error);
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
    const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff_, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  // Deflate after horizontal differencing: lossless, and small for photos.
  TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  // The predictor and the quality below belong to the deflate codec, so they can be set only after
  // the compression tag has selected it.
  TIFFSetField(tiff_, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (options.compression > 0) TIFFSetField(tiff_, TIFFTAG_ZIPQUALITY, options.compression);
  // Strips of about 256 KiB.
  const std::uint32_t stripRows = static_cast<std::uint32_t>(
      std::max<std::size_t>(1, (std::size_t{1} << 18) / std::max<std::size_t>(1, header.RowBytes())));
  TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, std::min(stripRows, header.height));
  // This option drops metadata and has nothing to do with TIFF strips.
  if (!options.strip) {
    const Metadata &metadata = header.metadata;
    const std::vector<std::uint8_t> &profile = metadata.colour.iccProfile;
    if (!profile.empty()) {
      TIFFSetField(tiff_, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()),
                   profile.data());
    }
    if (!metadata.xmp.empty()) {
      TIFFSetField(tiff_, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(metadata.xmp.size()),
                   metadata.xmp.data());
    }
    const int orientation = ExifOrientation(metadata.exif);
    if (orientation != 0) TIFFSetField(tiff_, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(orientation));
    for (const TextEntry &text : metadata.text) {
      for (const auto &entry : kTextTags) {
        // Text whose key is not in kTextTags is left out, and when a key repeats the last value
        // stands.
        if (text.key == entry.key) TIFFSetField(tiff_, entry.tag, text.value.c_str());
      }
    }
  }
  // The results of the TIFFSetField calls are not looked at one by one; an error that libtiff
  // reported for any of them shows up here.
  if (!errors_.first.empty()) return Failed(error);
  return true;
}

bool TiffImageWriter::WriteRows(const std::uint8_t *rows, std::uint32_t count,
                                std::string *error) {
  const std::size_t rowBytes = header_.RowBytes();
  for (std::uint32_t i = 0; i < count; ++i, ++nextRow_) {
    // The caller's rows are const and the byte swap works in place, so each row is copied first.
    std::memcpy(row_.data(), rows + rowBytes * i, rowBytes);
    if (header_.depth == 16) SwapToBigEndian(row_.data(), rowBytes / 2);
    if (TIFFWriteScanline(tiff_, row_.data(), nextRow_, 0) < 0) return Failed(error);
  }
  return true;
}

bool TiffImageWriter::Finish(std::string *error) {
  // TIFFClose returns no status, so the flush is done separately to learn whether the remaining
  // data was written.
  const bool flushed = TIFFFlush(tiff_) == 1;
  TIFFClose(tiff_);
  // Keeps the destructor from closing the handle a second time.
  tiff_ = nullptr;
  // Checked after the close, so errors reported while closing also prevent the commit.
  if (!flushed || !errors_.first.empty()) return Failed(error);
  return output_.Commit(error);
}

}  // namespace

// Takes over the file: if Open fails, destroying the reader closes it, so the caller must not
// close it again.
std::unique_ptr<ImageReader> OpenTiffReader(std::FILE *file, const std::string &name,
                                            const InputOptions &options, std::string *error) {
  auto reader = std::make_unique<TiffImageReader>(file, name);
  if (!reader->Open(options, error)) return nullptr;
  return reader;
}

// The writer is returned already started, with its tags set and ready for the first row.
std::unique_ptr<ImageWriter> CreateTiffWriter(const std::string &path, const ImageHeader &header,
                                              const OutputOptions &options, std::string *error) {
  auto writer = std::make_unique<TiffImageWriter>(path);
  if (!writer->Start(header, options, error)) return nullptr;
  return writer;
}

}  // namespace corvel::tool
