// Output files that appear whole or not at all.
#ifndef CORVEL_TOOL_OUTPUT_FILE_H
#define CORVEL_TOOL_OUTPUT_FILE_H

#include <cstdio>
#include <string>

namespace corvel::tool {

// Where an output goes. A regular file, or one that does not exist yet, is
// written under a temporary name beside it and renamed into place by Commit,
// so that a failure or an interrupt (SIGINT, SIGTERM, SIGHUP) never leaves a
// partial file and an input may be overwritten by its own output (it is
// named .NAME.corvel-XXXXXX after the output NAME); the new
// file keeps the old one's permission bits and, where the process may set
// them, its owner and group. A symbolic link is followed to the file it
// names. A character device, FIFO or socket is written directly, and "-" is
// standard output. Without Commit the temporary file is removed.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Opens the output for path; false with a message in *error.
  bool Open(const std::string &path, std::string *error);
  std::FILE *Stream() const { return stream_; }
  // Finishes the output: flushes it and renames the temporary file.
  bool Commit(std::string *error);

 private:
  void Discard();
  void ReleaseSlot();  // with the interrupts blocked

  std::string path_;        // as given, for messages
  std::string target_;      // the file renamed onto, after following links
  bool temporary_ = false;  // written through a temporary file
  int slot_ = -1;           // its slot in the interrupt handler's list
  std::FILE *stream_ = nullptr;
};

// From now on SIGINT, SIGTERM and SIGHUP remove the temporary files of the
// outputs being written, call afterCleanup (async-signal-safe; may be null)
// and end the process by the signal; an ignored signal stays ignored. The
// tool sets this up first thing. A program with its own handling of signals
// (Python) leaves it out: an output never committed is removed when its
// OutputFile is destroyed.
void RemoveTemporariesOnInterrupt(void (*afterCleanup)());

// The help paragraph on IN and OUT of tone and hue.
extern const char kFilesHelp[];

// True when standard output is a terminal, which takes no image.
bool StandardOutputIsTerminal();

}  // namespace corvel::tool

#endif
