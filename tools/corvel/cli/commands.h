// The subcommands of the corvel tool; each returns the exit status.
#ifndef CORVEL_TOOL_COMMANDS_H
#define CORVEL_TOOL_COMMANDS_H

#include <string>
#include <vector>

namespace corvel::tool {

// Each takes the words after its name.
int RunTone(const std::vector<std::string> &words);
int RunHue(const std::vector<std::string> &words);
int RunTable(const std::vector<std::string> &words);
int RunDemo(const std::vector<std::string> &words);

}  // namespace corvel::tool

#endif
