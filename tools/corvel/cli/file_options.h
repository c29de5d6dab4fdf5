// The file options of tone and hue: where the files go and how they are
// read and written, as a value, its option rows and their help.
#ifndef CORVEL_TOOL_FILE_OPTIONS_H
#define CORVEL_TOOL_FILE_OPTIONS_H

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

}  // namespace corvel::tool

#endif
