// The progress line of the corvel tool on stderr.
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>

namespace corvel::tool {

namespace {

constexpr double kRedrawInterval = 0.2;  // seconds: at most 5 redraws a second
constexpr double kEstimateAfter = 1.0;   // seconds before a rate means anything
constexpr unsigned kFallbackWidth = 80;
constexpr char kClearLine[] = "\r\x1b[K";

// Whether stderr shows a progress line now, for ClearAfterSignal.
std::atomic<bool> lineOnStderr{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

double SteadySeconds() {
  using Seconds = std::chrono::duration<double>;
  return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The whole part of a non-negative double; NaN and negatives give 0, and
// values beyond any count shown here are held at 10^15.
std::uint64_t WholePart(double value) {
  if (!(value > 0)) return 0;
  return static_cast<std::uint64_t>(std::fmin(value, 1e15));
}

std::uint64_t Nearest(double value) { return WholePart(value + 0.5); }

// The length of the UTF-8 sequence that starts text[i], 0 if it is not a
// valid one (overlong forms and surrogates included).
std::size_t SequenceLength(const std::string &text, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  const unsigned lead = byte(i);
  std::size_t length;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  // U+0080..U+009F are control characters too.
  if (lead == 0xC2 && byte(i + 1) < 0xA0) return 0;
  return length;
}

// Text for the terminal: control characters and invalid UTF-8 become '?',
// so that nothing in a label moves the cursor.
std::string Printable(const std::string &text) {
  std::string printable;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      printable += c < 0x20 || c == 0x7F ? '?' : text[i];
      ++i;
    } else if (const std::size_t length = SequenceLength(text, i)) {
      printable.append(text, i, length);
      i += length;
    } else {
      printable += '?';
      ++i;
    }
  }
  return printable;
}

// Columns of printable text: a character beyond ASCII counts as two, the
// most that one takes, so that the line never wraps.
std::size_t Columns(const std::string &text) {
  std::size_t columns = 0;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      columns += 1;
    } else if (byte >= 0xC0) {
      columns += 2;
    }
  }
  return columns;
}

// The longest start of printable text within columns, whole characters only.
std::string CutToColumns(const std::string &text, std::size_t columns) {
  std::size_t used = 0, end = 0;
  while (end < text.size()) {
    const unsigned char byte = static_cast<unsigned char>(text[end]);
    const std::size_t width = byte < 0x80 ? 1 : 2;
    if (used + width > columns) break;
    used += width;
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

unsigned Percent(std::uint64_t done, std::uint64_t total) {
  if (done >= total) return 100;
  // Below 100 even where the quotient rounds up to it.
  const std::uint64_t percent =
      WholePart(100.0 * static_cast<double>(done) / static_cast<double>(total));
  return static_cast<unsigned>(std::min<std::uint64_t>(percent, 99));
}

// One decimal below 100 a second, whole numbers above.
std::string Rate(double perSecond) {
  const std::uint64_t tenths = Nearest(perSecond * 10);
  if (tenths < 1000) return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  return std::to_string(Nearest(perSecond));
}

// M:SS, or H:MM:SS from an hour on.
std::string Duration(double seconds) {
  const std::uint64_t whole = Nearest(seconds);
  const auto twoDigits = [](std::uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  const std::uint64_t hours = whole / 3600, minutes = whole / 60 % 60;
  if (hours == 0) return std::to_string(minutes) + ":" + twoDigits(whole % 60);
  return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(whole % 60);
}

// The line's text within limit columns.
std::string Line(const std::string &label, const std::string &unit, std::uint64_t done,
                 std::uint64_t total, double elapsed, std::size_t limit) {
  // Units are regular plurals ("files", "rows"): a total of one takes the singular.
  const bool one = total == 1 && unit.size() > 1 && unit.back() == 's';
  const std::string counts = std::to_string(done) + "/" + std::to_string(total) + " " +
                             (one ? unit.substr(0, unit.size() - 1) : unit);
  // The fields after the counts, in the order they are dropped: last first.
  std::string fields[3];
  std::size_t fieldCount = 0;
  if (total != 0) fields[fieldCount++] = "  " + std::to_string(Percent(done, total)) + "%";
  if (elapsed >= kEstimateAfter) {
    const double perSecond = static_cast<double>(done) / elapsed;
    fields[fieldCount++] = "  " + Rate(perSecond) + " " + unit + "/s";
    if (done != 0 && done < total) {
      fields[fieldCount++] =
          "  " + Duration(static_cast<double>(total - done) / perSecond) + " left";
    }
  }
  const std::string separator = label.empty() ? "" : ": ";
  std::string line = label + separator + counts;
  for (std::size_t i = 0; i < fieldCount; ++i) line += fields[i];
  while (Columns(line) > limit && fieldCount > 0) {
    line.resize(line.size() - fields[--fieldCount].size());
  }
  if (Columns(line) <= limit) return line;
  // Then a shorter label, and at last whatever fits.
  const std::size_t rest = Columns(separator + counts) + 3;
  if (limit > rest) return CutToColumns(label, limit - rest) + "..." + separator + counts;
  return CutToColumns(line, limit);
}

}  // namespace

bool Progress::ShouldShow(bool quiet) { return !quiet && isatty(STDERR_FILENO) == 1; }

Progress::Progress(bool enabled) : Progress(enabled, stderr, SteadySeconds, 0) {}

Progress::Progress(bool enabled, std::FILE *stream, Clock clock, unsigned width)
    : enabled_(enabled), stream_(stream), clock_(std::move(clock)), width_(width) {}

Progress::~Progress() { Finish(); }

void Progress::Start(const std::string &label, std::uint64_t total, const char *unit) {
  if (!enabled_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  started_ = true;
  label_ = Printable(label);
  unit_ = Printable(unit != nullptr ? unit : "");
  total_ = total;
  done_ = 0;
  startTime_ = clock_();
  Draw(startTime_);
}

void Progress::Advance(std::uint64_t count) {
  if (!enabled_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!started_) return;
  done_ = count > UINT64_MAX - done_ ? UINT64_MAX : done_ + count;
  const double now = clock_();
  if (now - drawTime_ >= kRedrawInterval) Draw(now);
}

void Progress::Finish() {
  if (!enabled_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!started_) return;
  Clear();
  started_ = false;
}

void Progress::WhileCleared(const std::function<void()> &print) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const bool shown = enabled_ && started_;
  if (shown) Clear();
  print();
  if (shown) Draw(clock_());
}

void Progress::ClearAfterSignal() {
  if (lineOnStderr.exchange(false)) {
    const ssize_t written = write(STDERR_FILENO, kClearLine, sizeof kClearLine - 1);
    static_cast<void>(written);  // nothing to be done about it while ending
  }
}

void Progress::Draw(double now) {
  const std::string text =
      "\r" + Line(label_, unit_, done_, total_, now - startTime_, Width() - 1) + "\x1b[K";
  std::fputs(text.c_str(), stream_);
  std::fflush(stream_);
  drawTime_ = now;
  if (fileno(stream_) == STDERR_FILENO) lineOnStderr = true;
}

void Progress::Clear() {
  std::fputs(kClearLine, stream_);
  std::fflush(stream_);
  if (fileno(stream_) == STDERR_FILENO) lineOnStderr = false;
}

unsigned Progress::Width() const {
  if (width_ != 0) return width_;
  winsize size = {};
  if (ioctl(fileno(stream_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kFallbackWidth;
}

}  // namespace corvel::tool
