// A tone table as CSV text or as an SVG plot.
#ifndef CORVEL_TOOL_TABLE_PLOT_H
#define CORVEL_TOOL_TABLE_PLOT_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "jobs/tone_options.h"

namespace corvel::tool {

// "index,value" and one line per entry.
void WriteTableCsv(std::FILE *out, const std::vector<std::uint16_t> &table);

// Output level against input level, with the identity diagonal and the
// settings' control points marked.
void WriteTableSvg(std::FILE *out, const std::vector<std::uint16_t> &table, std::uint32_t outCount,
                   const ToneOptions &settings);

}  // namespace corvel::tool

#endif
