// Helpers of the fuzz targets: a reader of the input, and heap blocks of
// exactly the caller's size.
#ifndef CORVEL_TESTS_FUZZ_FUZZ_SUPPORT_H
#define CORVEL_TESTS_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace corvel::fuzzing {

// Reads the input front to back as little-endian values; past its end every
// value is 0, so that any input, however short, decodes to a call.

class ByteReader {
 public:
  ByteReader(const std::uint8_t *data, std::size_t size) : Data(data), Size(size) {}

  std::uint8_t Byte() { return Position < Size ? Data[Position++] : 0; }

  std::uint16_t U16() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
  }

  std::uint32_t U32() {
    const std::uint32_t low = U16();
    return low | (static_cast<std::uint32_t>(U16()) << 16);
  }

  std::int32_t I32() {
    const std::uint32_t bits = U32();
    std::int32_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  std::int8_t I8() {
    const std::uint8_t bits = Byte();
    std::int8_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  float Float() {
    const std::uint32_t bits = U32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // Copies the next `count` bytes, zeros past the end.
  void Fill(std::uint8_t *out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = Byte();
  }

 private:
  const std::uint8_t *Data;
  std::size_t Size;
  std::size_t Position = 0;
};

// A heap block of exactly `bytes` bytes, so that AddressSanitizer reports any
// access beyond it.
inline void *ExactBlock(std::size_t bytes) {
  void *block = std::malloc(bytes);  // not null for 0 bytes, under ASan too
  if (block == nullptr) std::abort();
  return block;
}

inline bool Same(const void *a, const void *b, std::size_t bytes) {
  return bytes == 0 || std::memcmp(a, b, bytes) == 0;
}

}  // namespace corvel::fuzzing

#endif
