// Running the built corvel tool from the tests, in a scratch directory.
#ifndef CORVEL_TESTS_TOOL_TOOL_RUNNER_H
#define CORVEL_TESTS_TOOL_TOOL_RUNNER_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace corvel::testing {

struct ToolResult {
  int status;          // the exit status, or 128 + the signal that ended the tool
  std::string out;     // standard output
  std::string err;     // standard error
  long maxRssKib = 0;  // with RunOptions::measureMemory: the tool's peak resident memory
};

// Whether the tests were built with a sanitizer, whose shadow memory and
// quarantine make the tool's peak memory a figure of the sanitizer's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kBuiltWithSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kBuiltWithSanitizer = true;
#else
constexpr bool kBuiltWithSanitizer = false;
#endif
#else
constexpr bool kBuiltWithSanitizer = false;
#endif

// How the tool's process is set up.
struct RunOptions {
  std::string stdinPath = "/dev/null";
  std::string stdoutPath;                // empty: captured into ToolResult::out
  unsigned long fileSizeLimit = 0;       // RLIMIT_FSIZE in bytes with SIGXFSZ ignored; 0: none
  std::vector<std::string> environment;  // NAME=value entries added to the test's own
  // Run through GNU time (/usr/bin/time), so that the peak memory is the
  // tool's alone, not the forked test's (which a child's account includes).
  bool measureMemory = false;
};

// Runs the tool with these arguments and waits for it.
ToolResult RunTool(const std::vector<std::string> &arguments, const RunOptions &options = {});
// The same with its peak memory measured (RunOptions::measureMemory).
ToolResult RunToolMeasured(const std::vector<std::string> &arguments, RunOptions options = {});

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
  std::string rssPath_;  // GNU time's report, when memory is measured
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
