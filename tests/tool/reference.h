// Expected results of the tool, computed with the library directly.
#ifndef CORVEL_TESTS_TOOL_REFERENCE_H
#define CORVEL_TESTS_TOOL_REFERENCE_H

#include <corvel.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/neutral_setting.h"  // the tool's defaults

namespace corvel::testing {

// CreateMappingTable's table; empty when the call fails.
inline std::vector<std::uint16_t> LibraryTable(const EnhanceSetting &setting, std::uint32_t inCount,
                                               std::uint32_t outCount) {
  std::vector<std::uint16_t> table(inCount);
  if (!CreateMappingTable(table.data(), inCount, outCount, &setting, false, nullptr)) table.clear();
  return table;
}

// The table applied to every colour sample of `channels` a pixel (16-bit
// samples most significant byte first), alpha (the last of 2 or 4) kept.
inline std::vector<std::uint8_t> TableOnColourSamples(const std::vector<std::uint8_t> &samples,
                                                      const std::vector<std::uint16_t> &table,
                                                      int channels, int depth) {
  const std::size_t bytes = static_cast<std::size_t>(depth / 8);
  const bool alpha = channels == 2 || channels == 4;
  std::vector<std::uint8_t> out = samples;
  for (std::size_t i = 0; i * bytes < samples.size(); ++i) {
    if (alpha && i % static_cast<std::size_t>(channels) == static_cast<std::size_t>(channels - 1)) {
      continue;
    }
    const std::uint32_t v =
        depth == 8 ? samples[i]
                   : static_cast<std::uint32_t>(samples[2 * i]) << 8 | samples[2 * i + 1];
    const std::uint16_t t = table.at(v);
    if (depth == 8) {
      out[i] = static_cast<std::uint8_t>(t);
    } else {
      out[2 * i] = static_cast<std::uint8_t>(t >> 8);
      out[2 * i + 1] = static_cast<std::uint8_t>(t);
    }
  }
  return out;
}

}  // namespace corvel::testing

#endif
