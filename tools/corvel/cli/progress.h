// The progress line of the corvel tool on stderr.
#ifndef CORVEL_TOOL_PROGRESS_H
#define CORVEL_TOOL_PROGRESS_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace corvel::tool {

// A progress line on stderr, drawn only when enabled (stderr a terminal and
// not --quiet):
//   LABEL: DONE/TOTAL UNIT  PERCENT%  RATE UNIT/s  M:SS left
// The rate and the time left appear once a second has passed; fields are
// dropped from the right, and then the label is shortened, so that the line
// is narrower than the terminal (TIOCGWINSZ, else 80 columns) and never
// wraps. It is drawn with "\r" and cleared with "\r" and ESC [K. Advance is
// thread-safe and redraws at most 5 times a second; Finish (or the
// destructor) clears the line. A disabled Progress writes nothing at all.
class Progress {
 public:
  // Seconds from any fixed origin, never decreasing.
  using Clock = std::function<double()>;

  static bool ShouldShow(bool quiet);  // isatty(stderr) && !quiet
  explicit Progress(bool enabled);
  // Draws on stream instead of stderr, with time from clock, within width
  // columns (0: the width of the terminal on stderr).
  Progress(bool enabled, std::FILE *stream, Clock clock, unsigned width);
  ~Progress();
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

  // unit: "files" or "rows" (shown singular for a total of 1). Draws the line at once.
  void Start(const std::string &label, std::uint64_t total, const char *unit);
  void Advance(std::uint64_t count);
  void Finish();

  // Runs print, which writes whole lines to stderr, with the progress line
  // cleared, and draws the line again after it; under the lock of Advance, so
  // that such lines and the progress line never mix. Runs print alone when
  // disabled or not started.
  void WhileCleared(const std::function<void()> &print);

  // Clears a progress line that stderr shows, for a signal handler before the
  // process ends: async-signal-safe.
  static void ClearAfterSignal();

 private:
  void Draw(double now);  // with mutex_ held
  void Clear();           // with mutex_ held
  unsigned Width() const;

  const bool enabled_;
  std::FILE *const stream_;
  const Clock clock_;
  const unsigned width_;
  std::mutex mutex_;
  bool started_ = false;
  std::string label_;
  std::string unit_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  double startTime_ = 0;
  double drawTime_ = 0;
};

}  // namespace corvel::tool

#endif
