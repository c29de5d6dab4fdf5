// Output files that appear whole or not at all.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace corvel::tool {

namespace {

// Writes to a temporary file and renames it over the destination on Commit, so a reader of that
// path never meets half an output. Open comes first, then writing through the stream, then Commit;
// if Commit fails or is not reached, Discard removes the temporary file.
std::string Reason(int error) { return error == 0 ? "write error" : std::strerror(error); }

}  // namespace

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporaryPath_.empty()) unlink(temporaryPath_.c_str());
  temporaryPath_.clear();
}

bool OutputFile::Open(const std::string &path, std::string *error) {
  Discard();
  path_ = path;
  if (path.empty() || path.back() == '/') {
    *error = "cannot write '" + path + "': not a file name";
    return false;
  }
  const std::size_t slash = path.rfind('/');
  // The temporary file sits beside the output because rename cannot cross file systems: out/a.png
  // gives out/.corvel-XXXXXX, and a.png gives ./.corvel-XXXXXX.
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string pattern = directory + (slash == std::string::npos ? "/" : "") + ".corvel-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = "cannot write " + path + ": " + Reason(errno);
    return false;
  }
  temporaryPath_ = name.data();
  // mkstemp makes the file private; an output gets the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    *error = "cannot write " + path + ": " + Reason(errno);
    // A failed fdopen leaves the descriptor open, and Discard closes only stream_.
    close(fd);
    Discard();
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string *error) {
  std::FILE *stream = stream_;
  // Cleared first so that Discard cannot close the stream a second time.
  stream_ = nullptr;
  const bool written = std::fflush(stream) == 0 && !std::ferror(stream);
  // Kept because fclose may change errno.
  const int writeError = errno;
  if (std::fclose(stream) != 0 || !written) {
    *error = "cannot write " + path_ + ": " + Reason(written ? errno : writeError);
    Discard();
    return false;
  }
  if (std::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
    *error = "cannot write " + path_ + ": " + Reason(errno);
    Discard();
    return false;
  }
  // The temporary name no longer exists, so Discard has nothing to remove.
  temporaryPath_.clear();
  return true;
}

}  // namespace corvel::tool
