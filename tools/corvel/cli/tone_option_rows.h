// The tone options of the command line, as rows of a command's option table.
#ifndef CORVEL_TOOL_TONE_OPTION_ROWS_H
#define CORVEL_TOOL_TONE_OPTION_ROWS_H

#include <vector>

#include "jobs/tone_options.h"
#include "option_table.h"

namespace corvel::tool {

// A heading and one row per tone option, each filling *options, which must
// outlive the rows.
std::vector<OptionRow> ToneOptionRows(ToneOptions *options);

}  // namespace corvel::tool

#endif
