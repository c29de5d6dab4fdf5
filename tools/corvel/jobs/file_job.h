// The file jobs: an image file read, adjusted band by band with its
// metadata, and written whole or not at all, in any format the tool reads
// and writes. The tool's commands and the Python package run these.
#ifndef CORVEL_JOBS_FILE_JOB_H
#define CORVEL_JOBS_FILE_JOB_H

#include <cstdint>
#include <functional>
#include <string>

#include "band_pipeline.h"
#include "formats/memory_budget.h"
#include "tone_options.h"

namespace corvel::tool {

// How a file is read and written; the defaults are the tool's.
struct FileJobOptions {
  bool formatGiven = false;  // format names the output format (else its name's, or the input's)
  ImageFormat format = ImageFormat::kPng;
  int quality = 90;
  bool qualityGiven = false;
  bool lossless = false;
  int compression = -1;  // -1: the format's default
  bool strip = false;
  ChromaSampling sampling = ChromaSampling::kInput;
  std::uint64_t maxPixels = std::uint64_t{1} << 28;
  std::uint64_t maxMemory = kDefaultMaxMemoryMib << 20;  // bytes, for a whole run
  unsigned threads = 0;                                  // 0: one per core
  // The readers' and writers' warnings, from the job's threads.
  WarningSink warn = Warn;
};

// The threads options.threads stands for: one per core when 0.
unsigned JobThreads(const FileJobOptions &options);

// The format of an output: its extension's, options.format's (which must
// agree), or, for streams and names without an extension, the input's
// (*fromInput). False with a message for an extension of no format.
bool OutputFormat(const std::string &path, const FileJobOptions &options, ImageFormat *format,
                  bool *fromInput, std::string *error);

// Told an image's height before its first row, then each band's rows.
struct RowProgress {
  std::function<void(std::uint64_t height)> started;
  std::function<void(std::uint64_t rows)> advanced;
};

// Adjusts input into output through setup, in the format that OutputFormat
// gives; the PNG encoder uses `threads`. memory is the run's budget
// (options.maxMemory), shared by its files.
bool ProcessFile(const std::string &input, const std::string &output, const FileJobOptions &options,
                 unsigned threads, const BandSetup &setup, const RowProgress &progress,
                 MemoryBudget *memory, std::string *error);

// The set-up of the tone job for ProcessFile: the output at `depth` bits
// (0: the input's). problem, unless null, is told what FindToneProblem finds
// in the table, when it finds something, at each image set up.
BandSetup ToneSetup(const ToneOptions &settings, int depth,
                    std::function<void(const std::string &problem)> problem);

// The set-up of the hue job for ProcessFile, on up to `threads` threads.
BandSetup HueSetup(std::int32_t hueShift, std::int32_t saturationShift, unsigned threads);

}  // namespace corvel::tool

#endif
