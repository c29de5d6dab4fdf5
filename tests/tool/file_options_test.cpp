// The file options' rows: each option sets its own field and no other.
#include "cli/file_options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace corvel::tool {
namespace {

// Every field, so that a value stored in the wrong one shows twice.
std::string Fields(const FileOptions &o) {
  // The test compares nothing but this text, so a new field must be added here or a value stored
  // in it goes unseen. Flags print as 0 or 1 and the enums as their numbers.
  std::ostringstream text;
  text << "format " << o.formatGiven << "/" << static_cast<int>(o.format) << ", quality "
       << o.quality << "/" << o.qualityGiven << ", lossless " << o.lossless << ", compression "
       << o.compression << ", strip " << o.strip << ", sampling " << static_cast<int>(o.sampling)
       << ", max pixels " << o.maxPixels << ", max memory " << o.maxMemory << ", threads "
       << o.threads << ", directory '" << o.directory << "', in place " << o.inPlace << ", quiet "
       << o.quiet;
  return text.str();
}

TEST(FileOptionRows, EachOptionSetsItsOwnField) {
  struct Case {
    std::vector<std::string> words;
    void (*expect)(FileOptions *);
  };
  // The words are paired with the change they should make to a default FileOptions. Some options
  // make two changes: --quality and --format also set their "given" flags. --max-memory counts in
  // MiB, so 64 must arrive as 64 << 20, or 67108864 bytes.
  const Case cases[] = {
      {{"--quality", "37"},
       [](FileOptions *o) {
         o->quality = 37;
         o->qualityGiven = true;
       }},
      {{"--compression", "3"}, [](FileOptions *o) { o->compression = 3; }},
      {{"--threads", "7"}, [](FileOptions *o) { o->threads = 7; }},
      {{"--max-pixels", "1000"}, [](FileOptions *o) { o->maxPixels = 1000; }},
      {{"--max-memory", "64"}, [](FileOptions *o) { o->maxMemory = std::uint64_t{64} << 20; }},
      {{"--format", "webp"},
       [](FileOptions *o) {
         o->format = ImageFormat::kWebp;
         o->formatGiven = true;
       }},
      {{"--format", "jpg"},
       [](FileOptions *o) {
         o->format = ImageFormat::kJpeg;
         o->formatGiven = true;
       }},
      {{"--sampling", "422"}, [](FileOptions *o) { o->sampling = ChromaSampling::k422; }},
      {{"--sampling", "444"}, [](FileOptions *o) { o->sampling = ChromaSampling::k444; }},
      {{"-o", "out"}, [](FileOptions *o) { o->directory = "out"; }},
      {{"--output-dir", "there"}, [](FileOptions *o) { o->directory = "there"; }},
      {{"--lossless"}, [](FileOptions *o) { o->lossless = true; }},
      {{"--strip"}, [](FileOptions *o) { o->strip = true; }},
      {{"--in-place"}, [](FileOptions *o) { o->inPlace = true; }},
      {{"--quiet"}, [](FileOptions *o) { o->quiet = true; }},
  };
  for (const Case &c : cases) {
    // A fresh object for each case, since a field left over from the previous one would look like
    // a stray store. The rows write through the pointer to it, so it has to outlive the options
    // built from it.
    FileOptions read;
    const CommandOptions options{"tone", "", FileOptionRows(&read), ""};
    std::vector<std::string> positional;
    ASSERT_EQ(ReadOptions(options, c.words, &positional), kReadOn) << c.words[0];
    EXPECT_TRUE(positional.empty());
    FileOptions expected;
    // The expectation starts from the same defaults and changes only what the case names, so any
    // other field the parser touched makes the two texts differ.
    c.expect(&expected);
    EXPECT_EQ(Fields(read), Fields(expected)) << c.words[0];
  }
}

}  // namespace
}  // namespace corvel::tool
