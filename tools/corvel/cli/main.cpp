// corvel: the command line of the Corvel library.
#include <corvel.h>

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "commands.h"
#include "formats/diagnostics.h"
#include "formats/output_file.h"
#include "manual.h"
#include "option_table.h"
#include "progress.h"

namespace corvel::tool {

namespace {

const char kUsage[] =
    "Usage: corvel COMMAND [ARGUMENTS]\n"
    "\n"
    "Applies Corvel's tone tables and hue/saturation adjustment to PNG, JPEG, TIFF\n"
    "and WebP images, keeping their colour profile, EXIF, XMP and text.\n"
    "\n"
    "Commands:\n"
    "  tone IN OUT [TONE OPTIONS] [--depth 8|16]\n"
    "  tone FILE... (-o DIR | --in-place) [TONE OPTIONS]\n"
    "                  apply a tone table (brightness, contrast, gain, gamma,\n"
    "                  black and white points, tone curve)\n"
    "  hue IN OUT --hue DEGREES [--saturation N]\n"
    "  hue FILE... (-o DIR | --in-place) --hue DEGREES [--saturation N]\n"
    "                  rotate the hue and shift the saturation\n"
    "  table [TONE OPTIONS] [--in-levels N] [--out-levels M] [--format csv|svg] [-o FILE]\n"
    "                  print a tone table or plot it\n"
    "  demo [DIR]      write a sample image and what tone and hue do to it\n"
    "\n"
    "  corvel COMMAND --help   the options of a command\n"
    "  corvel --version        the version\n"
    "\n"
    "Exit status: 0 done, 1 the work failed (input, output), 2 wrong usage.\n";

struct Command {
  const char *name;
  int (*run)(const std::vector<std::string> &words);
};

const Command kCommands[] = {
    {"tone", RunTone}, {"hue", RunHue}, {"table", RunTable}, {"demo", RunDemo}};

// The build's generator mode, left out of the help: writes the manual page
// or the bash completion from the commands' own option tables.
//   corvel --generate man|bash-completion FILE
int Generate(const std::vector<std::string> &words) {
  if (words.size() != 2 || (words[0] != "man" && words[0] != "bash-completion")) {
    return FailUsage("", "--generate takes man or bash-completion, and a file");
  }
  std::vector<CommandOptions> collected;
  CollectOptionsInto(&collected);
  for (const Command &command : kCommands) command.run({});
  CollectOptionsInto(nullptr);
  const std::string text = words[0] == "man" ? ManPage(kUsage, collected, CORVEL_VERSION_STRING)
                                             : BashCompletion(collected);
  std::ofstream file(words[1], std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) return Fail(kExitFailure, "cannot write " + Quote(words[1]));
  return kExitSuccess;
}

int RunCommand(int argc, char **argv) {
  if (argc < 2) return FailUsage("", "missing command");
  const std::string command = argv[1];
  const std::vector<std::string> words(argv + 2, argv + argc);
  const bool help = command == "--help" || command == "-h" || command == "help";
  if (help || command == "--version") {
    if (!words.empty()) return FailUsage("", command + " takes no arguments");
    if (help) {
      std::fputs(kUsage, stdout);
    } else {
      std::printf("corvel %s\n", CORVEL_VERSION_STRING);
    }
    return kExitSuccess;
  }
  if (command == "--generate") return Generate(words);
  for (const Command &entry : kCommands) {
    if (command == entry.name) return entry.run(words);
  }
  return FailUsage("", "unknown command " + Quote(command));
}

// A closed standard stream gets /dev/null opened the wrong way round, so
// that using it fails as a closed one does, and no file the tool opens
// takes its number (and its text).
void ReserveStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int reserved = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    // open takes the lowest free number, fd itself, since the lower ones are open by now.
    if (reserved >= 0 && reserved != fd) close(reserved);
  }
}

// Text that never reached standard output (help, a demo's report) is a
// failure, as for any other output.
int Run(int argc, char **argv) {
  ReserveStandardStreams();
  // A reader that has gone (`corvel ... - | head`) is a failed write,
  // reported with status 1 as any other, not a death by SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  // The shell's prompt should not follow a progress line.
  RemoveTemporariesOnInterrupt(Progress::ClearAfterSignal);
#if defined(__GLIBC__)
  // glibc raises its mmap threshold each time a large block is freed, and
  // then keeps later bands and pieces in per-thread arenas once they are
  // freed: fixed at 1 MiB, such buffers go back to the system, so that the
  // memory budget holds for files in parallel (2 GB against 0.5 GB for 64
  // files of 2048 x 2048 at --threads 64).
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  const int status = RunCommand(argc, argv);
  const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!written && status == kExitSuccess) {
    return Fail(kExitFailure, std::string("cannot write to standard output: ") +
                                  (errno != 0 ? std::strerror(errno) : "write error"));
  }
  return status;
}

}  // namespace
}  // namespace corvel::tool

int main(int argc, char **argv) { return corvel::tool::Run(argc, argv); }
