// Reading and writing WebP files through libwebp: whole pictures, which is
// how its decoder and encoder take them.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "diagnostics.h"
#include "image_stream.h"
#include "output_file.h"

namespace corvel::tool {

namespace {

constexpr std::uint32_t kMaxSide = 16383;  // WebP's largest width and height

// Lossless when asked for, or when the input was a lossless WebP and no
// quality asks for lossy.
bool WritesLossless(const ImageHeader &header, const OutputOptions &options) {
  return options.lossless || (header.webpLossless && !options.qualityGiven);
}

// The bytes of one chunk of the container, or none.
std::vector<std::uint8_t> Chunk(const WebPDemuxer *demuxer, const char *fourcc) {
  WebPChunkIterator chunk;
  std::vector<std::uint8_t> bytes;
  if (WebPDemuxGetChunk(demuxer, fourcc, 1, &chunk) != 0) {
    bytes.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return bytes;
}

class WebpImageReader : public ImageReader {
 public:
  WebpImageReader(std::FILE *file, std::string name) : file_(file), name_(std::move(name)) {}
  ~WebpImageReader() override {
    if (file_ != nullptr && file_ != stdin) std::fclose(file_);
  }
  WebpImageReader(const WebpImageReader &) = delete;
  WebpImageReader &operator=(const WebpImageReader &) = delete;

  bool Open(const InputOptions &options, std::string *error);
  bool ReadRows(std::uint8_t *rows, std::uint32_t count, std::string *error) override;
  bool Finish(std::string *) override { return true; }

 private:
  bool ReadFile(std::vector<std::uint8_t> *data, std::string *error);
  bool Decode(std::string *error);

  std::FILE *file_;
  std::string name_;
  std::uint64_t fileBytes_ = 0;
  // Uninitialised: the decoder writes every byte, and a file that claims a
  // large picture but holds no data touches none of it.
  std::unique_ptr<std::uint8_t[]> pixels_;
  std::uint32_t nextRow_ = 0;
};

// The whole file, from its start: the decoder and the demuxer take it in
// one piece.
bool WebpImageReader::ReadFile(std::vector<std::uint8_t> *data, std::string *error) {
  if (std::fseek(file_, 0, SEEK_SET) != 0) {
    *error = "cannot read " + name_ + ": " + std::strerror(errno);
    return false;
  }
  try {
    data->reserve(static_cast<std::size_t>(fileBytes_));
    std::uint8_t buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
      data->insert(data->end(), buffer, buffer + got);
    }
  } catch (const std::bad_alloc &) {
    *error = name_ + ": out of memory";
    return false;
  }
  if (std::ferror(file_)) {
    *error = "cannot read " + name_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool WebpImageReader::Open(const InputOptions &options, std::string *error) {
  // The file is read whole twice, here for its header and metadata and at
  // the first ReadRows for its pixels, so that a file waiting for its turn
  // in the memory budget holds no more than its metadata.
  long size = -1;
  if (std::fseek(file_, 0, SEEK_END) != 0 || (size = std::ftell(file_)) < 0) {
    *error = "cannot read " + name_ + ": " + std::strerror(errno);
    return false;
  }
  fileBytes_ = static_cast<std::uint64_t>(size);
  if (fileBytes_ > options.maxMemory) {
    *error = name_ + ": a WebP file is read whole, and this one (" + MemorySizeText(fileBytes_) +
             ") is larger than --max-memory allows (" + MemorySizeText(options.maxMemory) + ")";
    return false;
  }
  std::vector<std::uint8_t> data;
  if (!ReadFile(&data, error)) return false;
  WebPBitstreamFeatures features;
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
  header_.webpLossless = features.format == 2;
  *error = SizeRefusal(name_, header_.width, header_.height, options.maxPixels);
  if (!error->empty()) return false;
  const WebPData webpData = {data.data(), data.size()};
  WebPDemuxer *demuxer = WebPDemux(&webpData);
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
  // At the first ReadRows: the file again, the decoded picture, and
  // libwebp's own whole-picture buffers: lossless decodes into an ARGB
  // picture of its own (4 bytes a pixel) before converting; lossy alpha is
  // a plane (1) decoded through a lossless plane of its own (1). A byte a
  // pixel more, rows of caches and a constant cover the rest (Huffman
  // tables, transforms): measured on 16 Mpx of noise, the peak is 15% to
  // 30% below this.
  const std::uint64_t pixels = std::uint64_t{header_.width} * header_.height;
  const std::uint64_t library = (header_.webpLossless ? 4 : header_.channels == 4 ? 2 : 0) + 1;
  header_.workingBytes = fileBytes_ + pixels * (header_.channels + library) +
                         std::uint64_t{header_.width} * 64 + (std::uint64_t{8} << 20);
  return true;
}

bool WebpImageReader::Decode(std::string *error) {
  std::vector<std::uint8_t> data;
  if (!ReadFile(&data, error)) return false;
  WebPBitstreamFeatures features;
  if (data.size() != fileBytes_ ||
      WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK ||
      static_cast<std::uint32_t>(features.width) != header_.width ||
      static_cast<std::uint32_t>(features.height) != header_.height ||
      (features.has_alpha ? 4 : 3) != header_.channels) {
    *error = name_ + ": changed while it was read";
    return false;
  }
  const std::size_t bytes = header_.RowBytes() * header_.height;
  pixels_.reset(new (std::nothrow) std::uint8_t[bytes]);
  if (pixels_ == nullptr) {
    *error = name_ + ": out of memory";
    return false;
  }
  const int stride = static_cast<int>(header_.RowBytes());
  const std::uint8_t *decoded =
      header_.channels == 4
          ? WebPDecodeRGBAInto(data.data(), data.size(), pixels_.get(), bytes, stride)
          : WebPDecodeRGBInto(data.data(), data.size(), pixels_.get(), bytes, stride);
  if (decoded == nullptr) {
    pixels_.reset();
    *error = name_ + ": damaged WebP: the image data cannot be decoded";
    return false;
  }
  return true;
}

bool WebpImageReader::ReadRows(std::uint8_t *rows, std::uint32_t count, std::string *error) {
  if (pixels_ == nullptr && !Decode(error)) return false;
  const std::size_t rowBytes = header_.RowBytes();
  std::memcpy(rows, pixels_.get() + rowBytes * nextRow_, rowBytes * count);
  nextRow_ += count;
  // The last rows out: the picture is no longer needed.
  if (nextRow_ == header_.height) pixels_.reset();
  return true;
}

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
  if (options.strip) header_.metadata.Clear();
  outChannels_ = header.channels == 2 || header.channels == 4 ? 4 : 3;
  if (header.width > kMaxSide || header.height > kMaxSide) {
    *error = Failure("WebP images are at most 16383 pixels wide and high");
    return false;
  }
  return output_.Open(path_, error);
}

bool WebpImageWriter::WriteRows(const std::uint8_t *rows, std::uint32_t count, std::string *error) {
  // Allocated at the first rows, so that an input that fails to decode
  // never costs the picture.
  if (pixels_.empty()) {
    try {
      pixels_.resize(std::size_t{header_.width} * header_.height * outChannels_);
    } catch (const std::bad_alloc &) {
      *error = Failure("out of memory");
      return false;
    }
  }
  const std::size_t pixels = std::size_t{header_.width} * count;
  std::uint8_t *out = pixels_.data() + std::size_t{header_.width} * outChannels_ * nextRow_;
  if (header_.channels == outChannels_) {
    std::memcpy(out, rows, pixels * outChannels_);
  } else {
    // Grey becomes RGB: WebP holds colour pictures only.
    for (std::size_t p = 0; p < pixels; ++p) {
      const std::uint8_t *in = rows + p * header_.channels;
      out[0] = out[1] = out[2] = in[0];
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
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
    *error = Failure("libwebp version mismatch");
    return false;
  }
  const bool lossless = WritesLossless(header_, options_);
  // For lossless, quality is how hard the encoder tries.
  config.quality = static_cast<float>(options_.quality);
  config.lossless = lossless ? 1 : 0;
  // Lossless keeps the colour under transparent pixels too.
  config.exact = lossless ? 1 : 0;
  // Lossy encodes in more passes instead of keeping every coefficient's
  // tokens, which would take up to 20 bytes a pixel for noisy pictures.
  config.low_memory = lossless ? 0 : 1;
  picture.use_argb = lossless ? 1 : 0;
  picture.width = static_cast<int>(header_.width);
  picture.height = static_cast<int>(header_.height);
  const int stride = static_cast<int>(header_.width) * outChannels_;
  const int imported = outChannels_ == 4 ? WebPPictureImportRGBA(&picture, pixels_.data(), stride)
                                         : WebPPictureImportRGB(&picture, pixels_.data(), stride);
  std::vector<std::uint8_t>().swap(pixels_);
  std::vector<std::uint8_t> encoded;
  picture.writer = WriteToMemory;
  picture.custom_ptr = &encoded;
  const bool ok = imported != 0 && WebPEncode(&config, &picture) != 0;
  const int code = picture.error_code;
  WebPPictureFree(&picture);
  if (!ok) {
    *error = Failure("the WebP encoder failed (error " + std::to_string(code) + ")");
    return false;
  }
  // The profile as the pipeline left it: one that does not fit RGB samples
  // was dropped there, with a warning.
  const Metadata &metadata = header_.metadata;
  WebPData assembled = {encoded.data(), encoded.size()};
  bool muxed = false;
  if (!metadata.colour.iccProfile.empty() || !metadata.exif.empty() || !metadata.xmp.empty()) {
    const WebPData image = {encoded.data(), encoded.size()};
    WebPMux *mux = WebPMuxCreate(&image, 0);  // encoded outlives it
    muxed = mux != nullptr;
    const auto set = [&](const char *fourcc, const std::vector<std::uint8_t> &bytes) {
      if (!muxed || bytes.empty()) return;
      const WebPData chunk = {bytes.data(), bytes.size()};
      muxed = WebPMuxSetChunk(mux, fourcc, &chunk, 0) == WEBP_MUX_OK;
    };
    set("ICCP", metadata.colour.iccProfile);
    set("EXIF", metadata.exif);
    set("XMP ", metadata.xmp);
    WebPData whole = {nullptr, 0};
    muxed = muxed && WebPMuxAssemble(mux, &whole) == WEBP_MUX_OK;
    if (mux != nullptr) WebPMuxDelete(mux);
    if (!muxed) {
      WebPDataClear(&whole);
      *error = Failure("cannot add the metadata to the WebP file");
      return false;
    }
    std::vector<std::uint8_t>().swap(encoded);
    assembled = whole;
  }
  const bool written =
      std::fwrite(assembled.bytes, 1, assembled.size, output_.Stream()) == assembled.size;
  const int writeError = errno;
  if (muxed) WebPDataClear(&assembled);
  if (!written) {
    *error = Failure(std::strerror(writeError));
    return false;
  }
  return output_.Commit(error);
}

}  // namespace

std::uint64_t WebpWriterWorkingBytes(const ImageHeader &header, const OutputOptions &options) {
  // Peaks measured as max RSS less the tool's own, on 16 Mpx of noise with
  // libwebp 1.2.4 at its default method 4 (higher methods take more):
  // lossless about 32 bytes a pixel (the tool's copy, the ARGB picture,
  // the encoder's copy and hash chain, two sets of backward references,
  // the bitstream); lossy alpha as much, as the alpha plane is encoded
  // lossless; lossy RGB about 3 (the copy, YUV, the bitstream).
  const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
  const bool alpha = header.channels == 2 || header.channels == 4;
  const std::uint64_t perPixel = WritesLossless(header, options) || alpha ? 36 : 6;
  return pixels * perPixel + (std::uint64_t{8} << 20);
}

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
