// Output files that appear whole or not at all.
#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include "diagnostics.h"
#include "image_stream.h"

namespace corvel::tool {

namespace {

// The temporary files that an interrupt removes, one slot per output being
// written (files are written in parallel). The handler may read only plain
// static data: a path is copied into its slot while the signals are
// blocked, and the slot marked in use after that.
constexpr int kTemporarySlots = 256;
constexpr std::size_t kTemporaryPathSize = 4096;
char gTemporaryPaths[kTemporarySlots][kTemporaryPathSize];
volatile sig_atomic_t gSlotInUse[kTemporarySlots];
std::mutex gSlotMutex;

const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
void (*volatile gAfterCleanup)() = nullptr;

extern "C" void OnInterrupt(int signal) {
  for (int slot = 0; slot < kTemporarySlots; ++slot) {
    if (gSlotInUse[slot]) unlink(gTemporaryPaths[slot]);
  }
  if (gAfterCleanup != nullptr) gAfterCleanup();
  // Ended by the signal itself, so the status is the usual 128 + signal.
  ::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

void RemoveTemporariesOnInterrupt(void (*afterCleanup)()) {
  gAfterCleanup = afterCleanup;
  static std::once_flag caught;
  std::call_once(caught, [] {
    for (const int signal : kInterrupts) {
      struct sigaction previous = {};
      sigaction(signal, nullptr, &previous);
      if (previous.sa_handler == SIG_IGN) continue;  // nohup and the like keep their meaning
      struct sigaction action = {};
      action.sa_handler = OnInterrupt;
      sigemptyset(&action.sa_mask);
      sigaction(signal, &action, nullptr);
    }
  });
}

namespace {

// The process's umask. Reading it means setting it, so it is read once:
// outputs written in parallel would otherwise see each other's 0 and could
// leave it at 0.
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    const mode_t old = umask(0);
    umask(old);
    return old;
  }();
  return mask;
}

// Holds the interrupts back while the temporary file and its record change.
class InterruptsBlocked {
 public:
  InterruptsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kInterrupts) sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~InterruptsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptsBlocked(const InterruptsBlocked &) = delete;
  InterruptsBlocked &operator=(const InterruptsBlocked &) = delete;

 private:
  sigset_t previous_;
};

std::string Reason(int error) { return error == 0 ? "write error" : std::strerror(error); }

// The directory part of path with its slash, or "" for a bare name.
std::string DirectoryOf(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Follows a chain of symbolic links to the name at its end, which need not exist.
bool FollowLinks(std::string path, std::string *target, int *error) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = path;
      return true;
    }
    std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length < 0 || static_cast<std::size_t>(length) >= link.size()) {
      *error = length < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    const std::string next(link.data(), static_cast<std::size_t>(length));
    path = next[0] == '/' ? next : DirectoryOf(path) + next;
  }
  *error = ELOOP;
  return false;
}

// The pattern of the temporary file for target, named after it so that one
// left behind (by SIGKILL, a crash or a power cut) says whose it was:
// ".photo.png.corvel-XXXXXX", within NAME_MAX, the name cut at a whole
// UTF-8 character where it is too long.
std::string TemporaryName(const std::string &target) {
  static const char kSuffix[] = ".corvel-XXXXXX";
  const std::size_t slash = target.rfind('/');
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::size_t room = NAME_MAX - 1 - (sizeof kSuffix - 1);
  if (name.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return "." + name + kSuffix;
}

}  // namespace

const char kFilesHelp[] =
    "Files: IN or OUT may be '-', standard input or standard output (in the input's\n"
    "format unless --format names another; never a terminal; TIFF needs a file). OUT\n"
    "appears whole or not at all: it is written to a temporary file beside it\n"
    "(.photo.png.corvel-XXXXXX for photo.png, a long name cut short), renamed into\n"
    "place when complete and removed on a failure or an interrupt, so OUT may be IN;\n"
    "only SIGKILL or a crash leaves that file behind. A symbolic link is followed\n"
    "and its target replaced; a hard-linked OUT is replaced, not written through, so\n"
    "its other names keep the old data. The new file keeps the old one's permission\n"
    "bits, and its owner and group where the process may set them. A read-only OUT\n"
    "is refused: one the user may not write, or, since root may write anything, one\n"
    "without any write permission bit. Character devices, FIFOs and sockets are\n"
    "written directly (in the input's format unless --format names another). An IN\n"
    "that cannot seek (a FIFO, or bash's <(...)) is copied to a temporary file\n"
    "first, as '-' is. Damage in IN that leaves the image usable (a bad chunk, extra\n"
    "data, an invalid colour profile, palette indices beyond the palette, the frames\n"
    "of an animated PNG after the first, a fault in a JPEG's markers) gives one\n"
    "warning line each; JPEG image data cut short or corrupt is refused.\n";

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

OutputFile::~OutputFile() { Discard(); }

void OutputFile::ReleaseSlot() {
  const std::lock_guard<std::mutex> lock(gSlotMutex);
  gSlotInUse[slot_] = 0;
  temporary_ = false;
}

void OutputFile::Discard() {
  if (stream_ != nullptr && stream_ != stdout) std::fclose(stream_);
  stream_ = nullptr;
  if (temporary_) {
    const InterruptsBlocked blocked;
    unlink(gTemporaryPaths[slot_]);
    ReleaseSlot();
  }
}

bool OutputFile::Open(const std::string &path, std::string *error) {
  Discard();
  path_ = path;
  const std::string failure = "cannot write " + OutputName(path) + ": ";
  if (path == "-") {
    stream_ = stdout;
    return true;
  }
  if (path.empty() || path.back() == '/') {
    *error = failure + "not a file name";
    return false;
  }
  int reason = 0;
  if (!FollowLinks(path, &target_, &reason)) {
    *error = failure + Reason(reason);
    return false;
  }
  struct stat old = {};
  const bool exists = lstat(target_.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    if (S_ISDIR(old.st_mode)) {
      *error = failure + "it is a directory";
      return false;
    }
    if (!S_ISCHR(old.st_mode) && !S_ISFIFO(old.st_mode) && !S_ISSOCK(old.st_mode)) {
      *error = failure + "not a regular file, character device or FIFO";
      return false;
    }
    // Devices and FIFOs are written as they are: replacing them would be wrong.
    const int fd = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    stream_ = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (stream_ == nullptr) {
      *error = failure + Reason(errno);
      if (fd >= 0) close(fd);
      return false;
    }
    return true;
  }
  // Root may write anything: a file without a write bit counts as read-only.
  if (exists && ((old.st_mode & 0222) == 0 || access(target_.c_str(), W_OK) != 0)) {
    *error = failure + ((old.st_mode & 0222) == 0 ? "the file is read-only" : Reason(errno));
    return false;
  }

  const std::string pattern = DirectoryOf(target_) + TemporaryName(target_);
  if (pattern.size() >= kTemporaryPathSize) {
    *error = failure + Reason(ENAMETOOLONG);
    return false;
  }
  int fd = -1;
  {
    const InterruptsBlocked blocked;
    const std::lock_guard<std::mutex> lock(gSlotMutex);
    slot_ = -1;
    for (int slot = 0; slot < kTemporarySlots && slot_ < 0; ++slot) {
      if (!gSlotInUse[slot]) slot_ = slot;
    }
    if (slot_ < 0) {
      *error = failure + "too many outputs open at once";
      return false;
    }
    char *temporary = gTemporaryPaths[slot_];
    std::memcpy(temporary, pattern.c_str(), pattern.size() + 1);
    fd = mkstemp(temporary);
    if (fd < 0) {
      *error = failure + Reason(errno);
      return false;
    }
    gSlotInUse[slot_] = 1;
    temporary_ = true;
  }
  if (exists) {
    // Owner first: a change of owner may clear the set-id bits.
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Not allowed to give the file away: it stays the process's own.
    }
    fchmod(fd, old.st_mode & 07777);
  } else {
    // mkstemp makes the file private; a new output gets the usual permissions.
    fchmod(fd, 0666 & ~ProcessUmask());
  }
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    *error = failure + Reason(errno);
    close(fd);
    Discard();
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string *error) {
  std::FILE *stream = stream_;
  stream_ = nullptr;
  const std::string failure = "cannot write " + OutputName(path_) + ": ";
  const bool written = std::fflush(stream) == 0 && !std::ferror(stream);
  const int writeError = errno;
  const bool closed = stream == stdout || std::fclose(stream) == 0;
  if (!closed || !written) {
    *error = failure + Reason(written ? errno : writeError);
    Discard();
    return false;
  }
  if (!temporary_) return true;
  const InterruptsBlocked blocked;
  if (std::rename(gTemporaryPaths[slot_], target_.c_str()) != 0) {
    *error = failure + Reason(errno);
    Discard();
    return false;
  }
  ReleaseSlot();
  return true;
}

}  // namespace corvel::tool
