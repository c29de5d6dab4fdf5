// Many files through one command: the jobs on worker threads, and where
// their outputs go.
#include "batch.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <new>

#include "formats/diagnostics.h"
#include "formats/threads.h"

namespace corvel::tool {

namespace {

// The outcome of one job, with a message that names the file on a failure.
bool RunJob(const BatchJob &job,
            const std::function<bool(const BatchJob &, std::string *error)> &work,
            std::string *error) {
  // One file that cannot be done must not end the others.
  try {
    if (work(job, error)) return true;
    if (error->empty()) *error = Quote(job.input) + ": failed";
  } catch (const std::bad_alloc &) {
    *error = Quote(job.input) + ": not enough memory";
  } catch (const std::exception &exception) {
    *error = Quote(job.input) + ": " + exception.what();
  }
  return false;
}

}  // namespace

BatchOutcome RunBatch(const std::vector<BatchJob> &jobs, unsigned threads, Progress *progress,
                      const std::function<bool(const BatchJob &, std::string *error)> &work) {
  if (jobs.empty()) return {};
  std::atomic<std::size_t> failed{0};
  std::mutex printLock;  // one failure line at a time when there is no progress line
  const auto report = [&](const std::string &error) {
    const auto print = [&] { Fail(kExitFailure, error); };
    if (progress != nullptr) {
      progress->WhileCleared(print);
    } else {
      const std::lock_guard<std::mutex> lock(printLock);
      print();
    }
  };
  // Workers take the next job from a shared counter, so that a slow file
  // holds up only its own worker.
  RunOnWorkers(jobs.size(), threads, [&](std::size_t i) {
    std::string error;
    if (!RunJob(jobs[i], work, &error)) {
      ++failed;
      report(error);
    }
    if (progress != nullptr) progress->Advance(1);
  });
  BatchOutcome outcome;
  outcome.failed = failed;
  outcome.succeeded = jobs.size() - outcome.failed;
  return outcome;
}

std::string OutputPathInDirectory(const std::string &input, const std::string &directory,
                                  const std::string &newExtension) {
  const std::size_t slash = input.rfind('/');
  std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
  if (!newExtension.empty()) {
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.resize(dot);
    name += newExtension[0] == '.' ? newExtension : "." + newExtension;
  }
  if (directory.empty()) return name;
  // "out/" and "out//" are "out", but "/" stays the root.
  const std::size_t last = directory.find_last_not_of('/');
  const std::string base = last == std::string::npos ? "" : directory.substr(0, last + 1);
  return base + "/" + name;
}

}  // namespace corvel::tool
