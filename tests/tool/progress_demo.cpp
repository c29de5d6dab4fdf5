// A progress line as the tool draws it, for the tests that look at a real
// terminal: corvel_progress_demo GO-FILE. Shows "demo" at 37, then 40, of
// 200 files, the second time with a rate and the time left; clears the line
// once GO-FILE exists, prints "finished" on stdout and ends.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/progress.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: corvel_progress_demo GO-FILE\n", stderr);
    return 2;
  }
  using corvel::tool::Progress;
  Progress progress(Progress::ShouldShow(false));
  progress.Start("demo", 200, "files");
  progress.Advance(37);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  progress.Advance(3);
  // Bounded, so that a test that fails never leaves it behind for long.
  for (int i = 0; i < 600 && access(argv[1], F_OK) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  progress.Finish();
  std::puts("finished");
  return 0;
}
