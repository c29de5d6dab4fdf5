// Reading and writing JPEG files through libjpeg, row by row.
//
// libjpeg reports errors through error_exit, which jumps back here with
// longjmp. As for libpng, the functions that call setjmp hold only plain
// data and call only libjpeg.
#include <algorithm>
#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which uses FILE and size_t
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

// jpeglib.h first: jerror.h's message codes depend on jconfig.h's features.
#include <jpeglib.h>

#include <jerror.h>

#include "diagnostics.h"
#include "image_stream.h"
#include "output_file.h"
#include "resolution.h"

namespace corvel::tool {

namespace {

const char kExifSignature[] = "Exif\0";                       // 6 bytes with its zero
const char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";  // 29 bytes with its zero
constexpr std::size_t kExifSignatureSize = 6;
constexpr std::size_t kXmpSignatureSize = sizeof kXmpSignature;
constexpr std::size_t kMaxMarkerData = 65533;

struct JpegErrorState {
  jpeg_error_mgr manager;  // first, so that the library's pointer is this state's
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  char warning[JMSG_LENGTH_MAX];  // the first warning
  int warningCount;
  bool inScans;  // past the header: the entropy-coded data is being read
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
  auto *state = reinterpret_cast<JpegErrorState *>(info->err);
  (*info->err->format_message)(info, state->message);
  std::longjmp(state->jump, 1);
}

// Whether a libjpeg warning means that entropy-coded data is missing or
// corrupt: libjpeg fills what it lost with grey or garbage, so the image is
// not the file's. The others are notes about markers and parameters that
// leave the pixels as encoded.
bool MeansLostData(const JpegErrorState &state, int code) {
  switch (code) {
    case JWRN_JPEG_EOF:    // the file ends inside the image
    case JWRN_HIT_MARKER:  // a marker (EOI, say) cuts a scan short
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:        // restart markers lost or out of order
    case JWRN_BOGUS_PROGRESSION:  // a progressive scan missing before its refinement
      return true;
    case JWRN_EXTRANEOUS_DATA:
      // Between header markers, stray bytes hide nothing; after a scan they
      // are data that its decoder could not use.
      return state.inScans;
    default:
      return false;  // JFIF or Adobe versions, a bad ICC marker, odd SOS parameters
  }
}

void OnJpegMessage(j_common_ptr info, int level) {
  if (level >= 0) return;  // trace messages
  auto *state = reinterpret_cast<JpegErrorState *>(info->err);
  if (MeansLostData(*state, info->err->msg_code)) OnJpegError(info);
  if (state->warningCount++ == 0) (*info->err->format_message)(info, state->warning);
}

void SetErrors(JpegErrorState *state) {
  jpeg_std_error(&state->manager);
  state->manager.error_exit = OnJpegError;
  state->manager.emit_message = OnJpegMessage;
}

bool ReadJpegHeader(jpeg_decompress_struct *info, JpegErrorState *state, std::FILE *file,
                    std::uint64_t maxMemory, bool *cmyk) {
  if (setjmp(state->jump)) return false;
  jpeg_create_decompress(info);
  // libjpeg refuses whole-image arrays beyond this (it has no backing
  // store): a second guard behind the budget's reservation.
  info->mem->max_memory_to_use =
      static_cast<long>(std::min<std::uint64_t>(maxMemory, std::numeric_limits<long>::max()));
  jpeg_stdio_src(info, file);
  jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_save_markers(info, JPEG_COM, 0xFFFF);
  jpeg_read_header(info, TRUE);
  state->inScans = true;
  *cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  if (*cmyk) return true;
  info->out_color_space = info->num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_calc_output_dimensions(info);
  return true;
}

// What libjpeg allocates when decompression starts, from the component
// sizes the header gives: for several scans the coefficients of the whole
// image (libjpeg's jdcoefct.c rounds each component to whole MCUs), and for
// every JPEG the rows of one MCU row at each stage (jdmainct.c keeps a
// component's MCU row and two row groups of context, jdsample.c a row
// group of every component upsampled), plus its tables and pools.
std::uint64_t JpegWorkingBytes(jpeg_decompress_struct &info) {
  const auto roundUp = [](std::uint64_t n, std::uint64_t m) { return (n + m - 1) / m * m; };
  // Sampling factors are 1..4, as libjpeg checked in the header.
  const auto factor = [](int f) { return static_cast<std::uint64_t>(f); };
  std::uint64_t bytes = 256 << 10;
  const bool wholeImage = jpeg_has_multiple_scans(&info) != 0;
  const std::uint64_t paddedWidth = roundUp(info.output_width, 8 * factor(info.max_h_samp_factor));
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info &component = info.comp_info[c];
    if (wholeImage) {
      bytes += roundUp(component.width_in_blocks, factor(component.h_samp_factor)) *
               roundUp(component.height_in_blocks, factor(component.v_samp_factor)) *
               sizeof(JBLOCK);
    }
    const std::uint64_t rowWidth = (std::uint64_t{component.width_in_blocks} + 2) * DCTSIZE;
    bytes += rowWidth * (DCTSIZE + 2) * factor(component.v_samp_factor);
    bytes += paddedWidth * factor(info.max_v_samp_factor) * 2;
  }
  return bytes;
}

bool ReadJpegIcc(jpeg_decompress_struct *info, JpegErrorState *state, JOCTET **profile,
                 unsigned int *length) {
  if (setjmp(state->jump)) return false;
  if (!jpeg_read_icc_profile(info, profile, length)) *profile = nullptr;
  return true;
}

bool StartJpegRead(jpeg_decompress_struct *info, JpegErrorState *state) {
  if (setjmp(state->jump)) return false;
  jpeg_start_decompress(info);
  return true;
}

bool ReadJpegRows(jpeg_decompress_struct *info, JpegErrorState *state, std::uint8_t *rows,
                  std::size_t rowBytes, std::uint32_t count) {
  if (setjmp(state->jump)) return false;
  for (std::uint32_t done = 0; done < count;) {
    JSAMPROW row = rows + rowBytes * done;
    done += jpeg_read_scanlines(info, &row, 1);
  }
  return true;
}

bool FinishJpegRead(jpeg_decompress_struct *info, JpegErrorState *state) {
  if (setjmp(state->jump)) return false;
  jpeg_finish_decompress(info);
  return true;
}

class JpegImageReader : public ImageReader {
 public:
  JpegImageReader(std::FILE *file, std::string name) : file_(file), name_(std::move(name)) {
    SetErrors(&error_);
    info_.err = &error_.manager;
  }
  ~JpegImageReader() override {
    if (created_) jpeg_destroy_decompress(&info_);
    if (file_ != nullptr && file_ != stdin) std::fclose(file_);
  }
  JpegImageReader(const JpegImageReader &) = delete;
  JpegImageReader &operator=(const JpegImageReader &) = delete;

  bool Open(const InputOptions &options, std::string *error);
  bool ReadRows(std::uint8_t *rows, std::uint32_t count, std::string *error) override {
    // Started here, not at open: the pipeline reserves workingBytes between.
    if (!started_ && !StartJpegRead(&info_, &error_)) return Failed(error);
    started_ = true;
    if (!ReadJpegRows(&info_, &error_, rows, header_.RowBytes(), count)) return Failed(error);
    return true;
  }
  bool Finish(std::string *error) override {
    if (!FinishJpegRead(&info_, &error_)) return Failed(error);
    if (error_.warningCount > 0) {
      warn_(name_ + ": a fault in the JPEG's markers, read anyway (libjpeg: " + error_.warning +
            ")");
    }
    return true;
  }

 private:
  bool Failed(std::string *error) {
    const int code = error_.manager.msg_code;
    if (code == JERR_NO_BACKING_STORE) {  // past max_memory_to_use
      *error = name_ + ": needs more memory than --max-memory allows";
    } else if (code == JERR_OUT_OF_MEMORY) {
      *error = name_ + ": out of memory (libjpeg: " + error_.message + ")";
    } else {
      *error = name_ + ": damaged JPEG: " + error_.message;
    }
    return false;
  }

  std::FILE *file_;
  std::string name_;
  JpegErrorState error_ = {};
  jpeg_decompress_struct info_ = {};
  bool created_ = false;
  bool started_ = false;
  WarningSink warn_;
};

bool JpegImageReader::Open(const InputOptions &options, std::string *error) {
  warn_ = options.warn;
  bool cmyk = false;
  created_ = true;  // jpeg_create_decompress comes first, and cannot fail after its start
  if (!ReadJpegHeader(&info_, &error_, file_, options.maxMemory, &cmyk)) {
    return Failed(error);
  }
  if (cmyk) {
    *error = name_ + ": CMYK JPEG images are not supported";
    return false;
  }
  header_.format = ImageFormat::kJpeg;
  header_.width = info_.output_width;
  header_.height = info_.output_height;
  header_.channels = info_.output_components;
  header_.depth = 8;
  // Progressive data comes in passes over the whole image: libjpeg holds
  // all of its coefficients.
  header_.wholeImage = jpeg_has_multiple_scans(&info_) != 0;
  header_.workingBytes = JpegWorkingBytes(info_);
  JpegSampling &sampling = header_.jpegSampling;
  sampling.components = info_.num_components;
  for (int c = 0; c < info_.num_components && c < 4; ++c) {
    sampling.horizontal[c] = static_cast<std::uint8_t>(info_.comp_info[c].h_samp_factor);
    sampling.vertical[c] = static_cast<std::uint8_t>(info_.comp_info[c].v_samp_factor);
  }
  *error = SizeRefusal(name_, header_.width, header_.height, options.maxPixels);
  if (!error->empty()) return false;
  Metadata &metadata = header_.metadata;
  // A unit of 0 with equal densities says only that pixels are square, as
  // libjpeg writes by default: no resolution.
  if (info_.saw_JFIF_marker && info_.X_density > 0 && info_.Y_density > 0 &&
      (info_.density_unit == 1 || info_.density_unit == 2 ||
       (info_.density_unit == 0 && info_.X_density != info_.Y_density))) {
    metadata.resolution.x = info_.X_density;
    metadata.resolution.y = info_.Y_density;
    metadata.resolution.unit = info_.density_unit == 1   ? Resolution::Unit::kInch
                               : info_.density_unit == 2 ? Resolution::Unit::kCentimetre
                                                         : Resolution::Unit::kNone;
  }
  for (jpeg_saved_marker_ptr marker = info_.marker_list; marker != nullptr; marker = marker->next) {
    const std::uint8_t *data = marker->data;
    const std::size_t size = marker->data_length;
    if (marker->marker == JPEG_COM) {
      metadata.text.push_back({"Comment", std::string(data, data + size)});
    } else if (marker->marker == JPEG_APP0 + 1 && size >= kExifSignatureSize &&
               std::memcmp(data, kExifSignature, kExifSignatureSize) == 0) {
      metadata.exif.assign(data + kExifSignatureSize, data + size);
    } else if (marker->marker == JPEG_APP0 + 1 && size >= kXmpSignatureSize &&
               std::memcmp(data, kXmpSignature, kXmpSignatureSize) == 0) {
      metadata.xmp.assign(data + kXmpSignatureSize, data + size);
    }
  }
  JOCTET *profile = nullptr;
  unsigned int length = 0;
  if (!ReadJpegIcc(&info_, &error_, &profile, &length)) return Failed(error);
  if (profile != nullptr) {
    metadata.colour.iccProfile.assign(profile, profile + length);
    std::free(profile);
  }
  return true;
}

// The sampling factors of a JPEG written from header: --sampling's, else
// the input's when it is a JPEG of as many components, else 4:2:0.
JpegSampling OutputSampling(const ImageHeader &header, ChromaSampling sampling) {
  JpegSampling factors;
  factors.components = header.channels;
  for (int c = 0; c < 4; ++c) factors.horizontal[c] = factors.vertical[c] = 1;
  if (header.channels == 1) return factors;
  if (sampling == ChromaSampling::kInput && header.jpegSampling.components == header.channels) {
    return header.jpegSampling;
  }
  if (sampling != ChromaSampling::k444) factors.horizontal[0] = 2;
  if (sampling == ChromaSampling::kInput || sampling == ChromaSampling::k420) {
    factors.vertical[0] = 2;
  }
  return factors;
}

bool StartJpegWrite(jpeg_compress_struct *info, JpegErrorState *state, std::FILE *file,
                    const ImageHeader *header, const JpegSampling *sampling,
                    const Resolution *resolution, int quality) {
  if (setjmp(state->jump)) return false;
  jpeg_create_compress(info);
  jpeg_stdio_dest(info, file);
  info->image_width = header->width;
  info->image_height = header->height;
  info->input_components = header->channels;
  info->in_color_space = header->channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  for (int c = 0; c < info->num_components; ++c) {
    info->comp_info[c].h_samp_factor = sampling->horizontal[c];
    info->comp_info[c].v_samp_factor = sampling->vertical[c];
  }
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  int unit = 0;
  if (JfifDensity(*resolution, &x, &y, &unit)) {
    info->density_unit = static_cast<UINT8>(unit);
    info->X_density = x;
    info->Y_density = y;
  }
  jpeg_start_compress(info, TRUE);
  return true;
}

bool WriteJpegMarker(jpeg_compress_struct *info, JpegErrorState *state, int marker,
                     const std::uint8_t *data, std::size_t size) {
  if (setjmp(state->jump)) return false;
  jpeg_write_marker(info, marker, data, static_cast<unsigned int>(size));
  return true;
}

bool WriteJpegIcc(jpeg_compress_struct *info, JpegErrorState *state,
                  const std::vector<std::uint8_t> *profile) {
  if (setjmp(state->jump)) return false;
  jpeg_write_icc_profile(info, profile->data(), static_cast<unsigned int>(profile->size()));
  return true;
}

bool WriteJpegRows(jpeg_compress_struct *info, JpegErrorState *state, const std::uint8_t *rows,
                   std::size_t rowBytes, std::uint32_t count) {
  if (setjmp(state->jump)) return false;
  for (std::uint32_t y = 0; y < count; ++y) {
    // libjpeg reads the rows it is given and never writes them.
    JSAMPROW row = const_cast<JSAMPROW>(rows + rowBytes * y);
    jpeg_write_scanlines(info, &row, 1);
  }
  return true;
}

bool FinishJpegWrite(jpeg_compress_struct *info, JpegErrorState *state) {
  if (setjmp(state->jump)) return false;
  jpeg_finish_compress(info);
  return true;
}

class JpegImageWriter : public ImageWriter {
 public:
  explicit JpegImageWriter(const std::string &path) : path_(path) {
    SetErrors(&error_);
    info_.err = &error_.manager;
  }
  ~JpegImageWriter() override {
    if (created_) jpeg_destroy_compress(&info_);
  }
  JpegImageWriter(const JpegImageWriter &) = delete;
  JpegImageWriter &operator=(const JpegImageWriter &) = delete;

  bool Start(const ImageHeader &header, const OutputOptions &options, std::string *error);
  bool WriteRows(const std::uint8_t *rows, std::uint32_t count, std::string *error) override {
    if (!WriteJpegRows(&info_, &error_, rows, rowBytes_, count)) return Failed(error);
    return true;
  }
  bool Finish(std::string *error) override {
    if (!FinishJpegWrite(&info_, &error_)) return Failed(error);
    return output_.Commit(error);
  }

 private:
  bool Failed(std::string *error) {
    *error = "cannot write " + OutputName(path_) + ": " + error_.message;
    return false;
  }
  bool WriteMarker(int marker, const char *signature, std::size_t signatureSize,
                   const std::vector<std::uint8_t> &data, const char *what, std::string *error);

  std::string path_;
  OutputFile output_;
  JpegErrorState error_ = {};
  jpeg_compress_struct info_ = {};
  bool created_ = false;
  std::size_t rowBytes_ = 0;
  WarningSink warn_;
};

bool JpegImageWriter::WriteMarker(int marker, const char *signature, std::size_t signatureSize,
                                  const std::vector<std::uint8_t> &data, const char *what,
                                  std::string *error) {
  if (data.empty()) return true;
  if (data.size() + signatureSize > kMaxMarkerData) {
    warn_(OutputName(path_) + ": the " + what + " is too large for a JPEG marker and was left out");
    return true;
  }
  std::vector<std::uint8_t> bytes(signature, signature + signatureSize);
  bytes.insert(bytes.end(), data.begin(), data.end());
  if (!WriteJpegMarker(&info_, &error_, marker, bytes.data(), bytes.size())) {
    return Failed(error);
  }
  return true;
}

bool JpegImageWriter::Start(const ImageHeader &header, const OutputOptions &options,
                            std::string *error) {
  warn_ = options.warn;
  rowBytes_ = header.RowBytes();
  if (!output_.Open(path_, error)) return false;
  created_ = true;
  const JpegSampling sampling = OutputSampling(header, options.sampling);
  const Resolution resolution = options.strip ? Resolution() : header.metadata.resolution;
  if (!StartJpegWrite(&info_, &error_, output_.Stream(), &header, &sampling, &resolution,
                      options.quality)) {
    return Failed(error);
  }
  if (options.strip) return true;
  const Metadata &metadata = header.metadata;
  if (!WriteMarker(JPEG_APP0 + 1, kExifSignature, kExifSignatureSize, metadata.exif, "EXIF data",
                   error) ||
      !WriteMarker(JPEG_APP0 + 1, kXmpSignature, kXmpSignatureSize, metadata.xmp, "XMP packet",
                   error)) {
    return false;
  }
  const std::vector<std::uint8_t> &profile = metadata.colour.iccProfile;
  if (!profile.empty() && !WriteJpegIcc(&info_, &error_, &profile)) {
    return Failed(error);
  }
  for (const TextEntry &entry : metadata.text) {
    // A comment holds any text; other keys go with their name.
    const std::string text = entry.key == "Comment" ? entry.value : entry.key + ": " + entry.value;
    const std::vector<std::uint8_t> data(text.begin(), text.end());
    if (!WriteMarker(JPEG_COM, "", 0, data, "text", error)) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<ImageReader> OpenJpegReader(std::FILE *file, const std::string &name,
                                            const InputOptions &options, std::string *error) {
  auto reader = std::make_unique<JpegImageReader>(file, name);
  if (!reader->Open(options, error)) return nullptr;
  return reader;
}

std::unique_ptr<ImageWriter> CreateJpegWriter(const std::string &path, const ImageHeader &header,
                                              const OutputOptions &options, std::string *error) {
  auto writer = std::make_unique<JpegImageWriter>(path);
  if (!writer->Start(header, options, error)) return nullptr;
  return writer;
}

}  // namespace corvel::tool
