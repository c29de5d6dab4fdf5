// PNG files written chunk by chunk, for damage that libpng would not write.
#include "png_builder.h"

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace corvel::testing {

// Makes PNG pieces as byte strings that a caller joins in file order: PngStart, PngImageData,
// PngEnd. Each of these frames its data through PngChunk, which takes the length from the data
// alone and the CRC from type and data together.
std::string BigEndian32(std::uint32_t value) {
  const char bytes[] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                        static_cast<char>(value >> 8), static_cast<char>(value)};
  return std::string(bytes, 4);
}

std::string PngChunk(const std::string &type, const std::string &data, bool badCrc) {
  const std::string body = type + data;
  uLong crc =
      crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()));
  // Flipping one bit makes the CRC wrong whatever the data, and leaves length, type and data as
  // given.
  if (badCrc) crc ^= 1;
  return BigEndian32(static_cast<std::uint32_t>(data.size())) + body +
         BigEndian32(static_cast<std::uint32_t>(crc));
}

std::string PngStart(std::uint32_t width, std::uint32_t height, int depth, int colourType) {
  // 13 bytes in all: 4 + 4 + 2, then zeros for the compression, filter and interlace methods.
  const std::string ihdr = BigEndian32(width) + BigEndian32(height) +
                           std::string{static_cast<char>(depth), static_cast<char>(colourType)} +
                           std::string(3, '\0');
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr);
}

std::string PngImageData(const std::string &scanlines) {
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(scanlines.size())));
  // Goes in as the buffer's capacity and comes back as the bytes written, which cut the chunk's
  // data below.
  uLongf size = static_cast<uLongf>(packed.size());
  if (compress(packed.data(), &size, reinterpret_cast<const Bytef *>(scanlines.data()),
               static_cast<uLong>(scanlines.size())) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  return PngChunk("IDAT", std::string(reinterpret_cast<const char *>(packed.data()), size));
}

std::string PngEnd() { return PngChunk("IEND", ""); }

}  // namespace corvel::testing
