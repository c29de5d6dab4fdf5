// Reading and writing WebP files through libwebp: whole pictures, which is
// how its decoder and encoder take them.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "diagnostics.h"
#include "image_stream.h"
#include "output_file.h"

namespace corvel::tool {

namespace {

// Reads and writes WebP pictures behind the row-by-row ImageReader and ImageWriter interfaces,
// although libwebp works on whole pictures. The reader does all its work in Open: it loads the
// file, checks it, collects the metadata and decodes into one buffer, from which ReadRows copies.
// The writer mirrors this: Start allocates the buffer, WriteRows fills it from the top, and Finish
// encodes, adds metadata and commits the file. The two factory functions return an object only
// after Open or Start has succeeded, so callers can go straight to the rows.
constexpr std::uint32_t kMaxSide = 16383;  // WebP's largest width and height

// The bytes of one chunk of the container, or none.
std::vector<std::uint8_t> Chunk(const WebPDemuxer *demuxer, const char *fourcc) {
  WebPChunkIterator chunk;
  std::vector<std::uint8_t> bytes;
  // The 1 asks for the first chunk of that name; further ones are ignored.
  if (WebPDemuxGetChunk(demuxer, fourcc, 1, &chunk) != 0) {
    // The iterator points into the demuxer's input, so the bytes are copied out to outlive it.
    bytes.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return bytes;
}

// Owns the file from construction and closes it on destruction, stdin excepted.
class WebpImageReader : public ImageReader {
 public:
  WebpImageReader(std::FILE *file, std::string name) : file_(file), name_(std::move(name)) {}
  ~WebpImageReader() override {
    if (file_ != nullptr && file_ != stdin) std::fclose(file_);
  }
  WebpImageReader(const WebpImageReader &) = delete;
  WebpImageReader &operator=(const WebpImageReader &) = delete;

  bool Open(const InputOptions &options, std::string *error);
  // Rows come out in order from nextRow_ on. The counts of all calls together must not exceed the
  // picture's height.
  bool ReadRows(std::uint8_t *rows, std::uint32_t count, std::string *) override {
    const std::size_t bytes = header_.RowBytes() * count;
    std::memcpy(rows, pixels_.data() + header_.RowBytes() * nextRow_, bytes);
    nextRow_ += count;
    return true;
  }
  bool Finish(std::string *) override { return true; }

 private:
  std::FILE *file_;
  std::string name_;
  std::vector<std::uint8_t> pixels_;
  std::uint32_t nextRow_ = 0;
};

bool WebpImageReader::Open(const InputOptions &options, std::string *error) {
  std::vector<std::uint8_t> data;
  try {
    std::uint8_t buffer[1 << 16];
    // The input may be a pipe of unknown length, so it is gathered in 64 KiB pieces until fread
    // returns 0. That means either end of file or an error, which ferror tells apart below.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
      data.insert(data.end(), buffer, buffer + got);
    }
  } catch (const std::bad_alloc &) {
    *error = name_ + ": out of memory";
    return false;
  }
  if (std::ferror(file_)) {
    *error = "cannot read " + name_ + ": " + std::strerror(errno);
    return false;
  }
  WebPBitstreamFeatures features;
  // This parses the header alone, so animation and size can be refused before memory is spent on
  // pixels.
  if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK) {
    *error = name_ + ": damaged WebP: no valid image header";
    return false;
  }
  if (features.has_animation) {
    *error = name_ + ": animated WebP images are not supported";
    return false;
  }
  header_.format = ImageFormat::kWebp;
  header_.width = static_cast<std::uint32_t>(features.width);
  header_.height = static_cast<std::uint32_t>(features.height);
  header_.channels = features.has_alpha ? 4 : 3;
  header_.depth = 8;
  header_.wholeImage = true;
  *error = SizeRefusal(name_, header_.width, header_.height, options.maxPixels);
  // An empty text means the size is accepted. The test has to come before pixels_ is resized: even
  // within WebP's limits, 16383 x 16383 RGBA takes 1,073,610,756 bytes.
  if (!error->empty()) return false;
  const WebPData webpData = {data.data(), data.size()};
  WebPDemuxer *demuxer = WebPDemux(&webpData);
  // A container that cannot be demuxed is not an error here; the picture is then read without
  // metadata.
  if (demuxer != nullptr) {
    Metadata &metadata = header_.metadata;
    metadata.colour.iccProfile = Chunk(demuxer, "ICCP");
    metadata.exif = Chunk(demuxer, "EXIF");
    metadata.xmp = Chunk(demuxer, "XMP ");
    WebPDemuxDelete(demuxer);
    // Some writers keep JPEG's "Exif\0\0" in front of the TIFF structure.
    if (metadata.exif.size() >= 6 && std::memcmp(metadata.exif.data(), "Exif\0\0", 6) == 0) {
      metadata.exif.erase(metadata.exif.begin(), metadata.exif.begin() + 6);
    }
  }
  try {
    pixels_.resize(header_.RowBytes() * header_.height);
  } catch (const std::bad_alloc &) {
    *error = name_ + ": out of memory";
    return false;
  }
  const int stride = static_cast<int>(header_.RowBytes());
  // The choice of RGBA or RGB must match header_.channels, from which the buffer size and stride
  // follow. libwebp returns null if the buffer is too small or the data is bad.
  const std::uint8_t *decoded =
      features.has_alpha
          ? WebPDecodeRGBAInto(data.data(), data.size(), pixels_.data(), pixels_.size(), stride)
          : WebPDecodeRGBInto(data.data(), data.size(), pixels_.data(), pixels_.size(), stride);
  if (decoded == nullptr) {
    *error = name_ + ": damaged WebP: the image data cannot be decoded";
    return false;
  }
  return true;
}

// libwebp calls this repeatedly with successive pieces of the encoded file. An exception must not
// unwind through its C code, so a failed allocation becomes 0, which makes WebPEncode fail.
int WriteToMemory(const std::uint8_t *data, std::size_t size, const WebPPicture *picture) {
  auto *bytes = static_cast<std::vector<std::uint8_t> *>(picture->custom_ptr);
  try {
    bytes->insert(bytes->end(), data, data + size);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  return 1;
}

class WebpImageWriter : public ImageWriter {
 public:
  explicit WebpImageWriter(const std::string &path) : path_(path) {}

  bool Start(const ImageHeader &header, const OutputOptions &options, std::string *error);
  bool WriteRows(const std::uint8_t *rows, std::uint32_t count, std::string *error) override;
  bool Finish(std::string *error) override;

 private:
  std::string Failure(const std::string &reason) const {
    return "cannot write " + OutputName(path_) + ": " + reason;
  }

  std::string path_;
  OutputFile output_;
  ImageHeader header_;
  OutputOptions options_;
  int outChannels_ = 3;
  std::vector<std::uint8_t> pixels_;  // the whole picture, RGB or RGBA
  std::uint32_t nextRow_ = 0;
};

bool WebpImageWriter::Start(const ImageHeader &header, const OutputOptions &options,
                            std::string *error) {
  header_ = header;
  options_ = options;
  // Clears the writer's own copy; the caller's header keeps its metadata.
  if (options.strip) header_.metadata.Clear();
  // Grey (1) and RGB (3) are stored as 3 channels, grey with alpha (2) and RGBA (4) as 4.
  outChannels_ = header.channels == 2 || header.channels == 4 ? 4 : 3;
  if (header.width > kMaxSide || header.height > kMaxSide) {
    *error = Failure("WebP images are at most 16383 pixels wide and high");
    return false;
  }
  try {
    // Starting the product in size_t keeps it from wrapping in 32 bits.
    pixels_.resize(std::size_t{header.width} * header.height * outChannels_);
  } catch (const std::bad_alloc &) {
    *error = Failure("out of memory");
    return false;
  }
  // Opening comes last, so a picture refused for its size or for lack of memory does not open the
  // output.
  return output_.Open(path_, error);
}

bool WebpImageWriter::WriteRows(const std::uint8_t *rows, std::uint32_t count, std::string *) {
  const std::size_t pixels = std::size_t{header_.width} * count;
  std::uint8_t *out = pixels_.data() + std::size_t{header_.width} * outChannels_ * nextRow_;
  // Equal counts mean RGB or RGBA, which are stored as they come.
  if (header_.channels == outChannels_) {
    std::memcpy(out, rows, pixels * outChannels_);
  } else {
    // Grey becomes RGB: WebP holds colour pictures only.
    for (std::size_t p = 0; p < pixels; ++p) {
      const std::uint8_t *in = rows + p * header_.channels;
      out[0] = out[1] = out[2] = in[0];
      // Four output channels in this branch mean grey with alpha, so in[1] exists: (90, 128)
      // becomes (90, 90, 90, 128).
      if (outChannels_ == 4) out[3] = in[1];
      out += outChannels_;
    }
  }
  nextRow_ += count;
  return true;
}

bool WebpImageWriter::Finish(std::string *error) {
  WebPConfig config;
  WebPPicture picture;
  // Both calls fail when the libwebp headers compiled against do not match the library in use.
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
    *error = Failure("libwebp version mismatch");
    return false;
  }
  config.quality = static_cast<float>(options_.quality);
  config.lossless = options_.lossless ? 1 : 0;
  // Lossless keeps the colour under transparent pixels too.
  config.exact = options_.lossless ? 1 : 0;
  // Must be set before the import, which stores ARGB or converts to YUV according to it; the YUV
  // conversion would already lose colour.
  picture.use_argb = options_.lossless ? 1 : 0;
  picture.width = static_cast<int>(header_.width);
  picture.height = static_cast<int>(header_.height);
  const int stride = static_cast<int>(header_.width) * outChannels_;
  const int imported = outChannels_ == 4 ? WebPPictureImportRGBA(&picture, pixels_.data(), stride)
                                         : WebPPictureImportRGB(&picture, pixels_.data(), stride);
  // The import has made its own copy, so this frees ours before the encoder needs memory; clear()
  // would keep the allocation. Finish can therefore run only once.
  std::vector<std::uint8_t>().swap(pixels_);
  std::vector<std::uint8_t> encoded;
  picture.writer = WriteToMemory;
  picture.custom_ptr = &encoded;
  // A failed import skips the encoder, and both outcomes go on to free the picture.
  const bool ok = imported != 0 && WebPEncode(&config, &picture) != 0;
  const int code = picture.error_code;
  WebPPictureFree(&picture);
  if (!ok) {
    *error = Failure("the WebP encoder failed (error " + std::to_string(code) + ")");
    return false;
  }
  const Metadata &metadata = header_.metadata;
  const std::vector<std::uint8_t> &profile = metadata.colour.iccProfile;
  // Bytes 16 to 19 of an ICC profile name its colour space. A grey profile does not fit a picture
  // that was expanded to RGB, so anything but "RGB " is left out without an error.
  const bool rgbProfile = profile.size() >= 20 && std::memcmp(&profile[16], "RGB ", 4) == 0;
  const bool withIcc = !profile.empty() && rgbProfile;
  if (withIcc || !metadata.exif.empty() || !metadata.xmp.empty()) {
    const WebPData image = {encoded.data(), encoded.size()};
    WebPMux *mux = WebPMuxCreate(&image, 1);
    bool muxed = mux != nullptr;
    // After the first failure this does nothing, so muxed carries the failure to the single check
    // below. An empty chunk is skipped and does not count as one.
    const auto set = [&](const char *fourcc, const std::vector<std::uint8_t> &bytes) {
      if (!muxed || bytes.empty()) return;
      const WebPData chunk = {bytes.data(), bytes.size()};
      muxed = WebPMuxSetChunk(mux, fourcc, &chunk, 1) == WEBP_MUX_OK;
    };
    if (withIcc) set("ICCP", profile);
    set("EXIF", metadata.exif);
    set("XMP ", metadata.xmp);
    WebPData assembled = {nullptr, 0};
    // The assembled file is a separate allocation, so the mux can go at once, while assembled
    // needs WebPDataClear on both paths.
    muxed = muxed && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    if (mux != nullptr) WebPMuxDelete(mux);
    if (!muxed) {
      WebPDataClear(&assembled);
      *error = Failure("cannot add the metadata to the WebP file");
      return false;
    }
    encoded.assign(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
  }
  if (std::fwrite(encoded.data(), 1, encoded.size(), output_.Stream()) != encoded.size()) {
    *error = Failure(std::strerror(errno));
    return false;
  }
  // Reached only after every byte was accepted by fwrite; the failures above return without
  // committing.
  return output_.Commit(error);
}

}  // namespace

// An estimate: 1000 x 1000 RGB gives 3,000,000 + 8,000,000 bytes lossy and 3,000,000 + 16,000,000
// lossless. The choice of 3 or 4 channels must stay the same as in WebpImageWriter::Start.
std::uint64_t WebpWriterWorkingBytes(const ImageHeader &header, const OutputOptions &options) {
  // The tool's copy of the picture, libwebp's ARGB or YUV picture, and the
  // encoder's own state, which is larger for lossless (its hash chains).
  const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
  const std::uint64_t copy = pixels * (header.channels == 2 || header.channels == 4 ? 4 : 3);
  return copy + pixels * (options.lossless ? 16 : 8);
}

// Takes over the file even on failure: the reader is then destroyed and closes it, unless it is
// stdin.
std::unique_ptr<ImageReader> OpenWebpReader(std::FILE *file, const std::string &name,
                                            const InputOptions &options, std::string *error) {
  auto reader = std::make_unique<WebpImageReader>(file, name);
  if (!reader->Open(options, error)) return nullptr;
  return reader;
}

std::unique_ptr<ImageWriter> CreateWebpWriter(const std::string &path, const ImageHeader &header,
                                              const OutputOptions &options, std::string *error) {
  auto writer = std::make_unique<WebpImageWriter>(path);
  if (!writer->Start(header, options, error)) return nullptr;
  return writer;
}

}  // namespace corvel::tool
