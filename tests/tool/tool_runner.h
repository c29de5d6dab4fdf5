// Running the built corvel tool from the tests, in a scratch directory.
#ifndef CORVEL_TESTS_TOOL_TOOL_RUNNER_H
#define CORVEL_TESTS_TOOL_TOOL_RUNNER_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace corvel::testing {

struct ToolResult {
  int status;       // the exit status, or 128 + the signal that ended the tool
  std::string out;  // standard output
  std::string err;  // standard error
};

// How the tool's process is set up.
struct RunOptions {
  std::string stdinPath = "/dev/null";
  std::string stdoutPath;             // empty: captured into ToolResult::out
  unsigned long fileSizeLimit = 0;    // RLIMIT_FSIZE in bytes with SIGXFSZ ignored; 0: none
  // A program and its arguments that run the tool (as /usr/bin/time does);
  // empty: the tool is run directly.
  std::vector<std::string> runner;
};

// Runs the tool with these arguments and waits for it.
ToolResult RunTool(const std::vector<std::string> &arguments, const RunOptions &options = {});

// A tool started without waiting for it: Finish waits and collects.
class RunningTool {
 public:
  RunningTool(const std::vector<std::string> &arguments, const RunOptions &options = {});
  ~RunningTool();
  RunningTool(const RunningTool &) = delete;
  RunningTool &operator=(const RunningTool &) = delete;

  pid_t Pid() const { return pid_; }
  ToolResult Finish();

 private:
  std::string capture_;  // directory of the captured stdout and stderr
  std::string outPath_;
  std::string errPath_;
  pid_t pid_ = -1;
};

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory &) = delete;
  ScratchDirectory &operator=(const ScratchDirectory &) = delete;

  std::string Path(const std::string &name) const { return path_ + "/" + name; }
  // The names in the directory, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &content);

}  // namespace corvel::testing

#endif
