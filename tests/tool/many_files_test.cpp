// corvel tone|hue FILE... -o DIR and --in-place: 200 files of four formats
// made by Pillow, in parallel, each output the library's result; a damaged
// file fails alone; and the progress line, seen in a terminal (tmux).
#include <gtest/gtest.h>

#include <corvel.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "photo_tools.h"
#include "png_files.h"
#include "reference.h"
#include "tool_runner.h"

namespace corvel::testing {
namespace {

constexpr int kFiles = 200;
constexpr int kHue = 130;
constexpr int kSaturation = -20;

struct Batch {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;  // the PNG each input becomes in out/
};

// kFiles small pictures, in turn PNG, JPEG, TIFF and lossless WebP, with
// their pixels as Pillow decodes them beside each (NAME.rgb).
bool MakeBatch(const ScratchDirectory &directory, Batch *batch) {
  std::filesystem::create_directory(directory.Path("in"));
  bool ok = false;
  RunSampleScript({"batch", directory.Path("in"), std::to_string(kFiles)}, &ok);
  if (!ok) return false;
  std::vector<std::string> raw = {"raw"};
  for (const auto &entry : std::filesystem::directory_iterator(directory.Path("in"))) {
    batch->inputs.push_back(entry.path().string());
  }
  std::sort(batch->inputs.begin(), batch->inputs.end());
  for (const std::string &input : batch->inputs) {
    raw.push_back(input);
    const std::string name = std::filesystem::path(input).stem().string();
    batch->outputs.push_back(directory.Path("out/" + name + ".png"));
  }
  RunSampleScript(raw, &ok);
  return ok && batch->inputs.size() == static_cast<std::size_t>(kFiles);
}

// The output is the library's adjustment of the decoded input.
void ExpectAdjusted(const std::string &input, const std::string &output) {
  RawPng result;
  ASSERT_TRUE(ReadRawPng(output, &result)) << output;
  ASSERT_EQ(result.colourType, PNG_COLOR_TYPE_RGB) << output;
  std::string rgb = ReadFile(input + ".rgb");
  ASSERT_EQ(rgb.size(), result.rows.size()) << output;
  ASSERT_TRUE(HueSaturationAdjustment(
      reinterpret_cast<std::uint8_t *>(rgb.data()), 0, static_cast<std::uint16_t>(result.width),
      static_cast<std::uint16_t>(result.height), kHue, kSaturation));
  EXPECT_TRUE(std::string(result.rows.begin(), result.rows.end()) == rgb) << output;
}

std::vector<std::string> HueCommand(const Batch &batch, const std::vector<std::string> &extra) {
  std::vector<std::string> words = {"hue", "--hue", std::to_string(kHue), "--saturation",
                                    std::to_string(kSaturation)};
  words.insert(words.end(), batch.inputs.begin(), batch.inputs.end());
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

TEST(ManyFiles, TwoHundredFilesOfFourFormatsAllWrittenAndOneDamagedFailsAlone) {
  if (!HaveSampleMakers()) GTEST_SKIP() << "needs python3-pil and imagemagick";
  ScratchDirectory directory;
  Batch batch;
  ASSERT_TRUE(MakeBatch(directory, &batch));

  const ToolResult run = RunTool(
      HueCommand(batch, {"-o", directory.Path("out"), "--format", "png", "--threads", "8"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");  // no progress line: stderr is not a terminal
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.Path("out")),
                          std::filesystem::directory_iterator()),
            kFiles);
  for (int i = 0; i < kFiles; ++i) ExpectAdjusted(batch.inputs[i], batch.outputs[i]);
  // Each new file has the usual permissions, however many are written at once
  // (the tool inherits this process's umask).
  const mode_t mask = umask(0);
  umask(mask);
  for (const std::string &output : batch.outputs) {
    struct stat st = {};
    ASSERT_EQ(stat(output.c_str(), &st), 0) << output;
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << output;
  }

  // A PNG cut in half among them: one line for it, one summary, the rest written.
  std::filesystem::remove_all(directory.Path("out"));
  const std::string damaged = batch.inputs[40];
  ASSERT_EQ(damaged.substr(damaged.size() - 4), ".png");
  const std::string bytes = ReadFile(damaged);
  WriteFile(damaged, bytes.substr(0, bytes.size() / 2));
  const ToolResult failed =
      RunTool(HueCommand(batch, {"-o", directory.Path("out"), "--format", "png"}));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "corvel: '" + damaged +
                            "': damaged PNG: the file ends too early\n"
                            "corvel: 1 of 200 files failed; the other 199 were written\n");
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(std::filesystem::exists(batch.outputs[i]), i != 40) << batch.outputs[i];
  }
  ExpectAdjusted(batch.inputs[41], batch.outputs[41]);
}

TEST(ManyFiles, InPlaceReplacesEachFileInItsOwnFormat) {
  ScratchDirectory directory;
  std::vector<std::string> files;
  std::vector<RawPng> inputs;
  for (int i = 0; i < 6; ++i) {
    files.push_back(directory.Path("f" + std::to_string(i) + ".png"));
    inputs.push_back(MakePng(9 + i, 5, PNG_COLOR_TYPE_RGB, 8, 30 + i));
    ASSERT_TRUE(WriteRawPng(files.back(), inputs.back()));
  }
  std::vector<std::string> words = {"tone", "--gamma", "2.2", "--in-place", "--quiet"};
  words.insert(words.end(), files.begin(), files.end());
  const ToolResult run = RunTool(words);
  ASSERT_EQ(run.status, 0) << run.err;
  EnhanceSetting setting = NeutralSetting();
  setting.Gamma = 22;
  const std::vector<std::uint16_t> table = LibraryTable(setting, 256, 256);
  for (int i = 0; i < 6; ++i) {
    RawPng output;
    ASSERT_TRUE(ReadRawPng(files[i], &output));
    ASSERT_EQ(output.rows.size(), inputs[i].rows.size());
    for (std::size_t k = 0; k < output.rows.size(); ++k) {
      ASSERT_EQ(output.rows[k], table[inputs[i].rows[k]]) << files[i] << " sample " << k;
    }
  }
  EXPECT_EQ(directory.Entries().size(), 6u);  // no temporary file left
}

// The summary's counts, in the number each takes.
TEST(ManyFiles, TheSummarySaysOneFileAndOneWritten) {
  const struct {
    int good, bad;
    const char *summary;
  } cases[] = {
      {0, 1, "corvel: 1 of 1 file failed\n"},
      {1, 1, "corvel: 1 of 2 files failed; the other 1 was written\n"},
      {1, 2, "corvel: 2 of 3 files failed; the other 1 was written\n"},
      {2, 1, "corvel: 1 of 3 files failed; the other 2 were written\n"},
      {0, 2, "corvel: 2 of 2 files failed\n"},
  };
  for (const auto &c : cases) {
    ScratchDirectory directory;
    std::vector<std::string> command = {"tone", "-o", directory.Path("out"), "--threads", "1"};
    for (int i = 0; i < c.good + c.bad; ++i) {
      const std::string file = directory.Path("f" + std::to_string(i) + ".png");
      if (i < c.good) {
        ASSERT_TRUE(WriteRawPng(file, MakePng(3, 3, PNG_COLOR_TYPE_RGB, 8, 1)));
      } else {
        WriteFile(file, "not an image\n");
      }
      command.push_back(file);
    }
    const ToolResult run = RunTool(command);
    EXPECT_EQ(run.status, 1);
    const std::size_t last = run.err.rfind('\n', run.err.size() - 2);
    EXPECT_EQ(run.err.substr(last + 1), c.summary) << run.err;
  }
}

TEST(ManyFiles, OutputsThatWouldCollideAreRefused) {
  ScratchDirectory directory;
  std::filesystem::create_directory(directory.Path("a"));
  std::filesystem::create_directory(directory.Path("b"));
  ASSERT_TRUE(WriteRawPng(directory.Path("a/x.png"), MakePng(3, 3, PNG_COLOR_TYPE_RGB, 8, 1)));
  ASSERT_TRUE(WriteRawPng(directory.Path("b/x.png"), MakePng(3, 3, PNG_COLOR_TYPE_RGB, 8, 2)));
  const ToolResult run = RunTool(
      {"tone", directory.Path("a/x.png"), directory.Path("b/x.png"), "-o", directory.Path("out")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("two files would be written to"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(directory.Path("out")));
}

// The progress line of one large file: drawn in a terminal, cleared at the
// end, and never written to a pipe.
TEST(ToolProgress, DrawnInATerminalAndAbsentOnAPipe) {
  if (Shell("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs tmux";
  ScratchDirectory directory;
  // Noise compresses slowly at level 9 on one thread: long enough to be seen.
  ASSERT_TRUE(WriteRawPng(directory.Path("in.png"), MakePng(1500, 1500, PNG_COLOR_TYPE_RGB, 8, 7)));
  const std::vector<std::string> words = {"hue",
                                          directory.Path("in.png"),
                                          directory.Path("out.png"),
                                          "--hue",
                                          "20",
                                          "--compression",
                                          "9",
                                          "--threads",
                                          "1"};

  const ToolResult piped = RunTool(words);
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");

  // A tmux server of this test's own, on its own socket.
  const std::string server = "tmux -L corvel-test-" + std::to_string(getpid());
  std::string command = CORVEL_TOOL_PATH;
  for (const std::string &word : words) command += " " + ShellQuote(word);
  command += "; echo corvel-status-$?; sleep 60";
  ASSERT_EQ(Shell(server + " new-session -d -x 160 -y 12 " + ShellQuote(command)), 0);
  std::string seen;
  std::string last;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    bool ok = false;
    std::FILE *pipe = popen((server + " capture-pane -p 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    last.clear();
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      last.append(buffer, n);
    ok = pclose(pipe) == 0;
    if (ok && last.find("rows") != std::string::npos) seen = last;
    if (last.find("corvel-status-") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Shell(server + " kill-server >/dev/null 2>&1");
  EXPECT_NE(last.find("corvel-status-0"), std::string::npos) << last;
  EXPECT_NE(seen.find("rows"), std::string::npos) << "no progress line seen; last screen:\n"
                                                  << last;
  // Cleared when done: the line holds no progress once the tool has ended.
  EXPECT_EQ(last.find("rows"), std::string::npos) << last;
}

}  // namespace
}  // namespace corvel::testing
