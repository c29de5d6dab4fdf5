// Expected results of the tool, computed with the library directly.
#ifndef CORVEL_TESTS_TOOL_REFERENCE_H
#define CORVEL_TESTS_TOOL_REFERENCE_H

#include <corvel.h>

#include <cstdint>
#include <vector>

#include "support/neutral_setting.h"  // the tool's defaults

namespace corvel::testing {

// CreateMappingTable's table; empty when the call fails.
inline std::vector<std::uint16_t> LibraryTable(const EnhanceSetting &setting,
                                               std::uint32_t inCount, std::uint32_t outCount) {
  std::vector<std::uint16_t> table(inCount);
  if (!CreateMappingTable(table.data(), inCount, outCount, &setting, false, nullptr)) table.clear();
  return table;
}

}  // namespace corvel::testing

#endif
