// corvel table, demo, --help and --version.
#include <gtest/gtest.h>

#include <corvel.h>

#include <sstream>
#include <string>
#include <vector>

#include "png_files.h"
#include "reference.h"
#include "tool_runner.h"

namespace corvel::testing {
namespace {

// Builds the text that the table command must print to the byte: a header, then one line for each
// entry with its index counted from 0, the last one ending in a newline too.
std::string ExpectedCsv(const std::vector<std::uint16_t> &table) {
  std::string csv = "index,value\n";
  for (std::size_t i = 0; i < table.size(); ++i) {
    csv += std::to_string(i) + "," + std::to_string(table[i]) + "\n";
  }
  return csv;
}

TEST(TableCommand, CsvIsTheLibraryTable) {
  const ToolResult neutral = RunTool({"table"});
  ASSERT_EQ(neutral.status, 0) << neutral.err;
  // With no options the command must use the neutral setting and 256 levels on both sides, so this
  // pins the defaults.
  EXPECT_EQ(neutral.out, ExpectedCsv(LibraryTable(NeutralSetting(), 256, 256)));

  const ToolResult run =
      RunTool({"table", "--gamma", "2.2", "--contrast", "-20", "--curve", "40:60", "--gain", "0.9",
               "--in-levels", "1024", "--out-levels=4096", "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const CurvePoint curve[] = {{40, 60}};
  EnhanceSetting setting = NeutralSetting();
  // The setting holds gamma in tenths: 2.2 on the command line is 22 here, while contrast and gain
  // keep their numbers.
  setting.Gamma = 22;
  setting.Contrast = -20;
  setting.Gain = 0.9f;
  setting.CurvePointCount = 1;
  // The setting only points at the array, so the array must live until LibraryTable has returned.
  setting.CurvePoints = curve;
  EXPECT_EQ(run.out, ExpectedCsv(LibraryTable(setting, 1024, 4096)));

  // Decimal exponents are numbers too.
  const ToolResult exponent = RunTool({"table", "--gain", "2.5e-1"});
  EnhanceSetting quarter = NeutralSetting();
  // 0.25 is exact in a float, so any difference comes from how the exponent was read, not from
  // rounding.
  quarter.Gain = 0.25f;
  EXPECT_EQ(exponent.out, ExpectedCsv(LibraryTable(quarter, 256, 256)));
}

TEST(TableCommand, SvgPlotToAFile) {
  ScratchDirectory directory;
  const ToolResult run = RunTool({"table", "--curve", "64:40,128:150,192:220", "--format", "svg",
                                  "-o", directory.Path("curve.svg")});
  ASSERT_EQ(run.status, 0) << run.err;
  // With -o the plot goes to the file alone, and the directory listing below shows that nothing
  // else, such as a temporary file, stays beside it.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"curve.svg"});
  const std::string svg = ReadFile(directory.Path("curve.svg"));
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
  EXPECT_NE(svg.find("<polyline"), std::string::npos);
  EXPECT_NE(svg.find("stroke-dasharray"), std::string::npos);  // the identity
  std::size_t circles = 0;
  // Counts the opening circle tags, one for each of the three points given to --curve; the search
  // resumes one character after the last hit.
  for (std::size_t at = svg.find("<circle"); at != std::string::npos;
       at = svg.find("<circle", at + 1)) {
    ++circles;
  }
  EXPECT_EQ(circles, 3u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// The commands that demo prints, after "= corvel ".
std::vector<std::vector<std::string>> PrintedCommands(const std::string &out) {
  std::vector<std::vector<std::string>> commands;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t at = line.find("= corvel ");
    if (at == std::string::npos) continue;
    // Skips the 9 characters of "= corvel " and splits the rest at white space, so quoting is not
    // understood: an argument with a space in it would come out as two words.
    std::istringstream words(line.substr(at + 9));
    std::vector<std::string> command;
    for (std::string word; words >> word;) command.push_back(word);
    commands.push_back(command);
  }
  return commands;
}

TEST(DemoCommand, WritesTheFilesThatItsPrintedCommandsMake) {
  ScratchDirectory directory;
  // Neither "new" nor "demo" exists yet, so the command has to create both levels.
  const std::string demo = directory.Path("new/demo");
  const ToolResult run = RunTool({"demo", demo});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  RawPng sample;
  ASSERT_TRUE(ReadRawPng(demo + "/sample.png", &sample));
  EXPECT_EQ(sample.width, 512u);
  EXPECT_EQ(sample.height, 384u);
  EXPECT_EQ(sample.colourType, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(sample.depth, 8);

  // Running what demo says it ran, in the demo directory, gives its files.
  const std::vector<std::vector<std::string>> commands = PrintedCommands(run.out);
  ASSERT_EQ(commands.size(), 3u) << run.out;
  for (std::vector<std::string> command : commands) {
    std::string made;
    // Changes the copied command in place. The sample is read from the demo directory, while an
    // output gets the prefix "again-", so that demo's own file stays there to be compared with.
    for (std::string &word : command) {
      if (word == "sample.png") {
        word = demo + "/" + word;
      } else if (word == "tone.png" || word == "hue.png" || word == "curve.svg") {
        made = word;
        word = demo + "/again-" + word;
      }
    }
    // A command that names none of the three outputs would leave nothing to compare, so it fails
    // here.
    ASSERT_FALSE(made.empty()) << run.out;
    const ToolResult again = RunTool(command);
    ASSERT_EQ(again.status, 0) << again.err;
    // Byte for byte: the same pixels, metadata and compression.
    EXPECT_TRUE(ReadFile(demo + "/again-" + made) == ReadFile(demo + "/" + made)) << made;
  }
}

TEST(ToolHelp, EveryCommandHasHelpAndTheVersionIsTheLibrarys) {
  for (const char *command : {"tone", "hue", "table", "demo"}) {
    const ToolResult run = RunTool({command, "--help"});
    EXPECT_EQ(run.status, 0) << command;
    // rfind with position 0 looks only at the start of the text, so the usage line must come
    // first.
    EXPECT_EQ(run.out.rfind(std::string("Usage: corvel ") + command, 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
  }
  const ToolResult help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: corvel COMMAND", 0), 0u) << help.out;
  const ToolResult version = RunTool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("corvel ") + CORVEL_VERSION_STRING + "\n");
}

}  // namespace
}  // namespace corvel::testing
