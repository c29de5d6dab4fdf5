// Exit statuses, warnings and the one-line error report of the corvel tool.
#ifndef CORVEL_TOOL_DIAGNOSTICS_H
#define CORVEL_TOOL_DIAGNOSTICS_H

#include <cstdint>
#include <string>

namespace corvel::tool {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // the work could not be done: input, output, processing
constexpr int kExitUsage = 2;    // the command line is wrong

// Text (a path, an option's value) in single quotes, with control
// characters, backslashes and quotes escaped, so that a message stays on
// one line and reads the same in every message.
std::string Quote(const std::string &text);

// "1 file", "2 files": a count with its noun in the number it takes.
std::string Count(std::uint64_t count, const char *one, const char *many);

// Prints "corvel: MESSAGE" as one line on stderr and returns status.
int Fail(int status, const std::string &message);

// A usage error, with a pointer to the help of the command.
int FailUsage(const std::string &command, const std::string &message);

// Prints "corvel: warning: MESSAGE" as one line on stderr.
void Warn(const std::string &message);

}  // namespace corvel::tool

#endif
