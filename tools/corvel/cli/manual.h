// The tool's manual page and bash completion, made from the option tables
// that read each command's line and print its help.
#ifndef CORVEL_TOOL_MANUAL_H
#define CORVEL_TOOL_MANUAL_H

#include <string>
#include <vector>

#include "option_table.h"

namespace corvel::tool {

// corvel.1 in man(7) markup: the tool's help as its description, then one
// section per command with its usage, its rows and its notes.
std::string ManPage(const std::string &toolHelp, const std::vector<CommandOptions> &commands,
                    const std::string &version);

// A bash completion script for corvel: the commands, each command's
// options, and the values of options with fixed choices ("8|16"); file
// names elsewhere.
std::string BashCompletion(const std::vector<CommandOptions> &commands);

// The choices of a value written as "a|b|c" in lower case, or none.
std::vector<std::string> ValueChoices(const std::string &value);

}  // namespace corvel::tool

#endif
