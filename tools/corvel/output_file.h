// Output files that appear whole or not at all.
#ifndef CORVEL_TOOL_OUTPUT_FILE_H
#define CORVEL_TOOL_OUTPUT_FILE_H

#include <cstdio>
#include <string>

namespace corvel::tool {

// A file written under a temporary name in its target directory and renamed
// into place by Commit, so that a failure never leaves a partial file and an
// input may be overwritten by its own output. Without Commit the temporary
// file is removed.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Creates the temporary file for path; false with a message in *error.
  bool Open(const std::string &path, std::string *error);
  std::FILE *Stream() const { return stream_; }
  // Closes the file and renames it to the path given to Open.
  bool Commit(std::string *error);

 private:
  void Discard();

  std::string path_;
  std::string temporaryPath_;
  std::FILE *stream_ = nullptr;
};

}  // namespace corvel::tool

#endif
