// Test images of the benchmarks: random bytes, and smooth photo-like content.
#ifndef CORVEL_BENCH_BENCH_IMAGES_H
#define CORVEL_BENCH_BENCH_IMAGES_H

#include <cstdint>
#include <vector>

namespace corvel::bench {

enum class Content { Random, Smooth };

const char *ContentName(Content content);

// side x side pixels of 3 bytes, rows without gaps.
std::vector<std::uint8_t> MakeImage(int side, Content content);

}  // namespace corvel::bench

#endif
