// The progress line: nothing when disabled; the text, the redraws and the
// clearing with a clock the test sets; within the terminal's width; and in
// a real terminal under tmux, where a pipe gets nothing.
#include "cli/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tool_runner.h"

extern char **environ;

namespace corvel::testing {
namespace {

using tool::Progress;

// A stream for the progress line, read back as text.
class Screen {
 public:
  Screen() : file_(std::tmpfile()) {}
  ~Screen() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Screen(const Screen &) = delete;
  Screen &operator=(const Screen &) = delete;

  std::FILE *Stream() const { return file_; }
  // Everything written since the last call.
  std::string Take() {
    std::fflush(file_);
    std::fseek(file_, static_cast<long>(read_), SEEK_SET);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
      text.append(buffer, n);
    }
    read_ += text.size();
    std::fseek(file_, 0, SEEK_END);
    return text;
  }

 private:
  std::FILE *file_;
  std::size_t read_ = 0;
};

// The line drawn for one state: started at 0 s, `done` at `seconds`.
std::string LineFor(const std::string &label, std::uint64_t total, const char *unit,
                    std::uint64_t done, double seconds, unsigned width) {
  Screen screen;
  double now = 0;
  Progress progress(
      true, screen.Stream(), [&] { return now; }, width);
  progress.Start(label, total, unit);
  screen.Take();
  now = seconds;
  progress.Advance(done);
  return screen.Take();
}

TEST(Progress, DrawsNothingWhenDisabled) {
  Screen screen;
  double now = 0;
  Progress progress(
      false, screen.Stream(), [&] { return now; }, 80);
  progress.Start("tone", 200, "files");
  now = 5;
  progress.Advance(100);
  progress.WhileCleared([&] { std::fputs("corvel: a failure\n", screen.Stream()); });
  progress.Finish();
  EXPECT_EQ(screen.Take(), "corvel: a failure\n");
}

TEST(Progress, RedrawsAtMostFiveTimesASecondAndClearsAtTheEnd) {
  struct Step {
    double seconds;
    std::uint64_t advance;
    const char *drawn;
  };
  const Step steps[] = {
      {0.10, 10, ""},
      {0.25, 10, "\rtone: 20/200 files  10%\x1b[K"},
      {0.30, 0, ""},
      // From one second on: the rate, and the time left at that rate.
      {2.00, 30, "\rtone: 50/200 files  25%  25.0 files/s  0:06 left\x1b[K"},
      {2.10, 150, ""},
      {2.50, 0, "\rtone: 200/200 files  100%  80.0 files/s\x1b[K"},
  };
  Screen screen;
  double now = 0;
  Progress progress(
      true, screen.Stream(), [&] { return now; }, 80);
  progress.Start("tone", 200, "files");
  EXPECT_EQ(screen.Take(), "\rtone: 0/200 files  0%\x1b[K");
  for (const Step &step : steps) {
    now = step.seconds;
    progress.Advance(step.advance);
    EXPECT_EQ(screen.Take(), step.drawn) << "at " << step.seconds << " s";
  }
  progress.Finish();
  EXPECT_EQ(screen.Take(), "\r\x1b[K");
  progress.Finish();
  progress.WhileCleared([&] { std::fputs("after\n", screen.Stream()); });
  EXPECT_EQ(screen.Take(), "after\n");
}

TEST(Progress, RatesPercentagesAndTimesLeft) {
  struct Case {
    std::uint64_t total;
    const char *unit;
    std::uint64_t done;
    double seconds;
    const char *line;
  };
  const Case cases[] = {
      {4000, "rows", 3000, 4, "x: 3000/4000 rows  75%  750 rows/s  0:01 left"},
      {7200, "files", 1, 1, "x: 1/7200 files  0%  1.0 files/s  1:59:59 left"},
      {1000000, "rows", 10, 10, "x: 10/1000000 rows  0%  1.0 rows/s  277:46:30 left"},
      // 99.96 a second is 100.0 with one decimal: a whole number from there.
      {20000, "files", 9996, 100, "x: 9996/20000 files  49%  100 files/s  1:40 left"},
      {2, "files", 1, 25, "x: 1/2 files  50%  0.0 files/s  0:25 left"},
      {1000000, "rows", 999999, 1, "x: 999999/1000000 rows  99%  999999 rows/s  0:00 left"},
      {10, "files", 0, 3, "x: 0/10 files  0%  0.0 files/s"},  // nothing to estimate from
      {0, "files", 0, 2, "x: 0/0 files  0.0 files/s"},
      {5, "files", 9, 0.5, "x: 9/5 files  100%"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(LineFor("x", c.total, c.unit, c.done, c.seconds, 80),
              std::string("\r") + c.line + "\x1b[K");
  }
}

TEST(Progress, NarrowerThanTheTerminal) {
  // 48 columns in full; fields go from the right, then the label shortens.
  struct Case {
    const char *label;
    unsigned width;
    const char *line;
  };
  const Case cases[] = {
      {"tone", 49, "tone: 50/200 files  25%  25.0 files/s  0:06 left"},
      {"tone", 48, "tone: 50/200 files  25%  25.0 files/s"},
      {"tone", 38, "tone: 50/200 files  25%  25.0 files/s"},
      {"tone", 37, "tone: 50/200 files  25%"},
      {"tone", 23, "tone: 50/200 files"},
      {"tone", 18, "tone: 50/200 file"},
      {"tone", 1, ""},
      {"", 80, "50/200 files  25%  25.0 files/s  0:06 left"},
      {"", 10, "50/200 fi"},
      {"a-rather-long-label", 30, "a-rather-lon...: 50/200 files"},
      // Every character beyond ASCII is counted as two columns, the most it takes.
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 22, "\xc3\xa9\xc3\xa9...: 50/200 files"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(LineFor(c.label, 200, "files", 50, 2, c.width), std::string("\r") + c.line + "\x1b[K")
        << c.label << " in " << c.width << " columns";
  }
  // Width 0 asks the stream's terminal; a file has none, so 80 columns.
  const std::string label(90, 'x');
  EXPECT_EQ(LineFor(label, 2, "files", 1, 0.5, 0),
            "\r" + std::string(65, 'x') + "...: 1/2 files\x1b[K");
}

TEST(Progress, LabelsCannotMoveTheCursor) {
  EXPECT_EQ(LineFor("a\nb\x1b[2J\t\x7f", 2, "files", 1, 0.5, 80),
            "\ra?b?[2J??: 1/2 files  50%\x1b[K");
  // UTF-8 stays; invalid bytes, overlong forms, surrogates and C1 controls do not.
  EXPECT_EQ(
      LineFor("caf\xc3\xa9 \xe2\x86\x92 \xff\xc0\xaf\xed\xa0\x80\xc2\x85", 2, "files", 1, 0.5, 80),
      "\rcaf\xc3\xa9 \xe2\x86\x92 ????????: 1/2 files  50%\x1b[K");
}

TEST(Progress, ClearsForOtherLinesAndDrawsAgain) {
  Screen screen;
  Progress progress(
      true, screen.Stream(), [] { return 0.0; }, 80);
  progress.Start("hue", 3, "files");
  screen.Take();
  progress.Advance(1);
  EXPECT_EQ(screen.Take(), "");
  progress.WhileCleared([&] { std::fputs("corvel: a failure\n", screen.Stream()); });
  EXPECT_EQ(screen.Take(), "\r\x1b[Kcorvel: a failure\n\rhue: 1/3 files  33%\x1b[K");
}

TEST(Progress, AdvancesFromManyThreads) {
  constexpr int kThreads = 8, kSteps = 500;
  Screen screen;
  std::atomic<int> ticks{0};
  Progress progress(
      true, screen.Stream(), [&] { return 1e-4 * ticks++; }, 80);
  progress.Start("tone", kThreads * kSteps, "files");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kSteps; ++i) progress.Advance(1);
    });
  }
  for (std::thread &thread : threads) thread.join();
  progress.WhileCleared([] {});
  const std::string text = screen.Take();
  const std::string last = "\r\x1b[K\rtone: 4000/4000 files  100%\x1b[K";
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

// Runs a program with its standard output into *out; its exit status.
int RunProgram(const ScratchDirectory &directory, const std::vector<std::string> &words,
               std::string *out = nullptr, std::string *err = nullptr) {
  const std::string outPath = directory.Path("run.out"), errPath = directory.Path("run.err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> copies = words;
  std::vector<char *> argv;
  for (std::string &word : copies) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid;
  int status = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    waitpid(pid, &status, 0);
    status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (out != nullptr) *out = ReadFile(outPath);
  if (err != nullptr) *err = ReadFile(errPath);
  return status;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// A tmux server of the test's own, with one pane per session.
class Tmux {
 public:
  explicit Tmux(const ScratchDirectory &directory)
      : directory_(directory), socket_(directory.Path("tmux")) {}
  ~Tmux() { Command({"kill-server"}); }
  Tmux(const Tmux &) = delete;
  Tmux &operator=(const Tmux &) = delete;

  // A session running words in a terminal of width columns; the pane stays
  // after the program ends, so that its last screen can be read.
  bool Open(const std::string &session, unsigned width, const std::vector<std::string> &words) {
    std::vector<std::string> command = {"new-session",         "-d", "-s", session, "-x",
                                        std::to_string(width), "-y", "5"};
    command.insert(command.end(), words.begin(), words.end());
    for (const char *word :
         {";", "set-option", "-w", "-t", session.c_str(), "remain-on-exit", "on"}) {
      command.push_back(word);
    }
    return Command(command) == 0;
  }

  // The pane's lines, those scrolled off included.
  std::vector<std::string> Capture(const std::string &session) {
    std::string out;
    Command({"capture-pane", "-p", "-S", "-", "-t", session}, &out);
    return Lines(out);
  }

  // The pane's lines once one of them starts with text, or after 60 s.
  std::vector<std::string> WaitFor(const std::string &session, const std::string &text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<std::string> screen;
    do {
      screen = Capture(session);
      for (const std::string &line : screen) {
        if (line.rfind(text, 0) == 0) return screen;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    ADD_FAILURE() << "no line starting with '" << text << "' in " << session;
    return screen;
  }

  // The pane's lines once its program has ended, or after 60 s.
  std::vector<std::string> WaitForTheEnd(const std::string &session) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string dead;
    while (Command({"display-message", "-p", "-t", session, "#{pane_dead}"}, &dead) == 0 &&
           dead != "1\n" && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(dead, "1\n") << session << " has not ended";
    return Capture(session);
  }

 private:
  int Command(std::vector<std::string> words, std::string *out = nullptr) {
    words.insert(words.begin(), {"tmux", "-S", socket_, "-f", "/dev/null"});
    return RunProgram(directory_, words, out);
  }

  const ScratchDirectory &directory_;
  const std::string socket_;
};

TEST(Progress, SeenInARealTerminalAndNotThroughAPipe) {
  ScratchDirectory directory;
  if (RunProgram(directory, {"tmux", "-V"}) != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string go = directory.Path("go");
  {
    Tmux tmux(directory);
    ASSERT_TRUE(tmux.Open("wide", 80, {CORVEL_PROGRESS_DEMO_PATH, go}));
    ASSERT_TRUE(tmux.Open("narrow", 30, {CORVEL_PROGRESS_DEMO_PATH, go}));
    // The rate and the time left depend on how fast the demo ran.
    const std::vector<std::string> wide = tmux.WaitFor("wide", "demo: 40/200 files");
    ASSERT_FALSE(wide.empty());
    EXPECT_EQ(wide[0].rfind("demo: 40/200 files  20%  ", 0), 0u) << wide[0];
    EXPECT_NE(wide[0].find(" files/s  "), std::string::npos) << wide[0];
    EXPECT_EQ(wide[0].substr(wide[0].size() - 5), " left") << wide[0];
    // Too narrow for the rate: the width is the terminal's.
    const std::vector<std::string> narrow = tmux.WaitFor("narrow", "demo: 40/200 files");
    ASSERT_FALSE(narrow.empty());
    EXPECT_EQ(narrow[0], "demo: 40/200 files  20%");
    for (const auto *screen : {&wide, &narrow}) {
      ASSERT_GE(screen->size(), 2u);
      EXPECT_EQ((*screen)[1], "");  // nothing wrapped
    }
    WriteFile(go, "");
    for (const char *session : {"wide", "narrow"}) {
      // "finished" is written where the cleared line was.
      const std::vector<std::string> done = tmux.WaitForTheEnd(session);
      ASSERT_FALSE(done.empty());
      EXPECT_EQ(done[0], "finished") << session;
    }
  }
  std::string out, err;
  EXPECT_EQ(RunProgram(directory, {CORVEL_PROGRESS_DEMO_PATH, go}, &out, &err), 0);
  EXPECT_EQ(out, "finished\n");
  EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace corvel::testing
