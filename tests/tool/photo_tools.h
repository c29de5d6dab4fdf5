// Sample photos made by other programs (Pillow, ImageMagick) and what those
// programs decode from a file, for the tests of formats and many files.
#ifndef CORVEL_TESTS_TOOL_PHOTO_TOOLS_H
#define CORVEL_TESTS_TOOL_PHOTO_TOOLS_H

#include <cstdint>
#include <string>
#include <vector>

namespace corvel::testing {

// Whether Debian's Pillow (python3-pil) and ImageMagick's convert are there;
// the tests that need them skip without them.
bool HaveSampleMakers();

// Runs photo_samples.py with these words (each quoted for the shell);
// returns its standard output, and false in *ok when it fails.
std::string RunSampleScript(const std::vector<std::string> &words, bool *ok);

// The samples of a file as ImageMagick decodes them: `map` is "gray",
// "rgb" or "rgba", depth 8 or 16 (16-bit samples most significant byte
// first). Empty when convert fails.
std::vector<std::uint8_t> DecodeWithImageMagick(const std::string &path, const std::string &map,
                                                int depth);

// Runs a shell command; its exit status.
int Shell(const std::string &command);
std::string ShellQuote(const std::string &text);

}  // namespace corvel::testing

#endif
