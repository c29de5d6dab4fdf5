// Running the built corvel tool from the tests, in a scratch directory.
#ifndef CORVEL_TESTS_TOOL_TOOL_RUNNER_H
#define CORVEL_TESTS_TOOL_TOOL_RUNNER_H

#include <string>
#include <vector>

namespace corvel::testing {

struct ToolResult {
  int status;       // the exit status, or 128 + the signal that ended the tool
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the tool with these arguments and waits for it.
ToolResult RunTool(const std::vector<std::string> &arguments);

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
