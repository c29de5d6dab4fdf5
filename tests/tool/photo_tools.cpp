// Sample photos made by other programs, and what those programs decode.
#include "photo_tools.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tool_runner.h"

namespace corvel::testing {

namespace {

// Debian's Python, which python3-pil serves (another python3 on PATH may lack it).
const char kPython[] = "/usr/bin/python3";

}  // namespace

// Inside single quotes the shell takes every character as it is except the quote itself, which has
// to close the string, appear escaped and open it again: it's becomes 'it'\''s'. Empty text gives
// '', still one word.
std::string ShellQuote(const std::string &text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The command's exit status, or -1 when it could not be run or was ended by a signal.
int Shell(const std::string &command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveSampleMakers() {
  // Probed on the first call and remembered, so later calls start no processes.
  static const bool have = access(kPython, X_OK) == 0 &&
                           Shell(std::string(kPython) + " -c 'import PIL' >/dev/null 2>&1") == 0 &&
                           Shell("convert -version >/dev/null 2>&1") == 0;
  return have;
}

std::string RunSampleScript(const std::vector<std::string> &words, bool *ok) {
  std::string command = std::string(kPython) + " " + ShellQuote(CORVEL_PHOTO_SAMPLES_SCRIPT);
  for (const std::string &word : words) command += " " + ShellQuote(word);
  std::FILE *pipe = popen(command.c_str(), "r");
  std::string out;
  if (pipe == nullptr) {
    *ok = false;
    return out;
  }
  char buffer[4096];
  // Reading to the end before pclose lets the script finish writing; closing early could end it
  // with SIGPIPE.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // Whatever was printed is returned even after a failure, so callers must look at *ok.
  return out;
}

std::vector<std::uint8_t> DecodeWithImageMagick(const std::string &path, const std::string &map,
                                                int depth) {
  // The raw file lies beside the input, such as out.png.rgb8, so that directory must be writable.
  // MSB order puts the high byte of a 16-bit sample first.
  const std::string raw = path + "." + map + std::to_string(depth);
  const std::string command = "convert " + ShellQuote(path) + " -depth " + std::to_string(depth) +
                              " -endian MSB " + map + ":" + ShellQuote(raw);
  if (Shell(command) != 0) return {};
  const std::string bytes = ReadFile(raw);
  std::remove(raw.c_str());
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace corvel::testing
