// What the tool reads: standard input and output for "-", and damaged PNG
// files, each damage reported once as a warning or as a plain error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <thread>
#include <vector>

#include "photo_tools.h"
#include "png_builder.h"
#include "png_files.h"
#include "tool_runner.h"

namespace corvel::testing {
namespace {

TEST(StandardStreams, DashIsStandardInputAndOutput) {
  ScratchDirectory directory;
  const std::string in = directory.Path("in.png");
  ASSERT_TRUE(WriteRawPng(in, MakePng(13, 5, PNG_COLOR_TYPE_RGB, 8, 6)));
  // The command word comes first and its options after it, so that the two file arguments can be
  // put between them.
  const std::vector<std::vector<std::string>> commands = {{"tone", "--gamma", "1.4"},
                                                          {"hue", "--hue", "50"}};
  for (const std::vector<std::string> &command : commands) {
    std::vector<std::string> toFile = {command[0], in, directory.Path("file.png")};
    toFile.insert(toFile.end(), command.begin() + 1, command.end());
    ASSERT_EQ(RunTool(toFile).status, 0);
    // The run between named files gives the reference; the piped run has to produce the same
    // bytes.
    const std::string expected = ReadFile(directory.Path("file.png"));

    RunOptions fromStdin;
    fromStdin.stdinPath = in;
    // Only words 1 and 2, the input and output, change to "-"; the options stay identical, so any
    // difference comes from the streams.
    std::vector<std::string> piped = toFile;
    piped[1] = "-";
    piped[2] = "-";
    const ToolResult run = RunTool(piped, fromStdin);
    EXPECT_EQ(run.status, 0) << command[0] << ": " << run.err;
    EXPECT_TRUE(run.out == expected) << command[0];
    // Standard output carries the image itself, and standard error must stay empty on success.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"file.png", "in.png"}));
  }
}

// An IN that cannot seek, a FIFO or bash's <(...), is read as "-" is; the
// image is larger than a pipe's buffer.
TEST(StandardStreams, AFifoOrProcessSubstitutionIsReadAsStandardInputIs) {
  ScratchDirectory directory;
  const std::string in = directory.Path("in.png");
  ASSERT_TRUE(WriteRawPng(in, MakePng(200, 150, PNG_COLOR_TYPE_RGB, 16, 6)));
  const std::string image = ReadFile(in);
  // The raw samples take 200 x 150 x 3 x 2 = 180000 bytes. The file has to exceed twice 64 KiB, so
  // that it cannot sit in the pipe whole and the tool must go on reading while the writer is still
  // writing.
  ASSERT_GT(image.size(), 65536u * 2);
  ASSERT_EQ(RunTool({"tone", in, directory.Path("file.png"), "--gamma", "1.4"}).status, 0);
  const std::string expected = ReadFile(directory.Path("file.png"));

  const std::string fifo = directory.Path("in.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own thread
  // beside the tool.
  std::thread writer([&] { WriteFile(fifo, image); });
  const ToolResult run = RunTool({"tone", fifo, directory.Path("fifo.png"), "--gamma", "1.4"});
  // Joined before any check, because destroying a thread that is still joinable ends the whole
  // process.
  writer.join();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(ReadFile(directory.Path("fifo.png")) == expected);

  // Process substitution is bash syntax, so bash is called explicitly. The paths are quoted once
  // for bash, and the finished command once more for the shell that starts it.
  const std::string substituted = directory.Path("substituted.png");
  EXPECT_EQ(
      Shell("bash -c " + ShellQuote(ShellQuote(CORVEL_TOOL_PATH) + " tone <(cat " + ShellQuote(in) +
                                    ") " + ShellQuote(substituted) + " --gamma 1.4")),
      0);
  EXPECT_TRUE(ReadFile(substituted) == expected);
  EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"fifo.png", "file.png", "in.fifo",
                                                           "in.png", "substituted.png"}));
}

TEST(StandardStreams, AnImageIsNotWrittenToATerminal) {
  ScratchDirectory directory;
  ASSERT_TRUE(WriteRawPng(directory.Path("in.png"), MakePng(4, 4, PNG_COLOR_TYPE_RGB, 8, 6)));
  // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
    GTEST_SKIP() << "no pseudo-terminal";
  }
  RunOptions toTerminal;
  // The tool's output goes to the slave side, which is a real terminal to it. The master
  // descriptor stays open until both commands have run.
  toTerminal.stdoutPath = ptsname(terminal);
  const std::vector<std::vector<std::string>> commands = {
      {"tone", directory.Path("in.png"), "-"},
      {"hue", directory.Path("in.png"), "-", "--saturation", "5"}};
  for (const std::vector<std::string> &command : commands) {
    const ToolResult run = RunTool(command, toTerminal);
    // Status 2 is the code for a wrong command line, not the 1 given for a damaged file.
    EXPECT_EQ(run.status, 2) << command[0];
    EXPECT_NE(run.err.find("standard output is a terminal"), std::string::npos) << run.err;
    // The first newline is also the last character, so the message is exactly one line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
  close(terminal);
}

std::string Compressed(const std::string &data) {
  // compressBound gives the worst-case size, so compress has room for any input. It then sets size
  // to the length really used, and only that many bytes are returned.
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(data.size())));
  uLongf size = static_cast<uLongf>(packed.size());
  compress(packed.data(), &size, reinterpret_cast<const Bytef *>(data.data()),
           static_cast<uLong>(data.size()));
  return std::string(reinterpret_cast<const char *>(packed.data()), size);
}

// Two rows of four RGB pixels, unfiltered.
std::string RgbRows() {
  std::string rows;
  for (int y = 0; y < 2; ++y) {
    // Each row opens with filter type 0, followed by 4 x 3 = 12 samples. The largest, 20 * 11 + 1
    // = 221, still fits a byte, and the two rows make 26 bytes.
    rows += '\0';
    for (int i = 0; i < 12; ++i) rows += static_cast<char>(20 * i + y);
  }
  return rows;
}

// Status 0 goes with a warning and a written image, 1 with an error and no output. The '@' in the
// message stands for the input's path, known only once the case runs.
struct DamageCase {
  const char *name;
  std::string png;
  int status;
  const char *message;  // part of the one line on stderr
};

TEST(DamagedInput, EachDamageIsOneLineWarningOrError) {
  const std::string rgb = PngStart(4, 2, 8, PNG_COLOR_TYPE_RGB);
  // Strings with NUL bytes inside are given their length, or they would end at the first one. In
  // the first case the row is a filter byte and the indices 0, 1, 5, 1, while the six PLTE bytes
  // make only two colours, so 5 is out of range. The last case joins the first 8 bytes of the good
  // IDAT chunk, its length and type, to the rest of the same chunk built with a bad CRC.
  const DamageCase cases[] = {
      {"palette index beyond the palette",
       PngStart(4, 1, 8, PNG_COLOR_TYPE_PALETTE) + PngChunk("PLTE", "\x10\x20\x30\x40\x50\x60") +
           PngImageData(std::string("\0\x00\x01\x05\x01", 5)) + PngEnd(),
       0, "warning: '@': pixels refer to colours beyond the palette (read as black)"},
      {"extra image data", rgb + PngImageData(RgbRows() + std::string(40, '\x07')) + PngEnd(), 0,
       "warning: '@': extra image data after the last row was ignored"},
      {"ancillary chunk with a bad CRC",
       rgb + PngChunk("tEXt", std::string("Title\0x", 7), true) + PngImageData(RgbRows()) +
           PngEnd(),
       0, "warning: '@': a damaged chunk (bad CRC) was skipped"},
      {"invalid colour profile",
       rgb + PngChunk("iCCP", std::string("bad\0\0", 5) + Compressed("not a profile")) +
           PngImageData(RgbRows()) + PngEnd(),
       0, "warning: '@': the colour profile is invalid and was dropped"},
      {"animated",
       rgb + PngChunk("acTL", BigEndian32(2) + BigEndian32(0)) + PngImageData(RgbRows()) + PngEnd(),
       0, "warning: '@': an animated PNG: only its first frame is kept"},
      {"image data with a bad CRC",
       rgb + PngImageData(RgbRows()).substr(0, 8) +
           PngChunk("IDAT", Compressed(RgbRows()), true).substr(8) + PngEnd(),
       1, "'@': damaged PNG: "},
  };
  for (const DamageCase &damage : cases) {
    // A new directory for each case makes the file count below exact: two with an output, one when
    // only the input remains.
    ScratchDirectory directory;
    const std::string in = directory.Path("in.png");
    WriteFile(in, damage.png);
    const ToolResult run = RunTool({"tone", in, directory.Path("out.png"), "--gamma", "1.2"});
    EXPECT_EQ(run.status, damage.status) << damage.name << ": " << run.err;
    std::string message = damage.message;
    message.replace(message.find('@'), 1, in);
    // Only the start is compared, since the damaged PNG message goes on with a detail that the
    // case leaves open.
    EXPECT_EQ(run.err.rfind("corvel: " + message, 0), 0u) << damage.name << ": " << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << damage.name << ": " << run.err;
    EXPECT_EQ(directory.Entries().size(), damage.status == 0 ? 2u : 1u) << damage.name;
  }
}

TEST(DamagedInput, PaletteIndicesBeyondThePaletteReadAsBlack) {
  ScratchDirectory directory;
  // The row is a filter byte and the indices 1, 9, 0 into a palette of two colours. They should
  // read as the second colour, black for the missing entry 9, and the first colour.
  WriteFile(directory.Path("in.png"), PngStart(3, 1, 8, PNG_COLOR_TYPE_PALETTE) +
                                          PngChunk("PLTE", "\x10\x20\x30\x40\x50\x60") +
                                          PngImageData(std::string("\0\x01\x09\x00", 4)) +
                                          PngEnd());
  // No adjustment is given, so the palette's own values are expected in the output.
  ASSERT_EQ(RunTool({"tone", directory.Path("in.png"), directory.Path("out.png")}).status, 0);
  RawPng output;
  ASSERT_TRUE(ReadRawPng(directory.Path("out.png"), &output));
  // This palette has no transparency, so the output is plain RGB with three bytes a pixel.
  ASSERT_EQ(output.colourType, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(output.rows, (std::vector<std::uint8_t>{0x40, 0x50, 0x60, 0, 0, 0, 0x10, 0x20, 0x30}));
}

}  // namespace
}  // namespace corvel::testing
