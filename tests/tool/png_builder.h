// PNG files written chunk by chunk, for damage that libpng would not write.
#ifndef CORVEL_TESTS_TOOL_PNG_BUILDER_H
#define CORVEL_TESTS_TOOL_PNG_BUILDER_H

#include <cstdint>
#include <string>

namespace corvel::testing {

// One chunk: length, type, data and CRC (flipped when badCrc).
std::string PngChunk(const std::string &type, const std::string &data, bool badCrc = false);

// The signature and an IHDR chunk (no interlacing).
std::string PngStart(std::uint32_t width, std::uint32_t height, int depth, int colourType);

// An IDAT chunk holding these scanlines (each with its filter byte), compressed.
std::string PngImageData(const std::string &scanlines);

std::string PngEnd();

// Bytes of a 32-bit big-endian number.
std::string BigEndian32(std::uint32_t value);

}  // namespace corvel::testing

#endif
