// One image from its input to its output, band by band: a reader thread
// decodes and adjusts bands of rows while this thread encodes the ones before.
#ifndef CORVEL_TOOL_BAND_PIPELINE_H
#define CORVEL_TOOL_BAND_PIPELINE_H

#include <cstdint>
#include <functional>
#include <string>

#include "formats/image_stream.h"

namespace corvel::tool {

// Turns `rows` rows of the input layout into rows of the output layout.
using BandFunction = std::function<bool(const std::uint8_t *in, std::uint8_t *out,
                                        std::uint32_t rows, std::string *error)>;

// Given the input's header, sets the output's header (size, layout,
// metadata) and the band function; false with a message in *error.
using BandSetup = std::function<bool(const ImageHeader &input, ImageHeader *output,
                                     BandFunction *band, std::string *error)>;

struct PipelineOptions {
  InputOptions read;
  OutputOptions write;
  bool formatFromInput = false;  // write in the input's format, not write.format
  // Shared by the files of a run; null: no limit.
  MemoryBudget *memory = nullptr;
  // Told the height before the first row, and each band's rows once written.
  std::function<void(std::uint64_t height)> started;
  std::function<void(std::uint64_t rows)> advanced;
};

// Reads input, sets up through setup (once a page), and writes output whole
// or not at all; every page of a TIFF goes to a TIFF output, and a file of
// several pages is refused for a format of one image. Memory holds a few
// bands, whatever the height, and what the formats take beyond them
// (ImageHeader::workingBytes, WriterWorkingBytes), which is reserved from
// options.memory before it is allocated.
bool ProcessImage(const std::string &input, const std::string &output,
                  const PipelineOptions &options, const BandSetup &setup, std::string *error);

}  // namespace corvel::tool

#endif
