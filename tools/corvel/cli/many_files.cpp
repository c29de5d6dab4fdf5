// tone and hue on many files: into a directory or in place, in parallel.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "batch.h"
#include "formats/diagnostics.h"
#include "progress.h"
#include "run_on_files.h"

namespace corvel::tool {

namespace {

// Turns a list of input files into input and output pairs, checks them all, then runs them as one
// batch. Usage errors return before the directory is made or a file is processed. The jobs share
// one band set-up, one memory budget and one progress line, which live in RunOnManyFiles until
// RunBatch has returned its outcome. That outcome decides the exit status and the summary.
bool IsDirectory(const std::string &path) {
  struct stat st = {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int RunOnManyFiles(const std::string &command, const std::vector<std::string> &files,
                   const FileOptions &options, const SetupMaker &makeSetup) {
  const unsigned threads = JobThreads(options);
  if (files.empty()) return FailUsage(command, "needs at least one FILE");
  if (options.inPlace && options.formatGiven) {
    return FailUsage(command, "--in-place keeps each file's format: leave out --format");
  }
  std::vector<BatchJob> jobs;
  std::set<std::string> outputs;
  const std::string extension = options.formatGiven ? FormatExtension(options.format) : "";
  for (const std::string &file : files) {
    if (file == "-") return FailUsage(command, "standard input cannot be one of many files");
    const std::string output =
        options.inPlace ? file : OutputPathInDirectory(file, options.directory, extension);
    // In place the output is the input path, so naming a file twice is caught here as well.
    // Without this check two parallel jobs could write the same path.
    if (!outputs.insert(output).second) {
      return FailUsage(command, "two files would be written to " + Quote(output));
    }
    jobs.push_back({file, output});
  }
  // mkdir makes only the last part of the path: a missing parent ends the command here, before any
  // job runs.
  if (!options.directory.empty() && !IsDirectory(options.directory) &&
      mkdir(options.directory.c_str(), 0777) != 0) {
    return Fail(kExitFailure, "cannot make the directory " + Quote(options.directory) + ": " +
                                  std::strerror(errno));
  }
  // Files run in parallel, each on one thread.
  const BandSetup setup = makeSetup(1);
  MemoryBudget memory(options.maxMemory);
  Progress progress(Progress::ShouldShow(options.quiet));
  progress.Start(command, jobs.size(), "files");
  const BatchOutcome outcome =
      RunBatch(jobs, threads, &progress, [&](const BatchJob &job, std::string *error) {
        // The empty RowProgress leaves the shared line alone, since that line counts files and not
        // rows.
        return ProcessFile(job.input, job.output, options, 1, setup, RowProgress{}, &memory, error);
      });
  progress.Finish();
  // One failure is enough for kExitFailure. With 2 of 5 files failed, the summary goes on with
  // "the other 3 were written"; when all fail, that part is left out.
  if (outcome.failed == 0) return kExitSuccess;
  std::string summary =
      std::to_string(outcome.failed) + " of " + Count(jobs.size(), "file", "files") + " failed";
  if (outcome.succeeded != 0) {
    summary += "; the other " + std::to_string(outcome.succeeded) +
               (outcome.succeeded == 1 ? " was written" : " were written");
  }
  return Fail(kExitFailure, summary);
}

}  // namespace corvel::tool
