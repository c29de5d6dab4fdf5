// Running the built corvel tool from the tests, in a scratch directory.
#include "tool_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// POSIX leaves this declaration to the program. StartChild passes it to execve so that the tool
// inherits the test's environment.
extern char **environ;

namespace corvel::testing {

namespace {

std::string MakeTemporaryDirectory() {
  const std::string pattern =
      (std::filesystem::temp_directory_path() / "corvel-tool-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer that
  // ends in a null character.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
  return name.data();
}

// Only async-signal-safe calls between fork and exec: the test may have threads.
[[noreturn]] void StartChild(char **argv, const char *in, const char *out, const char *err,
                             unsigned long fileSizeLimit) {
  const int flags = O_WRONLY | O_CREAT | O_TRUNC;
  const int inFd = open(in, O_RDONLY);
  const int outFd = open(out, flags, 0600);
  const int errFd = open(err, flags, 0600);
  if (inFd < 0 || outFd < 0 || errFd < 0 || dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 ||
      dup2(errFd, 2) < 0) {
    _exit(127);
  }
  // Zero means no limit. Ignoring SIGXFSZ, which stays ignored across execve, makes a write beyond
  // the limit fail with EFBIG instead of killing the tool.
  if (fileSizeLimit != 0) {
    const rlimit limit = {fileSizeLimit, fileSizeLimit};
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || sigaction(SIGXFSZ, &ignore, nullptr) != 0) {
      _exit(127);
    }
  }
  execve(argv[0], argv, environ);
  _exit(127);
}

}  // namespace

RunningTool::RunningTool(const std::vector<std::string> &arguments, const RunOptions &options)
    : capture_(MakeTemporaryDirectory()),
      outPath_(options.stdoutPath.empty() ? capture_ + "/stdout" : options.stdoutPath),
      errPath_(capture_ + "/stderr") {
  // Words of a runner come before the tool, so the first of them becomes the program. execve does
  // not search PATH, so that word must be a path. The whole argv is built before fork because the
  // child may not allocate memory.
  std::vector<std::string> words = options.runner;
  words.push_back(CORVEL_TOOL_PATH);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    StartChild(argv.data(), options.stdinPath.c_str(), outPath_.c_str(), errPath_.c_str(),
               options.fileSizeLimit);
  }
  if (pid_ < 0) throw std::runtime_error("cannot start " + words[0]);
  // Output sent to the caller's own path is not collected: the empty path makes Finish return an
  // empty out. The child has its own copy of the path from fork.
  if (!options.stdoutPath.empty()) outPath_.clear();
}

RunningTool::~RunningTool() {
  // A child that was never waited for is killed and reaped before its capture directory goes. The
  // test also keeps kill from being called with -1, which would signal every process it may reach.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Finish();
  }
  std::error_code ignored;
  std::filesystem::remove_all(capture_, ignored);
}

// Call this once only, as it resets pid_ so that the destructor leaves the child alone. Death by a
// signal becomes 128 plus its number, so SIGKILL gives 137.
ToolResult RunningTool::Finish() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  ToolResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = outPath_.empty() ? "" : ReadFile(outPath_);
  result.err = ReadFile(errPath_);
  return result;
}

ToolResult RunTool(const std::vector<std::string> &arguments, const RunOptions &options) {
  RunningTool tool(arguments, options);
  return tool.Finish();
}

ScratchDirectory::ScratchDirectory() : path_(MakeTemporaryDirectory()) {}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::Entries() const {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, so sorting lets tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void WriteFile(const std::string &path, const std::string &content) {
  std::ofstream file(path, std::ios::binary);
  file << content;
}

}  // namespace corvel::testing
