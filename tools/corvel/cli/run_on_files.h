// The files of tone and hue: IN OUT, or FILE... into a directory or in
// place, one file job (ProcessFile) each, in any format the tool reads and
// writes.
#ifndef CORVEL_TOOL_RUN_ON_FILES_H
#define CORVEL_TOOL_RUN_ON_FILES_H

#include <functional>
#include <string>
#include <vector>

#include "file_options.h"
#include "jobs/file_job.h"

namespace corvel::tool {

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
