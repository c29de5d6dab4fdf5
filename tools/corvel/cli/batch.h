// Many files through one command: the jobs on worker threads, and where
// their outputs go.
#ifndef CORVEL_TOOL_BATCH_H
#define CORVEL_TOOL_BATCH_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "progress.h"

namespace corvel::tool {

struct BatchJob {
  std::string input;
  std::string output;
};

struct BatchOutcome {
  std::size_t succeeded = 0;
  std::size_t failed = 0;
};

// Runs work(job, &error) for every job on `threads` worker threads (at least
// one, at most jobs.size(), the calling thread among them), in any order,
// each job exactly once. A job fails when work returns false or throws; for
// each failure, as it happens, one line "corvel: <error>" goes to stderr
// (work's error names the file; an empty one, or an exception, gives a
// message that names the input). With a progress line (progress not null),
// that line is cleared for the message and drawn again, and it advances by
// one file per finished job. Returns the counts.
BatchOutcome RunBatch(const std::vector<BatchJob> &jobs, unsigned threads, Progress *progress,
                      const std::function<bool(const BatchJob &, std::string *error)> &work);

// The output path for input in directory: its base name, with newExtension
// ("jpg" or ".jpg"), if not empty, in place of the input's extension or
// added where it has none. The extension is what follows the base name's
// last dot, unless that dot begins the name (".profile" has none). An empty
// directory gives the base name alone.
std::string OutputPathInDirectory(const std::string &input, const std::string &directory,
                                  const std::string &newExtension);

}  // namespace corvel::tool

#endif
