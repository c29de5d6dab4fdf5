// Opening inputs by their content and outputs by their format.
#include "image_stream.h"

#include <cerrno>
#include <cstring>

#include "diagnostics.h"

namespace corvel::tool {

namespace {

// Chooses the reader or writer for an image. An input is first made seekable, then its leading
// bytes pick the reader, whatever the file is called. For an output the format comes from the
// options, and the header is checked against it before the writer is created. The other functions
// name formats and paths, read or build an EXIF orientation, and check an image's size and colour
// profile.
std::string Lower(std::string text) {
  for (char &c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Reads size bytes, at most 4, in the given byte order: 01 12 is 0x0112 big-endian and 0x1201
// little-endian. The caller checks that the bytes exist.
std::uint32_t ReadExifNumber(const std::uint8_t *bytes, int size, bool bigEndian) {
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) {
    const int shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
    value |= static_cast<std::uint32_t>(bytes[i]) << shift;
  }
  return value;
}

// An input as a seekable file: itself when it is one, else a temporary copy
// (readers need to go back to the start, and TIFF anywhere). Standard
// input, a FIFO or a `<(...)` path are read to their end here; file is
// closed unless it is stdin, also on a failure.
std::FILE *SeekableInput(std::FILE *file, int *reason) {
  // Lets the caller pass fopen's result unchecked; errno still holds fopen's reason.
  if (file == nullptr) {
    *reason = errno;
    return nullptr;
  }
  // A move by zero bytes keeps the position but fails on a pipe, which makes it a test for
  // seekability.
  if (std::fseek(file, 0, SEEK_CUR) == 0) return file;
  const auto close = [file] {
    if (file != stdin) std::fclose(file);
  };
  std::FILE *copy = std::tmpfile();
  if (copy == nullptr) {
    *reason = errno;
    // The reason is saved first because fclose may change errno.
    close();
    return nullptr;
  }
  char buffer[1 << 16];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    if (std::fwrite(buffer, 1, got, copy) != got) {
      *reason = errno;
      std::fclose(copy);
      close();
      return nullptr;
    }
  }
  // The loop above also ends on a read error, so ferror tells that from the end of the input.
  // Flushing brings out late write errors, such as a full disk, and the seek puts the copy at its
  // start for the reader.
  if (std::ferror(file) || std::fflush(copy) != 0 || std::fseek(copy, 0, SEEK_SET) != 0) {
    *reason = errno;
    std::fclose(copy);
    close();
    return nullptr;
  }
  close();
  return copy;
}

}  // namespace

const char *FormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPng:
      return "PNG";
    case ImageFormat::kJpeg:
      return "JPEG";
    case ImageFormat::kTiff:
      return "TIFF";
    case ImageFormat::kWebp:
      return "WebP";
  }
  return "";
}

const char *FormatExtension(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPng:
      return ".png";
    case ImageFormat::kJpeg:
      return ".jpg";
    case ImageFormat::kTiff:
      return ".tif";
    case ImageFormat::kWebp:
      return ".webp";
  }
  return "";
}

bool FormatFromName(const std::string &name, ImageFormat *format) {
  const std::string lower = Lower(name);
  if (lower == "png") {
    *format = ImageFormat::kPng;
  } else if (lower == "jpeg" || lower == "jpg") {
    *format = ImageFormat::kJpeg;
  } else if (lower == "tiff" || lower == "tif") {
    *format = ImageFormat::kTiff;
  } else if (lower == "webp") {
    *format = ImageFormat::kWebp;
  } else {
    return false;
  }
  return true;
}

bool FormatFromExtension(const std::string &path, ImageFormat *format) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "a.png/photo" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return FormatFromName(path.substr(dot + 1), format);
}

std::string InputName(const std::string &path) {
  return path == "-" ? "standard input" : Quote(path);
}

std::string OutputName(const std::string &path) {
  return path == "-" ? "standard output" : Quote(path);
}

std::string SizeRefusal(const std::string &name, std::uint32_t width, std::uint32_t height,
                        std::uint64_t maxPixels) {
  // The product is taken in 64 bits; 65536 x 65536 would wrap to 0 in 32 bits and pass as small.
  if (std::uint64_t{width} * height <= maxPixels && width > 0 && height > 0) return "";
  if (width == 0 || height == 0) return name + ": the image is empty";
  return name + ": image too large (" + std::to_string(width) + "x" + std::to_string(height) +
         "; at most " + Count(maxPixels, "pixel", "pixels") + ")";
}

// Looks for tag 0x0112 in the first directory. Truncated data, an unknown byte order or a value
// outside 1..8 all give 0.
int ExifOrientation(const std::vector<std::uint8_t> &exif) {
  if (exif.size() < 8) return 0;
  const bool bigEndian = exif[0] == 'M';
  if (!(bigEndian ? exif[1] == 'M' : exif[0] == 'I' && exif[1] == 'I')) return 0;
  const std::uint32_t offset = ReadExifNumber(exif.data() + 4, 4, bigEndian);
  // The offset is compared first so that the subtraction cannot wrap; the directory's entry count
  // needs two bytes.
  if (offset > exif.size() || exif.size() - offset < 2) return 0;
  const std::uint32_t count = ReadExifNumber(exif.data() + offset, 2, bigEndian);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Entries are 12 bytes long and follow the two-byte count: with the directory at 8 they start
    // at 10, 22 and so on.
    const std::size_t entry = offset + 2 + 12 * std::size_t{i};
    if (entry + 12 > exif.size()) return 0;
    if (ReadExifNumber(exif.data() + entry, 2, bigEndian) != 0x0112) continue;
    // A SHORT sits in the first two bytes of the value field in either byte order, so two bytes
    // are read, not four.
    const std::uint32_t value = ReadExifNumber(exif.data() + entry + 8, 2, bigEndian);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
  }
  return 0;
}

// Gives 26 bytes that ExifOrientation can read back: the entry starts at 10, its value at 18, and
// the orientation is the low byte at 19.
std::vector<std::uint8_t> ExifWithOrientation(int orientation) {
  // Big-endian header, one IFD at offset 8 with one SHORT entry, no next IFD.
  return {'M',  'M',  0, 42, 0, 0, 0, 8, 0, 1,
          0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, static_cast<std::uint8_t>(orientation),
          0,    0,    0, 0,  0, 0};
}

namespace {

std::unique_ptr<ImageReader> OpenByContent(const std::string &path, const InputOptions &options,
                                           std::string *error) {
  const std::string name = InputName(path);
  int reason = 0;
  std::FILE *file = SeekableInput(path == "-" ? stdin : std::fopen(path.c_str(), "rb"), &reason);
  if (file == nullptr) {
    *error = "cannot read " + name + ": " + std::strerror(reason != 0 ? reason : errno);
    return nullptr;
  }
  // Twelve bytes cover the longest test, "WEBP" at offset 8. A shorter file is fine, as starts
  // compares only bytes that were read.
  std::uint8_t magic[12] = {};
  const std::size_t got = std::fread(magic, 1, sizeof magic, file);
  if (std::ferror(file) || std::fseek(file, 0, SEEK_SET) != 0) {
    *error = "cannot read " + name + ": " + std::strerror(errno);
    if (file != stdin) std::fclose(file);
    return nullptr;
  }
  const auto starts = [&](const char *bytes, std::size_t size, std::size_t at = 0) {
    return got >= at + size && std::memcmp(magic + at, bytes, size) == 0;
  };
  // From here the chosen reader takes over the file; it is closed below only when no signature
  // matches.
  if (starts("\x89PNG\r\n\x1a\n", 8)) return OpenPngReader(file, name, options, error);
  if (starts("\xff\xd8\xff", 3)) return OpenJpegReader(file, name, options, error);
  // The sizes are passed because these signatures contain a zero byte. The forms with + are
  // BigTIFF.
  if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) {
    return OpenTiffReader(file, name, options, error);
  }
  if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return OpenWebpReader(file, name, options, error);
  if (file != stdin) std::fclose(file);
  *error = name + ": not a PNG, JPEG, TIFF or WebP file";
  return nullptr;
}

}  // namespace

std::unique_ptr<ImageReader> OpenImage(const std::string &path, const InputOptions &options,
                                       std::string *error) {
  std::unique_ptr<ImageReader> reader = OpenByContent(path, options, error);
  // The reader was given only the name for messages, so the real path is stored here.
  if (reader != nullptr) reader->SetSource(path);
  return reader;
}

bool FormatCanHold(ImageFormat format, const ImageHeader &header, std::string *reason) {
  const bool alpha = header.channels == 2 || header.channels == 4;
  switch (format) {
    case ImageFormat::kPng:
    case ImageFormat::kTiff:
      return true;
    case ImageFormat::kJpeg:
      if (alpha) *reason = "JPEG has no alpha channel (write PNG, TIFF or WebP)";
      // Replaces the alpha message when both apply: 16-bit RGBA is refused for its depth.
      if (header.depth != 8) *reason = "JPEG holds 8-bit samples only (tone --depth 8 makes them)";
      return !alpha && header.depth == 8;
    case ImageFormat::kWebp:
      if (header.width > 16383 || header.height > 16383) {
        *reason = "WebP images are at most 16383 pixels wide and high";
      }
      if (header.depth != 8) *reason = "WebP holds 8-bit samples only (tone --depth 8 makes them)";
      return header.depth == 8 && header.width <= 16383 && header.height <= 16383;
  }
  return false;
}

bool FormatHoldsPages(ImageFormat format) { return format == ImageFormat::kTiff; }

std::uint64_t WriterWorkingBytes(const ImageHeader &header, const OutputOptions &options) {
  return options.format == ImageFormat::kWebp ? WebpWriterWorkingBytes(header, options) : 0;
}

std::uint64_t WriterStreamingBytes(const ImageHeader &header, const OutputOptions &options) {
  // libjpeg's and libtiff's row buffers and TIFF's strips of 256 KiB are
  // small next to the bands.
  constexpr std::uint64_t kSmall = std::uint64_t{1} << 20;
  // PNG computes its own figure; the other formats count as a flat 1 MiB.
  return options.format == ImageFormat::kPng ? PngWriterStreamingBytes(header, options) : kSmall;
}

void DropUnfitProfile(const std::string &output, ImageFormat format, ImageHeader *header,
                      const WarningSink &warn) {
  std::vector<std::uint8_t> &profile = header->metadata.colour.iccProfile;
  if (profile.empty()) return;
  // The profile header's data colour space, bytes 16 to 19.
  const std::string space =
      profile.size() >= 20 ? std::string(profile.begin() + 16, profile.begin() + 20) : "";
  // A grey image with a "GRAY" profile keeps it in a PNG but loses it in a WebP, where RGB is
  // expected.
  const bool grey = header->channels <= 2 && format != ImageFormat::kWebp;
  if (space == (grey ? "GRAY" : "RGB ")) return;
  std::string described = space;
  while (!described.empty() && described.back() == ' ') described.pop_back();
  // The signature is four characters padded with spaces, so "Lab " is shown as 'Lab'. Under 20
  // bytes there is no signature to show.
  described = space.size() < 4 ? "is too short to be an ICC profile"
                               : "describes " + Quote(described) + " data";
  warn(OutputName(output) + ": the colour profile " + described + ", not the " +
       (grey ? "grey" : "RGB") + " samples written, and was left out");
  // The name goes with the profile, so the writer finds neither.
  profile.clear();
  header->metadata.colour.iccName.clear();
}

std::unique_ptr<ImageWriter> CreateImageWriter(const std::string &path, const ImageHeader &header,
                                               const OutputOptions &options, std::string *error) {
  std::string reason;
  // Checked before any writer is created, so a refused image never reaches the output path.
  if (!FormatCanHold(options.format, header, &reason)) {
    *error = "cannot write " + OutputName(path) + ": " + reason;
    return nullptr;
  }
  switch (options.format) {
    case ImageFormat::kPng:
      return CreatePngWriter(path, header, options, error);
    case ImageFormat::kJpeg:
      return CreateJpegWriter(path, header, options, error);
    case ImageFormat::kTiff:
      return CreateTiffWriter(path, header, options, error);
    case ImageFormat::kWebp:
      return CreateWebpWriter(path, header, options, error);
  }
  return nullptr;
}

}  // namespace corvel::tool
