// Error reports of the corvel tool.
#include "diagnostics.h"

#include <cstdio>

namespace corvel::tool {

// Builds and prints the tool's messages. Quote and Count return text to place in a message, while
// Fail and FailUsage print to stderr and return the status, so a caller can report and return in
// one statement.
std::string Count(std::uint64_t count, const char *one, const char *many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Quote(const std::string &text) {
  static const char kHex[] = "0123456789abcdef";
  std::string quoted = "'";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the test for below
    // 0x20 and be escaped.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (c == '\\' || c == '\'') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      // Two hex digits, high half first: byte 0x1B becomes \x1b.
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 15];
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

int Fail(int status, const std::string &message) {
  std::fprintf(stderr, "corvel: %s\n", message.c_str());
  return status;
}

int FailUsage(const std::string &command, const std::string &message) {
  const std::string help = command.empty() ? "corvel --help" : "corvel " + command + " --help";
  return Fail(kExitUsage, message + " (see '" + help + "')");
}

void Warn(const std::string &message) {
  std::fprintf(stderr, "corvel: warning: %s\n", message.c_str());
}

}  // namespace corvel::tool
