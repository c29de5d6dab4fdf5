// Where the tool's output goes: through links to their target, straight
// into devices and FIFOs, and otherwise through a temporary file that keeps
// the old file's permissions and vanishes on a failure or an interrupt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <ios>
#include <string>
#include <thread>
#include <vector>

#include "png_files.h"
#include "tool_runner.h"

namespace corvel::testing {
namespace {

struct stat StatOf(const std::string &path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The bytes the tool writes for this command into a regular file.
std::string ToneBytes(const ScratchDirectory &directory, const std::string &in) {
  const std::string reference = directory.Path("reference.png");
  EXPECT_EQ(RunTool({"tone", in, reference, "--gamma", "1.6"}).status, 0);
  const std::string bytes = ReadFile(reference);
  unlink(reference.c_str());
  return bytes;
}

TEST(OutputFile, LinksAreWrittenThroughToTheirTarget) {
  ScratchDirectory directory;
  ASSERT_TRUE(WriteRawPng(directory.Path("in.png"), MakePng(9, 7, PNG_COLOR_TYPE_RGB, 8, 2)));
  const std::string expected = ToneBytes(directory, directory.Path("in.png"));
  std::filesystem::create_directory(directory.Path("sub"));
  WriteFile(directory.Path("sub/real.png"), "old");
  // A chain of relative links, one of them in another directory.
  ASSERT_EQ(symlink("sub/hop", directory.Path("link").c_str()), 0);
  ASSERT_EQ(symlink("real.png", directory.Path("sub/hop").c_str()), 0);
  // A dangling link creates its target.
  ASSERT_EQ(symlink("sub/made.png", directory.Path("dangling").c_str()), 0);

  for (const char *out : {"link", "dangling"}) {
    const ToolResult run =
        RunTool({"tone", directory.Path("in.png"), directory.Path(out), "--gamma", "1.6"});
    ASSERT_EQ(run.status, 0) << out << ": " << run.err;
    EXPECT_TRUE(S_ISLNK(StatOf(directory.Path(out)).st_mode)) << out;
  }
  EXPECT_TRUE(S_ISLNK(StatOf(directory.Path("sub/hop")).st_mode));
  EXPECT_TRUE(ReadFile(directory.Path("sub/real.png")) == expected);
  EXPECT_TRUE(ReadFile(directory.Path("sub/made.png")) == expected);
  EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"dangling", "in.png", "link", "sub"}));
  std::vector<std::string> sub;
  for (const auto &entry : std::filesystem::directory_iterator(directory.Path("sub"))) {
    sub.push_back(entry.path().filename().string());
  }
  std::sort(sub.begin(), sub.end());
  EXPECT_EQ(sub, (std::vector<std::string>{"hop", "made.png", "real.png"}));
}

TEST(OutputFile, AFifoIsWrittenDirectly) {
  ScratchDirectory directory;
  ASSERT_TRUE(WriteRawPng(directory.Path("in.png"), MakePng(9, 7, PNG_COLOR_TYPE_RGB, 8, 2)));
  const std::string expected = ToneBytes(directory, directory.Path("in.png"));
  const std::string fifo = directory.Path("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The read end is open first, so the tool's open does not wait; the image
  // fits the pipe's buffer.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const ToolResult run = RunTool({"tone", directory.Path("in.png"), fifo, "--gamma", "1.6"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string received;
  char buffer[4096];
  for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
  close(reader);
  EXPECT_TRUE(received == expected);
  EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
  EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"in.png", "out.fifo"}));
}

TEST(OutputFile, ACharacterDeviceIsWrittenDirectlyAndItsErrorsReported) {
  ScratchDirectory directory;
  ASSERT_TRUE(WriteRawPng(directory.Path("in.png"), MakePng(9, 7, PNG_COLOR_TYPE_RGB, 8, 2)));
  // Nodes of the null and full devices inside the scratch directory: a tool
  // that replaced them would harm nothing but the test.
  const std::string null = directory.Path("null");
  const std::string full = directory.Path("full");
  if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "cannot make device nodes here";
  }
  const ToolResult toNull = RunTool({"tone", directory.Path("in.png"), null});
  EXPECT_EQ(toNull.status, 0) << toNull.err;
  const ToolResult toFull = RunTool({"tone", directory.Path("in.png"), full});
  EXPECT_EQ(toFull.status, 1);
  EXPECT_EQ(toFull.err.rfind("corvel: cannot write '" + full + "': ", 0), 0u) << toFull.err;
  EXPECT_EQ(toFull.err.find('\n'), toFull.err.size() - 1) << toFull.err;
  for (const std::string &node : {null, full}) EXPECT_TRUE(S_ISCHR(StatOf(node).st_mode)) << node;
  EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"full", "in.png", "null"}));
}

// Under every umask: a replaced file keeps its mode (none of them the
// temporary file's 0600), a new one gets 0666 less the umask.
TEST(OutputFile, AReplacedFileKeepsItsModeAndOwnerAndANewOneTakesTheUmask) {
  ScratchDirectory directory;
  const std::string in = directory.Path("in.png");
  ASSERT_TRUE(WriteRawPng(in, MakePng(9, 7, PNG_COLOR_TYPE_GRAY, 8, 2)));
  const bool root = geteuid() == 0;
  const mode_t saved = umask(022);
  for (const mode_t mask : {022, 077, 002, 0}) {
    umask(mask);
    const std::string made = directory.Path("new.png");
    const ToolResult run = RunTool({"tone", in, made, "--gamma", "1.6"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(StatOf(made).st_mode & 07777, 0666u & ~mask) << "umask " << std::oct << mask;
    unlink(made.c_str());
    for (const mode_t mode : {0644, 0640, 0755, 0604, 02775}) {
      const std::string path = directory.Path("old.png");
      ASSERT_TRUE(WriteRawPng(path, MakePng(9, 7, PNG_COLOR_TYPE_GRAY, 8, 2)));
      if (root) {
        ASSERT_EQ(chown(path.c_str(), 4321, 8765), 0);
      }
      ASSERT_EQ(chmod(path.c_str(), mode), 0);  // after chown, which clears the set-id bits
      const ToolResult replace = RunTool({"tone", path, path, "--gamma", "1.6"});
      ASSERT_EQ(replace.status, 0) << replace.err;
      const struct stat after = StatOf(path);
      EXPECT_EQ(after.st_mode & 07777, mode) << "umask " << std::oct << mask << ", mode " << mode;
      if (root) {
        EXPECT_EQ(after.st_uid, 4321u);
        EXPECT_EQ(after.st_gid, 8765u);
      }
      unlink(path.c_str());
    }
  }
  umask(saved);
}

TEST(OutputFile, AReadOnlyFileIsRefused) {
  ScratchDirectory directory;
  ASSERT_TRUE(WriteRawPng(directory.Path("in.png"), MakePng(9, 7, PNG_COLOR_TYPE_RGB, 8, 2)));
  const std::string out = directory.Path("out.png");
  WriteFile(out, "old");
  ASSERT_EQ(chmod(out.c_str(), 0444), 0);
  const ToolResult run = RunTool({"tone", directory.Path("in.png"), out});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "corvel: cannot write '" + out + "': the file is read-only\n");
  EXPECT_EQ(ReadFile(out), "old");
  EXPECT_EQ(StatOf(out).st_mode & 07777, 0444u);
}

// A write that fails part way (the file-size limit is below the image's
// size) leaves OUT as it was, also when OUT is IN.
TEST(OutputFile, AFailedWriteLeavesTheOldFileIntact) {
  ScratchDirectory directory;
  const std::string in = directory.Path("in.png");
  const std::string out = directory.Path("out.png");
  ASSERT_TRUE(WriteRawPng(in, MakePng(64, 64, PNG_COLOR_TYPE_RGB, 8, 4)));
  const std::string original = ReadFile(in);
  ASSERT_GT(original.size(), 8000u);
  WriteFile(out, original);
  RunOptions limited;
  limited.fileSizeLimit = 4096;
  for (const std::string &target : {out, in}) {
    const ToolResult run = RunTool({"tone", in, target, "--gamma", "0.7"}, limited);
    EXPECT_EQ(run.status, 1) << target;
    EXPECT_EQ(run.err.rfind("corvel: cannot write '" + target + "': ", 0), 0u) << run.err;
    EXPECT_TRUE(ReadFile(target) == original) << target;
  }
  EXPECT_TRUE(ReadFile(in) == original);
  EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"in.png", "out.png"}));
}

// The name of the tool's temporary file in the directory, or "".
std::string TemporaryFile(const ScratchDirectory &directory) {
  for (const std::string &name : directory.Entries()) {
    if (name[0] == '.' && name.find(".corvel-") != std::string::npos) return name;
  }
  return "";
}

// Whether the process has ended, without collecting it.
bool Exited(pid_t pid) {
  siginfo_t info = {};
  return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Stops the tool while its temporary file is there, mid-write; false when
// it finished first.
bool StopMidWrite(const RunningTool &tool, const ScratchDirectory &directory) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (TemporaryFile(directory).empty() && std::chrono::steady_clock::now() < deadline &&
         !Exited(tool.Pid())) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(tool.Pid(), SIGSTOP);
  siginfo_t info = {};
  EXPECT_EQ(waitid(P_PID, tool.Pid(), &info, WSTOPPED | WEXITED | WNOWAIT), 0);
  return info.si_code == CLD_STOPPED && !TemporaryFile(directory).empty();
}

TEST(OutputFile, AnInterruptRemovesTheTemporaryFile) {
  ScratchDirectory directory;
  // Noise at 16 bits takes long enough to compress that the write is caught.
  ASSERT_TRUE(WriteRawPng(directory.Path("in.png"), MakePng(1024, 512, PNG_COLOR_TYPE_RGB, 16, 9)));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      RunningTool tool({"tone", directory.Path("in.png"), directory.Path("out.png")});
      caught = StopMidWrite(tool, directory);
      kill(tool.Pid(), caught ? signal : SIGKILL);
      kill(tool.Pid(), SIGCONT);
      const ToolResult run = tool.Finish();
      if (caught) {
        EXPECT_EQ(run.status, 128 + signal) << run.err;
      }
      EXPECT_EQ(TemporaryFile(directory), "") << "signal " << signal;
      unlink(directory.Path("out.png").c_str());
    }
    EXPECT_TRUE(caught) << "signal " << signal << " never arrived during the write";
    EXPECT_EQ(directory.Entries(), std::vector<std::string>{"in.png"});
  }
}

// What SIGKILL leaves behind is named after its output, hidden beside it,
// within NAME_MAX however long the output's name.
TEST(OutputFile, ATemporaryFileLeftBySigkillNamesItsOutput) {
  ScratchDirectory directory;
  ASSERT_TRUE(WriteRawPng(directory.Path("in.png"), MakePng(1024, 512, PNG_COLOR_TYPE_RGB, 16, 9)));
  // A name of NAME_MAX bytes: "." and ".corvel-XXXXXX" leave room for
  // NAME_MAX - 15 of them, a cut that falls inside a two-byte character.
  std::string longName(NAME_MAX - 16, 'x');
  for (int i = 0; i < 6; ++i) longName += "\xc3\xa9";
  longName += ".png";
  ASSERT_EQ(longName.size(), static_cast<std::size_t>(NAME_MAX));
  const std::string longStart = "." + std::string(NAME_MAX - 16, 'x') + ".corvel-";
  const struct {
    std::string out;
    std::string start;  // of the temporary file's name, before six random characters
  } cases[] = {{"photo.png", ".photo.png.corvel-"}, {longName, longStart}};
  for (const auto &c : cases) {
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      RunningTool tool({"tone", directory.Path("in.png"), directory.Path(c.out)});
      caught = StopMidWrite(tool, directory);
      kill(tool.Pid(), SIGKILL);
      tool.Finish();
      const std::string left = TemporaryFile(directory);
      if (!caught) {
        unlink(directory.Path(c.out).c_str());
        continue;
      }
      EXPECT_EQ(left.rfind(c.start, 0), 0u) << left;
      EXPECT_EQ(left.size(), c.start.size() + 6) << left;
      EXPECT_LE(left.size(), static_cast<std::size_t>(NAME_MAX));
      EXPECT_EQ(directory.Entries(), (std::vector<std::string>{left, "in.png"}));
      unlink(directory.Path(left).c_str());
    }
    EXPECT_TRUE(caught) << c.out << ": never stopped during the write";
  }
}

}  // namespace
}  // namespace corvel::testing
