// The files of tone and hue: IN OUT, or FILE... into a directory or in
// place, in any format the tool reads and writes.
#ifndef CORVEL_TOOL_PHOTO_FILES_H
#define CORVEL_TOOL_PHOTO_FILES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jobs/file_job.h"
#include "option_table.h"

namespace corvel::tool {

// The file job's options and the command line's own: where the files go.
struct FileOptions : FileJobOptions {
  std::string directory;  // -o DIR
  bool inPlace = false;
  bool quiet = false;
};

// The rows of the file options, for a command's option table.
std::vector<OptionRow> FileOptionRows(FileOptions *options);

// What the help says about files, formats and metadata.
extern const char kPhotoFilesHelp[];

// Makes the set-up of one file; `threads` is what the adjustment of one
// file may use (1 when files run in parallel).
using SetupMaker = std::function<BandSetup(unsigned threads)>;

// FILE... with -o DIR or --in-place, in parallel; the exit status.
int RunOnManyFiles(const std::string &command, const std::vector<std::string> &files,
                   const FileOptions &options, const SetupMaker &makeSetup);

// Runs the command on its positional words: IN OUT, or FILE... with -o DIR
// or --in-place. Returns the exit status.
int RunOnFiles(const std::string &command, const std::vector<std::string> &files,
               const FileOptions &options, const SetupMaker &makeSetup);

}  // namespace corvel::tool

#endif
