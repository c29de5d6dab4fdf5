// The tool's failures: one line on stderr starting "corvel:", status 1 for
// failed work and 2 for wrong usage, and no output file left behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "photo_tools.h"
#include "png_files.h"
#include "tool_runner.h"

namespace corvel::testing {
namespace {

// One command line that must fail. The test runs the tool with it and checks the status, the
// single line on stderr, an empty stdout and an unchanged scratch directory.
struct ErrorCase {
  std::vector<std::string> arguments;  // "@" starts the name of a file in the scratch directory
  int status;
  // Only a fragment is compared, so a case need not spell out the scratch directory's path, which
  // the message may contain.
  const char *message;  // part of the line on stderr
};

// Names after "@" are either files the test prepares or, like missing.png, deliberately absent.
// Many values lie just past a limit: 63 pixels for an 8x8 image of 64, a hue of 361, or
// 2147483648, one more than a 32-bit int holds.
const ErrorCase kErrorCases[] = {
    // Input and output.
    {{"tone", "@missing.png", "@out.png"}, 1, "cannot read"},
    {{"tone", "@text.png", "@out.png"}, 1, "not a PNG, JPEG, TIFF or WebP file"},
    {{"tone", "@truncated.png", "@out.png"}, 1, "damaged PNG"},
    {{"tone", "@corrupt.png", "@out.png"}, 1, "damaged PNG"},
    {{"tone", "@in.png", "@no-such-directory/out.png"}, 1, "cannot write"},
    {{"tone", "@new\nline\x01.png", "@out.png"}, 1, "new\\nline\\x01.png': No such file"},
    {{"tone", "@in.png", "@no-such\tdirectory/out.png"}, 1, "no-such\\tdirectory/out.png': "},
    {{"tone", "@in.png", "@existing-directory"}, 1, "cannot write"},
    {{"hue", "@text.png", "@out.png", "--hue", "10"}, 1, "not a PNG, JPEG, TIFF or WebP file"},
    {{"hue", "@in.png", "@no-such-directory/out.png", "--hue", "10"}, 1, "cannot write"},
    {{"tone", "@in.png", "@out.png", "--max-pixels", "63"}, 1, "large (8x8; at most 63 pixels)"},
    {{"tone", "@in.png", "@out.png", "--max-pixels", "1"}, 1, "large (8x8; at most 1 pixel)"},
    {{"tone", "@in.png", "@out.jpg", "--depth", "16"}, 1, "JPEG holds 8-bit samples only"},
    {{"tone", "@in.png", "@out.webp", "--depth", "16"}, 1, "WebP holds 8-bit samples only"},
    {{"tone", "@alpha.png", "@out.jpg"}, 1, "JPEG has no alpha channel"},
    {{"table", "-o", "@no-such-directory/table.csv"}, 1, "cannot write"},
    {{"demo", "@text.png"}, 1, "cannot create"},
    // Option values.
    {{"tone", "@in.png", "@out.png", "--gamma", "2.25"}, 2, "not a multiple of 0.1"},
    {{"tone", "@in.png", "@out.png", "--gamma", "12.8"}, 2, "out of range"},
    {{"tone", "@in.png", "@out.png", "--gamma", "two"}, 2, "not a number"},
    {{"tone", "@in.png", "@out.png", "--brightness", "ten"}, 2, "not a whole number"},
    {{"tone", "@in.png", "@out.png", "--contrast", "2147483648"}, 2, "out of range"},
    {{"tone", "@in.png", "@out.png", "--gain", "1.5x"}, 2, "not a decimal number"},
    {{"tone", "@in.png", "@out.png", "--gain", "0x10"}, 2, "'0x10' is not a decimal number"},
    {{"tone", "@in.png", "@out.png", "--gain", "inf"}, 2, "not a decimal number"},
    {{"tone", "@in.png", "@out.png", "--gain", "1e"}, 2, "not a decimal number"},
    {{"tone", "@in.png", "@out.png", "--brightness", "0x10"}, 2, "not a whole number"},
    {{"tone", "@in.png", "@out.png", "--gain", "1e39"}, 2, "out of range"},
    {{"tone", "@in.png", "@out.png", "--input-levels", "10"}, 2, "LO:HI"},
    {{"tone", "@in.png", "@out.png", "--output-levels", "0:256"}, 2, "out of range"},
    {{"tone", "@in.png", "@out.png", "--curve",
      "10:1,20:2,30:3,40:4,50:5,60:6,70:7,80:8,90:9,100:10,110:11"},
     2,
     "more than 10 points"},
    {{"tone", "@in.png", "@out.png", "--curve", "0:10"}, 2, "out of range"},
    {{"tone", "@in.png", "@out.png", "--curve", "50:10,50:20"}, 2, "two points at X 50"},
    {{"tone", "@in.png", "@out.png", "--curve", "50"}, 2, "X:Y"},
    {{"tone", "@in.png", "@out.png", "--depth", "12"}, 2, "8 or 16"},
    {{"tone", "@in.png", "@out.png", "--contrast"}, 2, "needs a value"},
    {{"hue", "@in.png", "@out.png", "--hue", "361"}, 2, "out of range"},
    {{"hue", "@in.png", "@out.png", "--saturation", "-201"}, 2, "out of range"},
    {{"hue", "@in.png", "@out.png", "--hue", "5", "--threads", "0"}, 2, "out of range"},
    {{"table", "--in-levels", "65537"}, 2, "out of range"},
    {{"table", "--format", "pdf"}, 2, "csv or svg"},
    // Words.
    {{"tone", "@in.png", "@out.png", "--frobnicate"}, 2, "unknown option '--frobnicate'"},
    {{"tone", "@in.png"}, 2, "needs IN and OUT"},
    {{"tone", "@in.png", "@in.png", "@out.png"}, 2, "needs IN and OUT"},
    {{"tone", "@in.png", "@out.bmp"}, 2, "names no format the tool writes"},
    {{"tone", "@in.png", "@out.jpg", "--format", "png"}, 2, "extension says JPEG but --format"},
    {{"tone", "@in.png", "@out.png", "--format", "gif"}, 2, "'gif' is not png, jpeg, tiff"},
    {{"tone", "@in.png", "--in-place", "--format", "png"}, 2, "--in-place keeps each file's"},
    {{"tone", "@in.png", "-o", "@d", "--in-place"}, 2, "exclude each other"},
    {{"tone", "-", "-o", "@d"}, 2, "standard input cannot be one of many"},
    {{"tone", "--in-place"}, 2, "needs at least one FILE"},
    {{"tone", "@in.png", "@out.png", "--strip=yes"}, 2, "--strip takes no value"},
    {{"tone", "@in.png", "@out.png", "--quality", "0"}, 2, "out of range"},
    {{"hue", "@in.png", "@out.png"}, 2, "needs --hue or --saturation"},
    {{"table", "extra"}, 2, "unexpected argument"},
    {{"demo", "@a", "@b"}, 2, "at most one directory"},
    {{"frobnicate"}, 2, "unknown command"},
    {{"--version", "extra"}, 2, "--version takes no arguments"},
    {{"--help", "extra"}, 2, "--help takes no arguments"},
    {{"--help=yes"}, 2, "unknown command '--help=yes'"},
    {{"tone", "--help=yes"}, 2, "unknown option '--help'"},
    {{}, 2, "missing command"},
};

TEST(ToolErrors, OneLineStatusByKindAndNothingLeftBehind) {
  for (const ErrorCase &error : kErrorCases) {
    // Each case gets a directory of its own, so a file left behind by one cannot slip into the
    // next one's starting list.
    ScratchDirectory directory;
    ASSERT_TRUE(WriteRawPng(directory.Path("in.png"), MakePng(8, 8, PNG_COLOR_TYPE_RGB, 8, 5)));
    WriteFile(directory.Path("text.png"), "not an image\n");
    ASSERT_TRUE(
        WriteRawPng(directory.Path("alpha.png"), MakePng(4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8, 5)));
    const std::string png = ReadFile(directory.Path("in.png"));
    // The first half keeps the PNG signature, so the tool still recognises the format and has to
    // report damage, not an unknown file type.
    WriteFile(directory.Path("truncated.png"), png.substr(0, png.size() / 2));
    std::string corrupt = png;
    // Exclusive or with a nonzero mask is sure to change the byte, where a fixed value might
    // happen to equal it. The file's length and its signature stay as they were.
    corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);
    WriteFile(directory.Path("corrupt.png"), corrupt);
    // A directory standing where the output should go makes the write fail even though its parent
    // exists.
    std::filesystem::create_directory(directory.Path("existing-directory"));
    // The list is taken after all inputs are in place, so any difference after the run is the
    // tool's doing.
    const std::vector<std::string> before = directory.Entries();

    std::vector<std::string> arguments;
    std::string command;
    for (const std::string &word : error.arguments) {
      // "@out.png" becomes a path in the scratch directory, while "tone" or "-" goes through
      // unchanged. The command text keeps the short form for the failure messages.
      arguments.push_back(word[0] == '@' ? directory.Path(word.substr(1)) : word);
      command += " " + word;
    }
    const ToolResult run = RunTool(arguments);
    EXPECT_EQ(run.status, error.status) << command << "\n" << run.err;
    EXPECT_EQ(run.err.rfind("corvel: ", 0), 0u) << command << "\n" << run.err;
    // The first newline must be the last character, so there is exactly one line, even for a file
    // name that contains a newline. Empty text would pass, since npos equals 0 - 1 in unsigned
    // arithmetic, but the prefix check above catches that.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << command << "\n" << run.err;
    EXPECT_NE(run.err.find(error.message), std::string::npos) << command << "\n" << run.err;
    EXPECT_EQ(run.out, "") << command;
    // This catches a partial output as well as any temporary file the tool did not remove.
    EXPECT_EQ(directory.Entries(), before) << command;
  }
}

TEST(ToolErrors, AFullStandardOutputFails) {
  ScratchDirectory directory;
  RunOptions full;
  // On Linux every write to /dev/full fails as if the disk were full. Short text such as the
  // version may sit in a buffer until the end, so the tool has to notice a failed flush as well.
  full.stdoutPath = "/dev/full";
  // The demo gets a directory it can create, so its failure has to come from printing and not from
  // its files.
  const std::vector<std::vector<std::string>> commands = {
      {"--help"}, {"--version"}, {"tone", "--help"}, {"table"}, {"demo", directory.Path("demo")}};
  for (const std::vector<std::string> &command : commands) {
    const ToolResult run = RunTool(command, full);
    EXPECT_EQ(run.status, 1) << command[0];
    EXPECT_EQ(run.err.rfind("corvel: cannot write to standard output", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

// A reader that goes away (`| head -c 10`) or a closed standard output is a
// failed write, status 1 with one line, not a death by SIGPIPE; with
// standard error gone too, the status alone says so. The outputs are larger
// than a pipe's buffer.
TEST(ToolErrors, AGoneOrClosedStandardOutputIsStatusOneAndOneLine) {
  ScratchDirectory directory;
  const std::string in = directory.Path("in.png");
  ASSERT_TRUE(WriteRawPng(in, MakePng(400, 300, PNG_COLOR_TYPE_RGB, 16, 5)));
  // The path is quoted for bash here, and the whole command is quoted once more below for the
  // shell that starts bash.
  const std::string tool = ShellQuote(CORVEL_TOOL_PATH);
  const std::string tone = tool + " tone " + ShellQuote(in) + " - --gamma 1.4";
  // 65536 is the most levels the option accepts; the error table above has 65537 refused.
  const std::string table = tool + " table --in-levels 65536";
  // A pipeline's status is normally that of its last command, here head, which succeeds.
  // PIPESTATUS[0] gives the tool's own, and as it is a bash array the commands cannot run under a
  // plain sh.
  const struct {
    std::string command;  // run by bash, its status that of the tool
    const char *err;      // the whole of stderr
  } cases[] = {
      {tone + " | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}",
       "corvel: cannot write standard output: Broken pipe\n"},
      {table + " | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}",
       "corvel: cannot write to standard output: Broken pipe\n"},
      {tone + " 2>&- | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}", ""},
      {tone + " >&-", "corvel: cannot write standard output: Bad file descriptor\n"},
      {table + " >&-", "corvel: cannot write to standard output: Bad file descriptor\n"},
  };
  const std::string err = directory.Path("err");
  for (const auto &c : cases) {
    // The outer redirection collects stderr in a file. Where the command itself closes the tool's
    // stderr with 2>&-, nothing reaches that file and the expected text is empty.
    const int status = Shell("bash -c " + ShellQuote(c.command) + " 2>" + ShellQuote(err));
    EXPECT_EQ(status, 1) << c.command;
    EXPECT_EQ(ReadFile(err), c.err) << c.command;
  }
  // Only the test's own two files may remain.
  EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"err", "in.png"}));
}

// At each documented size limit and one past it: --max-pixels in every
// input format, and WebP's 16383 pixels in either direction.
TEST(ToolErrors, SizeLimitsHoldExactlyAtTheLimit) {
  ScratchDirectory directory;
  ASSERT_TRUE(WriteRawPng(directory.Path("in.png"), MakePng(8, 8, PNG_COLOR_TYPE_RGB, 8, 5)));
  for (const char *extension : {".png", ".jpg", ".tif", ".webp"}) {
    const std::string in = directory.Path(std::string("in") + extension);
    // The PNG is the source for the other formats, which the tool itself writes by extension, so
    // each input has the same 8x8 size.
    if (std::string(extension) != ".png") {
      ASSERT_EQ(RunTool({"tone", directory.Path("in.png"), in}).status, 0) << extension;
    }
    // 8 x 8 is 64 pixels, so a limit of 64 must still let the image through and 63 must refuse it.
    const ToolResult at = RunTool({"tone", in, directory.Path("out.png"), "--max-pixels", "64"});
    EXPECT_EQ(at.status, 0) << extension << ": " << at.err;
    const ToolResult past = RunTool({"tone", in, directory.Path("out.png"), "--max-pixels", "63"});
    EXPECT_EQ(past.status, 1) << extension;
    // The whole text is compared, which also shows that the message names the input and not the
    // output.
    EXPECT_EQ(past.err, "corvel: '" + in + "': image too large (8x8; at most 63 pixels)\n");
  }
  for (const std::uint32_t size : {16383u, 16384u}) {
    // Each direction is tried alone with the other side one pixel long, so a check of only the
    // width or only the height would be found, and the images stay small.
    for (const bool wide : {true, false}) {
      const std::string in = directory.Path("line.png");
      ASSERT_TRUE(
          WriteRawPng(in, MakePng(wide ? size : 1, wide ? 1 : size, PNG_COLOR_TYPE_RGB, 8, 5)));
      const std::string out = directory.Path("line.webp");
      const ToolResult run = RunTool({"tone", in, out});
      const std::string label = std::to_string(size) + (wide ? " wide" : " high");
      if (size == 16383) {
        EXPECT_EQ(run.status, 0) << label << ": " << run.err;
        EXPECT_EQ(run.err, "") << label;
      } else {
        EXPECT_EQ(run.status, 1) << label;
        EXPECT_EQ(run.err, "corvel: cannot write '" + out +
                               "': WebP images are at most 16383 pixels wide and high\n")
            << label;
        // This means something only because the unlink below removed the files written at 16383;
        // one of those left in place would still exist here.
        EXPECT_FALSE(std::filesystem::exists(out)) << label;
      }
      // After a refused size there is no file to remove, so the result is not checked.
      unlink(out.c_str());
    }
  }
}

TEST(ToolErrors, FailureKeepsAnExistingOutputAsItWas) {
  ScratchDirectory directory;
  WriteFile(directory.Path("text.png"), "not an image\n");
  // The old output is in place before the run. The tool must not open or empty it until the input
  // has proved readable, and text.png never does.
  WriteFile(directory.Path("out.png"), "the old output");
  const ToolResult run =
      RunTool({"tone", directory.Path("text.png"), directory.Path("out.png"), "--gamma", "2"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(directory.Path("out.png")), "the old output");
  // The comparison depends on order, so the names stand in the order Entries returns them. A third
  // name would be a leftover temporary file.
  EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"out.png", "text.png"}));
}

}  // namespace
}  // namespace corvel::testing
