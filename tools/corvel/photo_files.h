// The files of tone and hue: IN OUT, or FILE... into a directory or in
// place, in any format the tool reads and writes.
#ifndef CORVEL_TOOL_PHOTO_FILES_H
#define CORVEL_TOOL_PHOTO_FILES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "band_pipeline.h"
#include "option_table.h"

namespace corvel::tool {

struct FileOptions {
  std::string directory;  // -o DIR
  bool inPlace = false;
  bool formatGiven = false;
  ImageFormat format = ImageFormat::kPng;
  int quality = 90;
  bool qualityGiven = false;
  bool lossless = false;
  int compression = -1;
  bool strip = false;
  ChromaSampling sampling = ChromaSampling::kInput;  // --sampling
  bool quiet = false;
  std::uint64_t maxPixels = std::uint64_t{1} << 28;
  std::uint64_t maxMemory = kDefaultMaxMemoryMib << 20;  // bytes, for the whole run
  unsigned threads = 0;  // 0: one per core
};

// The rows of the file options, for a command's option table.
std::vector<OptionRow> FileOptionRows(FileOptions *options);

// What the help says about files, formats and metadata.
extern const char kPhotoFilesHelp[];

// Makes the set-up of one file; `threads` is what the adjustment of one
// file may use (1 when files run in parallel).
using SetupMaker = std::function<BandSetup(unsigned threads)>;

// Told an image's height before its first row, then each band's rows.
struct RowProgress {
  std::function<void(std::uint64_t height)> started;
  std::function<void(std::uint64_t rows)> advanced;
};

// Adjusts input into output through setup, in the format that output's
// name, options.format or the input gives; the PNG encoder uses `threads`.
// memory is the run's budget (options.maxMemory), shared by its files.
bool ProcessFile(const std::string &input, const std::string &output, const FileOptions &options,
                 unsigned threads, const BandSetup &setup, const RowProgress &progress,
                 MemoryBudget *memory, std::string *error);

// FILE... with -o DIR or --in-place, in parallel; the exit status.
int RunOnManyFiles(const std::string &command, const std::vector<std::string> &files,
                   const FileOptions &options, const SetupMaker &makeSetup);

// Runs the command on its positional words: IN OUT, or FILE... with -o DIR
// or --in-place. Returns the exit status.
int RunOnFiles(const std::string &command, const std::vector<std::string> &files,
               const FileOptions &options, const SetupMaker &makeSetup);

}  // namespace corvel::tool

#endif
