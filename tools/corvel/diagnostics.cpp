// Error reports of the corvel tool.
#include "diagnostics.h"

#include <cstdio>

namespace corvel::tool {

// Prints the tool's error reports on stderr; FailUsage adds where to find help, then goes through
// Fail, which hands the status back.
int Fail(int status, const std::string &message) {
  std::fprintf(stderr, "corvel: %s\n", message.c_str());
  return status;
}

int FailUsage(const std::string &command, const std::string &message) {
  const std::string help = command.empty() ? "corvel --help" : "corvel " + command + " --help";
  return Fail(kExitUsage, message + " (see '" + help + "')");
}

}  // namespace corvel::tool
