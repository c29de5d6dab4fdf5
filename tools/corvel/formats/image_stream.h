// Images read and written as a header with metadata, then bands of rows.
#ifndef CORVEL_TOOL_IMAGE_STREAM_H
#define CORVEL_TOOL_IMAGE_STREAM_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "image.h"
#include "memory_budget.h"

namespace corvel::tool {

enum class ImageFormat { kPng, kJpeg, kTiff, kWebp };

// "PNG", "JPEG", "TIFF", "WebP".
const char *FormatName(ImageFormat format);

// The format that a file name's extension asks for (.png; .jpg, .jpeg;
// .tif, .tiff; .webp; any case); false when the extension is none of them.
bool FormatFromExtension(const std::string &path, ImageFormat *format);
// The format that --format names: png, jpeg (or jpg), tiff (or tif), webp.
bool FormatFromName(const std::string &name, ImageFormat *format);
// The usual extension of the format, with its dot: ".png", ".jpg", ".tif", ".webp".
const char *FormatExtension(ImageFormat format);

// The EXIF orientation (1..8), 0 when exif holds none.
int ExifOrientation(const std::vector<std::uint8_t> &exif);
// A smallest EXIF structure holding only this orientation.
std::vector<std::uint8_t> ExifWithOrientation(int orientation);

// JPEG's sampling factors, per component horizontal and vertical (1..4;
// Y 2x2 with Cb and Cr 1x1 is 4:2:0); components 0 when the input is not JPEG.
struct JpegSampling {
  int components = 0;
  std::uint8_t horizontal[4] = {};
  std::uint8_t vertical[4] = {};
};

// The chroma sampling a JPEG is written with: the input's (when it is a
// JPEG of the output's components, else 4:2:0), or the one --sampling names.
enum class ChromaSampling { kInput, k444, k422, k420 };

struct ImageHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  int depth = 0;     // 8 or 16
  ImageFormat format = ImageFormat::kPng;
  std::string source;  // the path it was read from, "-" for standard input
  // The whole image is decoded before the first row comes out (interlaced
  // PNG, progressive JPEG, WebP).
  bool wholeImage = false;
  // What the reader allocates beyond the caller's bands (the whole image,
  // a strip, a row of tiles), counted against the run's memory budget
  // before the first ReadRows, which is where readers allocate it.
  std::uint64_t workingBytes = 0;
  // The images in the file: TIFF's pages (directories), 1 elsewhere.
  std::uint32_t pages = 1;
  // A WebP input of the lossless kind (VP8L), which a WebP output keeps
  // unless --quality asks for lossy.
  bool webpLossless = false;
  // Not metadata: kept with --strip too, so that a JPEG keeps its sampling.
  JpegSampling jpegSampling;
  // The colour is premultiplied by alpha (TIFF's associated alpha); only
  // TIFF holds it, other formats get it unassociated (alpha_kind.h).
  bool associatedAlpha = false;
  Metadata metadata;

  std::size_t RowBytes() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) *
           static_cast<std::size_t>(depth / 8);
  }
};

// Where a reader or writer sends a warning, one line without "corvel:
// warning: ": Warn (stderr) unless a front end collects them. Called from
// the thread that reads or writes.
using WarningSink = std::function<void(const std::string &message)>;

// How an input is read.
struct InputOptions {
  std::uint64_t maxPixels = std::uint64_t{1} << 28;
  // The run's memory budget in bytes, which limits what one piece of the
  // file (an ancillary chunk, a strip) may claim before it is read.
  std::uint64_t maxMemory = kDefaultMaxMemoryMib << 20;
  WarningSink warn = Warn;
};

// Rows of one image, top to bottom, in the sample layout of Image (16-bit
// samples most significant byte first). Not thread-safe; one user at a time.
class ImageReader {
 public:
  virtual ~ImageReader() = default;
  const ImageHeader &Header() const { return header_; }
  // The next `count` rows into rows (count * RowBytes()); false with a
  // message naming the input in *error.
  virtual bool ReadRows(std::uint8_t *rows, std::uint32_t count, std::string *error) = 0;
  // After the last row of the last page: what follows the image, warnings
  // reported.
  virtual bool Finish(std::string *error) = 0;
  // After the last row of a page but the last: moves to the next page,
  // whose size, layout and metadata Header() then gives.
  virtual bool NextPage(std::string *error) {
    *error = header_.source + ": has no further page";
    return false;
  }
  void SetSource(const std::string &path) { header_.source = path; }

 protected:
  ImageHeader header_;
};

// Opens path ("-" is standard input) and reads its header and metadata. The
// format comes from the content. Returns null with a message in *error.
std::unique_ptr<ImageReader> OpenImage(const std::string &path, const InputOptions &options,
                                       std::string *error);

// How an output is written.
struct OutputOptions {
  ImageFormat format = ImageFormat::kPng;
  int quality = 90;  // JPEG and lossy WebP, 1..100
  // --quality was given: a WebP output is then lossy, unless lossless.
  bool qualityGiven = false;
  bool lossless = false;  // WebP, whatever the input's kind
  int compression = -1;   // deflate level 0..12 of PNG and TIFF, -1 the default
  unsigned threads = 0;   // PNG's compression threads, 0: one per core
  bool strip = false;     // no metadata at all
  ChromaSampling sampling = ChromaSampling::kInput;  // JPEG
  WarningSink warn = Warn;
};

// Takes the rows of one image, top to bottom, and writes them to its file
// through OutputFile, which Finish commits.
class ImageWriter {
 public:
  virtual ~ImageWriter() = default;
  virtual bool WriteRows(const std::uint8_t *rows, std::uint32_t count, std::string *error) = 0;
  // After the last row of the last page: commits the file.
  virtual bool Finish(std::string *error) = 0;
  // After the last row of a page: starts the next page, of this header's
  // size, layout and metadata. Formats of one image refuse.
  virtual bool NextPage(const ImageHeader &header, std::string *error) {
    (void)header;
    *error = "the format holds one image";
    return false;
  }
};

// Whether the format holds several pages in one file (TIFF).
bool FormatHoldsPages(ImageFormat format);

// What a writer of this format allocates beyond the bands it is given
// (WebP encodes whole images), for the memory budget.
std::uint64_t WriterWorkingBytes(const ImageHeader &header, const OutputOptions &options);
// What a writer holds while rows stream through it whatever the image's
// height (the PNG encoder's pieces and compressors in flight), counted
// against the budget so that files in parallel stay within it, but never a
// reason to refuse a file.
std::uint64_t WriterStreamingBytes(const ImageHeader &header, const OutputOptions &options);

// Drops a colour profile that cannot describe the samples that the format
// writes for the header (a grey profile on RGB, an RGB one on grey, a Lab,
// XYZ or CMYK one on either; WebP writes grey as RGB), with one warning to
// warn naming the output; the same rule for every format.
void DropUnfitProfile(const std::string &output, ImageFormat format, ImageHeader *header,
                      const WarningSink &warn);

// Whether the format can hold an image of this kind; false with the reason.
bool FormatCanHold(ImageFormat format, const ImageHeader &header, std::string *reason);

// Starts writing path in options.format with the header's size, layout and
// (unless options.strip) metadata. Null with a message in *error.
std::unique_ptr<ImageWriter> CreateImageWriter(const std::string &path, const ImageHeader &header,
                                               const OutputOptions &options, std::string *error);

// The name of a path in messages: quoted, or "standard input"/"standard output".
std::string InputName(const std::string &path);
std::string OutputName(const std::string &path);

// The format readers and writers, used by OpenImage and CreateImageWriter.
// Each takes an open, seekable file positioned at its start (file is closed
// by the reader unless it is stdin).
std::unique_ptr<ImageReader> OpenPngReader(std::FILE *file, const std::string &name,
                                           const InputOptions &options, std::string *error);
std::unique_ptr<ImageReader> OpenJpegReader(std::FILE *file, const std::string &name,
                                            const InputOptions &options, std::string *error);
std::unique_ptr<ImageReader> OpenTiffReader(std::FILE *file, const std::string &name,
                                            const InputOptions &options, std::string *error);
std::unique_ptr<ImageReader> OpenWebpReader(std::FILE *file, const std::string &name,
                                            const InputOptions &options, std::string *error);
std::unique_ptr<ImageWriter> CreatePngWriter(const std::string &path, const ImageHeader &header,
                                             const OutputOptions &options, std::string *error);
std::unique_ptr<ImageWriter> CreateJpegWriter(const std::string &path, const ImageHeader &header,
                                              const OutputOptions &options, std::string *error);
std::unique_ptr<ImageWriter> CreateTiffWriter(const std::string &path, const ImageHeader &header,
                                              const OutputOptions &options, std::string *error);
std::unique_ptr<ImageWriter> CreateWebpWriter(const std::string &path, const ImageHeader &header,
                                              const OutputOptions &options, std::string *error);
std::uint64_t WebpWriterWorkingBytes(const ImageHeader &header, const OutputOptions &options);
std::uint64_t PngWriterStreamingBytes(const ImageHeader &header, const OutputOptions &options);

// The refusal of an image larger than the limit, or "" when it fits.
std::string SizeRefusal(const std::string &name, std::uint32_t width, std::uint32_t height,
                        std::uint64_t maxPixels);

}  // namespace corvel::tool

#endif
