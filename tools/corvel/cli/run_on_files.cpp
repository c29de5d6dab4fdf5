// The files of tone and hue: IN OUT, or FILE... into a directory or in
// place, one file job each.
#include "run_on_files.h"

#include "arguments.h"
#include "formats/diagnostics.h"
#include "formats/output_file.h"
#include "progress.h"

namespace corvel::tool {

// Chooses between converting one IN to one OUT and handing a list of files to RunOnManyFiles,
// which is used when a directory or in-place is set. The single case settles the output's name and
// format first, so a bad command line is a usage error before ProcessFile starts. ProcessFile then
// reports its rows to a progress line through two callbacks.
int RunOnFiles(const std::string &command, const std::vector<std::string> &files,
               const FileOptions &options, const SetupMaker &makeSetup) {
  const unsigned threads = JobThreads(options);
  const bool many = !options.directory.empty() || options.inPlace;
  if (!options.directory.empty() && options.inPlace) {
    return FailUsage(command, "-o and --in-place exclude each other");
  }
  if (!many) {
    if (files.size() != 2) {
      return FailUsage(command, "needs IN and OUT, or FILE... with -o DIR or --in-place");
    }
    if (files[1] == "-" && StandardOutputIsTerminal()) {
      return FailUsage(command, "standard output is a terminal: redirect it or name an OUT file");
    }
    ImageFormat format = ImageFormat::kPng;
    bool fromInput = false;
    std::string error;
    if (!OutputFormat(files[1], options, &format, &fromInput, &error)) {
      return FailUsage(command, error);
    }
    MemoryBudget memory(options.maxMemory);
    Progress progress(Progress::ShouldShow(options.quiet));
    const std::string label = files[0] == "-" ? "standard input" : files[0];
    // The total is known only when ProcessFile reports the height, so the line starts from the
    // first callback. Both capture locals by reference and must not be kept beyond this call.
    const RowProgress rows{[&](std::uint64_t height) { progress.Start(label, height, "rows"); },
                           [&](std::uint64_t count) { progress.Advance(count); }};
    // A single file gets the whole thread count, both for the job and for its set-up, unlike the
    // batch, where each file has one.
    const bool done = ProcessFile(files[0], files[1], options, threads, makeSetup(threads), rows,
                                  &memory, &error);
    progress.Finish();
    if (!done) return Fail(kExitFailure, error);
    return kExitSuccess;
  }

  return RunOnManyFiles(command, files, options, makeSetup);
}

}  // namespace corvel::tool
