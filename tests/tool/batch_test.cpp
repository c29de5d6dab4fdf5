// The batch runner: every job once, on no more threads than asked for,
// failures counted and reported one line each while the others go on; and
// where outputs go in a directory.
#include "cli/batch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvel::testing {
namespace {

using tool::BatchJob;
using tool::BatchOutcome;
using tool::Progress;
using tool::RunBatch;

// Standard error (the descriptor, so stdio and all threads) into a file
// while it lives.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()) {
    // Text still buffered belongs to the old stderr; without this flush it would turn up in the
    // captured file.
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    // Once dup2 succeeds, descriptor 2 means the temporary file, while saved_ keeps the real
    // stderr open so that Finish can put it back.
    if (file_ == nullptr || saved_ < 0 || dup2(fileno(file_), STDERR_FILENO) < 0) {
      ADD_FAILURE() << "cannot capture stderr";
    }
  }
  ~StderrCapture() { Finish(); }
  StderrCapture(const StderrCapture &) = delete;
  StderrCapture &operator=(const StderrCapture &) = delete;

  // Puts stderr back and returns what was written to it.
  std::string Finish() {
    // Finish runs twice when a test calls it and the destructor follows. The -1 here and the null
    // file_ below turn the second run into a plain return of text_.
    if (saved_ >= 0) {
      // The flush comes before the switch back, so that buffered text still reaches the file and
      // not the real stderr.
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
    if (file_ == nullptr) return text_;
    // Descriptor 2 shared its file position with file_, so the position stands after the last
    // write and reading must go back to the start.
    std::rewind(file_);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
      text_.append(buffer, n);
    }
    std::fclose(file_);
    file_ = nullptr;
    return text_;
  }

 private:
  std::FILE *file_;
  int saved_ = -1;
  std::string text_;
};

std::vector<BatchJob> MakeJobs(std::size_t count) {
  std::vector<BatchJob> jobs;
  for (std::size_t i = 0; i < count; ++i) {
    jobs.push_back({"in" + std::to_string(i) + ".png", "out/in" + std::to_string(i) + ".png"});
  }
  return jobs;
}

// Several threads report in any order, so the lines are compared sorted. A missing newline after
// the last line does not show here; callers check for it separately.
std::vector<std::string> SortedLines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// How many jobs ran at once, and on how many threads.
class Concurrency {
 public:
  void Enter() {
    const std::lock_guard<std::mutex> lock(mutex_);
    threads_.insert(std::this_thread::get_id());
    // The count goes up and is compared under one lock, so two jobs entering together cannot both
    // miss the new peak.
    maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
  }
  void Leave() {
    const std::lock_guard<std::mutex> lock(mutex_);
    --inFlight_;
  }
  // The two getters take no lock; the tests call them after RunBatch has returned, when no job is
  // entering or leaving.
  std::size_t MaxInFlight() const { return maxInFlight_; }
  std::size_t Threads() const { return threads_.size(); }

 private:
  std::mutex mutex_;
  std::set<std::thread::id> threads_;
  std::size_t inFlight_ = 0;
  std::size_t maxInFlight_ = 0;
};

TEST(RunBatch, RunsEveryJobOnceOnAtMostTheThreadsAskedFor) {
  for (const unsigned threads : {0u, 1u, 2u, 7u, 64u}) {
    for (const std::size_t count : {0u, 1u, 5u, 40u}) {
      const std::vector<BatchJob> jobs = MakeJobs(count);
      std::vector<std::atomic<int>> runs(count);
      Concurrency concurrency;
      const BatchOutcome outcome =
          RunBatch(jobs, threads, nullptr, [&](const BatchJob &job, std::string *) {
            concurrency.Enter();
            // The index comes from the job's address, which works only because the runner hands
            // out references into jobs itself. A copied job would give a meaningless index.
            ++runs[static_cast<std::size_t>(&job - jobs.data())];
            // The pause makes jobs overlap, so a runner that started too many threads would show
            // it in the counts.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            concurrency.Leave();
            return true;
          });
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " jobs");
      EXPECT_EQ(outcome.succeeded, count);
      EXPECT_EQ(outcome.failed, 0u);
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << "job " << i;
      // Zero threads count as one, and more threads than jobs are of no use: 0 threads with 5 jobs
      // allow 1, 64 with 5 allow 5. With no jobs the bound is 0, so the work must not be called at
      // all.
      const std::size_t allowed = std::min<std::size_t>(std::max(threads, 1u), count);
      EXPECT_LE(concurrency.MaxInFlight(), allowed);
      EXPECT_LE(concurrency.Threads(), allowed);
    }
  }
}

TEST(RunBatch, JobsRunAtTheSameTime) {
  // Each job waits until four have been running together: only four
  // workers at once get past it.
  constexpr unsigned kThreads = 4;
  const std::vector<BatchJob> jobs = MakeJobs(12);
  std::mutex mutex;
  std::condition_variable allThere;
  unsigned running = 0;
  bool reached = false;
  Concurrency concurrency;
  const BatchOutcome outcome =
      RunBatch(jobs, kThreads, nullptr, [&](const BatchJob &, std::string *) {
        concurrency.Enter();
        std::unique_lock<std::mutex> lock(mutex);
        if (++running == kThreads) reached = true;
        allThere.notify_all();
        // The first three jobs sleep here until the fourth sets reached, which then stays true, so
        // the later eight pass at once. With fewer than four workers the wait runs out after 60
        // seconds and the job fails, where an unlimited wait would hang the test.
        const bool met = allThere.wait_for(lock, std::chrono::seconds(60), [&] { return reached; });
        --running;
        lock.unlock();
        concurrency.Leave();
        return met;
      });
  EXPECT_EQ(outcome.succeeded, jobs.size());
  // Enter comes before the wait and Leave after it, so all four jobs that met are counted as in
  // flight together.
  EXPECT_EQ(concurrency.MaxInFlight(), kThreads);
  EXPECT_EQ(concurrency.Threads(), kThreads);
}

TEST(RunBatch, CountsAndReportsEachFailureAndGoesOn) {
  std::vector<BatchJob> jobs = MakeJobs(12);
  jobs[2].input = "odd\nname.png";  // quoted and escaped like every path in a message
  // The list is in the byte order that SortedLines yields: the apostrophe sorts before "cannot",
  // and 'in10.png' before 'in6.png' because '1' is less than '6'.
  const std::vector<std::string> expected = {
      "corvel: 'in10.png': not enough memory",  "corvel: 'in6.png': no such luck",
      "corvel: 'odd\\nname.png': failed",       "corvel: cannot read 'in1.png': damaged",
      "corvel: cannot read 'in5.png': damaged", "corvel: cannot read 'in9.png': damaged",
  };
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::vector<std::atomic<int>> runs(jobs.size());
    StderrCapture capture;
    const BatchOutcome outcome =
        RunBatch(jobs, threads, nullptr, [&](const BatchJob &job, std::string *error) -> bool {
          const std::size_t i = static_cast<std::size_t>(&job - jobs.data());
          ++runs[i];
          // This picks jobs 1, 5 and 9; with 2, 6 and 10 below, six of the twelve fail, each group
          // in a different way.
          if (i % 4 == 1) {
            *error = "cannot read '" + job.input + "': damaged";
            return false;
          }
          if (i == 2) return false;  // no message: the runner names the file
          // An exception must not end the worker or the batch: its text becomes the message after
          // the file's name, and bad_alloc below is reported as "not enough memory".
          if (i == 6) throw std::runtime_error("no such luck");
          if (i == 10) throw std::bad_alloc();
          return true;
        });
    const std::string err = capture.Finish();
    EXPECT_EQ(outcome.succeeded, 6u);
    EXPECT_EQ(outcome.failed, 6u);
    for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(runs[i], 1) << "job " << i;
    EXPECT_EQ(SortedLines(err), expected) << err;
    // SortedLines gives the same lines with or without a final newline, so the end of the last
    // report is checked here.
    EXPECT_EQ(err.back(), '\n');
  }
}

TEST(RunBatch, FailureLinesClearAndRedrawTheProgressLine) {
  // The capture outlives the inner block, so Progress is destroyed before the text is read and
  // anything written on the way is included.
  StderrCapture capture;
  {
    Progress progress(
        true, stderr, [] { return 0.0; }, 80);
    progress.Start("tone", 3, "files");
    // One thread takes the jobs in order, which fixes the output exactly. The redraw after the
    // message says 1/3, not 2/3: in0.png is done, and the failing job is reported before it is
    // counted.
    const BatchOutcome outcome =
        RunBatch(MakeJobs(3), 1, &progress, [](const BatchJob &job, std::string *error) {
          if (job.input != "in1.png") return true;
          *error = "cannot read 'in1.png': damaged";
          return false;
        });
    progress.Finish();
    EXPECT_EQ(outcome.failed, 1u);
  }
  // The clock stands still, so only the failure redraws the line.
  EXPECT_EQ(capture.Finish(),
            "\rtone: 0/3 files  0%\x1b[K"
            "\r\x1b[K"
            "corvel: cannot read 'in1.png': damaged\n"
            "\rtone: 1/3 files  33%\x1b[K"
            "\r\x1b[K");
}

// Failed files count as done: the line ends at N of N, also when the last
// file fails; a single file is singular.
TEST(RunBatch, TheProgressLineReachesTheTotalWithFailures) {
  const struct {
    std::size_t jobs;
    unsigned threads;
    const char *last;  // the start of the last line drawn
  } cases[] = {{4, 1, "tone: 4/4 files  100%"},
               {9, 3, "tone: 9/9 files  100%"},
               {1, 1, "tone: 1/1 file  100%"}};
  for (const auto &c : cases) {
    StderrCapture capture;
    {
      // The workers read this clock too, so its counter is atomic.
      std::atomic<int> ticks{0};
      Progress progress(
          true, stderr, [&] { return 0.25 * ticks++; }, 80);  // each reading redraws
      progress.Start("tone", c.jobs, "files");
      const auto work = [](const BatchJob &job, std::string *error) {
        if (job.input == "in1.png" || job.input == "in2.png") return true;
        *error = "damaged";
        return false;
      };
      const BatchOutcome outcome = RunBatch(MakeJobs(c.jobs), c.threads, &progress, work);
      // Only in1.png and in2.png succeed, so 4 jobs give 2 failures and 9 give 7, and the
      // highest-numbered file is among them. A single job is in0.png, which fails.
      EXPECT_EQ(outcome.failed, c.jobs == 1 ? 1u : c.jobs - 2);
      progress.Finish();
    }
    const std::string err = capture.Finish();
    // The subtraction below needs at least four characters; on less it would wrap.
    ASSERT_GE(err.size(), 4u);
    const std::size_t end = err.size() - 4;  // Finish clears the line: "\r\x1b[K"
    ASSERT_EQ(err.substr(end), "\r\x1b[K");
    // Searching back from just before the clearing sequence finds the carriage return that began
    // the last drawn line.
    const std::size_t start = err.rfind('\r', end - 1);
    ASSERT_NE(start, std::string::npos) << err;
    // Searching back from position 0 can match only there, so this tests the prefix and lets
    // anything follow the percentage.
    EXPECT_EQ(err.substr(start + 1, end - start - 1).rfind(c.last, 0), 0u) << err;
  }
}

TEST(RunBatch, FailureLinesStayWholeBesideAProgressLineOnManyThreads) {
  constexpr std::size_t kJobs = 300;
  StderrCapture capture;
  std::size_t failed;
  {
    std::atomic<int> ticks{0};
    // Each reading 0.1 s later: the line is redrawn every other job.
    Progress progress(
        true, stderr, [&] { return 0.1 * ticks++; }, 80);
    progress.Start("hue", kJobs, "files");
    failed = RunBatch(MakeJobs(kJobs), 8, &progress, [](const BatchJob &job, std::string *error) {
               // Names of eight characters are those with two-digit numbers: "in7.png" has seven
               // and "in100.png" nine. That makes 90 failures among the 300 jobs.
               if (job.input.size() != 8) return true;  // in10.png .. in99.png fail
               *error = "cannot read '" + job.input + "': damaged";
               return false;
             }).failed;
    progress.Finish();
  }
  EXPECT_EQ(failed, 90u);
  // Between carriage returns: a whole progress line, or a cleared line with
  // whole failure lines after it.
  const std::string err = capture.Finish();
  ASSERT_EQ(err.substr(0, 1), "\r");
  std::size_t lines = 0, draws = 0;
  // The leading carriage return is dropped, as it would otherwise yield an empty first piece that
  // fails the checks below.
  std::istringstream pieces(err.substr(1));
  for (std::string piece; std::getline(pieces, piece, '\r');) {
    if (piece.rfind("hue: ", 0) == 0) {
      ++draws;
      // The first newline or escape must be the one that starts the closing three-character
      // sequence; an earlier one would mean a failure line had broken into the drawing.
      EXPECT_EQ(piece.find_first_of("\n\x1b"), piece.size() - 3) << piece;
      EXPECT_EQ(piece.substr(piece.size() - 3), "\x1b[K");
      continue;
    }
    ASSERT_EQ(piece.substr(0, 3), "\x1b[K") << piece;
    std::istringstream rest(piece.substr(3));
    for (std::string line; std::getline(rest, line);) {
      // "': damaged" has ten characters, and its first occurrence must end the line, so two
      // messages run together on one line fail here.
      EXPECT_TRUE(line.rfind("corvel: cannot read 'in", 0) == 0 &&
                  line.find("': damaged") == line.size() - 10)
          << line;
      ++lines;
    }
    // A piece of three characters is a bare clearing, as Finish leaves; a longer one holds failure
    // lines and must end with a newline before the next drawing starts.
    EXPECT_TRUE(piece.size() == 3 || piece.back() == '\n') << piece;
  }
  EXPECT_EQ(lines, 90u);
  // Each of the 90 failures redraws the line and Start draws it once before them, so there are at
  // least 91 drawings.
  EXPECT_GT(draws, 90u);
  EXPECT_EQ(err.substr(err.size() - 4), "\r\x1b[K");
}

TEST(OutputPathInDirectory, BaseNameInTheDirectoryWithTheNewExtension) {
  struct Case {
    // An empty extension keeps the input's own, a leading dot in it makes no difference, and an
    // empty directory leaves the bare file name.
    const char *input, *directory, *extension, *expected;
  };
  const Case cases[] = {
      {"photos/a.png", "out", "jpg", "out/a.jpg"},
      {"photos/a.png", "out", ".jpg", "out/a.jpg"},
      {"photos/a.png", "out", "", "out/a.png"},
      {"a.tar.gz", "out", "tif", "out/a.tar.tif"},  // the last extension only
      {"raw/scan", "out", "tif", "out/scan.tif"},   // none to replace
      {"v1.2/scan", "out", "tif", "out/scan.tif"},  // a dot in the input's directory
      {"a.png", "my.photos", "jpg", "my.photos/a.jpg"},
      {"a.png", "out/", "", "out/a.png"},
      {"a.png", "out//", "webp", "out/a.webp"},
      {"a.png", "/", "", "/a.png"},
      {"/abs/a.png", "", "jpg", "a.jpg"},
      {".profile", "out", "png", "out/.profile.png"},  // a leading dot begins no extension
      {"scan.", "out", "png", "out/scan.png"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(tool::OutputPathInDirectory(c.input, c.directory, c.extension), c.expected)
        << c.input << " in " << c.directory << " as " << c.extension;
  }
}

}  // namespace
}  // namespace corvel::testing
