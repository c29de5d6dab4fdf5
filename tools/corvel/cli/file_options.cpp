// The file options of tone and hue: the value, its option rows and the
// help on files, formats and metadata.
#include "file_options.h"

#include <cstdint>
#include <functional>
#include <string>

#include "arguments.h"
#include "formats/diagnostics.h"

namespace corvel::tool {

// Turns the file options of a command line into fields of one FileOptions. FileOptionRows only
// builds the table: each setter holds the caller's pointer and writes through it later, when a
// reader of the table calls it with the option's name and text. A setter judges its own value
// alone, so nothing here compares options with each other. The help text repeats formats, ranges
// and defaults that the rows state too, and the two have to be changed together. The text can be
// used from other sources only because the included header declares it extern; a const array is
// otherwise local to its source file.
const char kPhotoFilesHelp[] =
    "Formats: PNG, JPEG, TIFF and WebP are read, the input's format known from its\n"
    "content. OUT's extension (.png; .jpg, .jpeg; .tif, .tiff; .webp) gives the\n"
    "output format; --format must agree with it, and names the format of '-' and of\n"
    "names without an extension (otherwise the input's format). An unknown\n"
    "extension is refused. TIFF: every page (a file of several pages is refused for\n"
    "the other formats); grey of 1, 2, 4, 8 or 16 bits (under 8 read as 8),\n"
    "palettes (read as RGB of 8 or 16 bits, as their colours need) and RGB of 8 or\n"
    "16 bits, with or without alpha, strips or tiles, any compression libtiff\n"
    "decodes; written with deflate, 16 bits kept.\n"
    "Premultiplied (associated) alpha stays so in TIFF, adjusted as stored; for PNG\n"
    "and WebP the colour is divided by alpha, round(c * max / a), 0 where a is 0.\n"
    "JPEG and WebP hold 8 bits, JPEG no alpha: such images are refused there.\n"
    "JPEG (quality 90 by default; colour sampled as a JPEG input's, else 4:2:0,\n"
    "unless --sampling) and lossy WebP (quality 90) change the pixels a little\n"
    "each time they are written; PNG, TIFF and lossless WebP do not. WebP is\n"
    "written lossless with --lossless (--quality is then the effort), or when the\n"
    "input is a lossless WebP and --quality is not given; otherwise lossy (a lossy\n"
    "WebP input stays lossy). A JPEG whose image data is cut short or corrupt is\n"
    "refused.\n"
    "\n"
    "Memory: rows go through in bands of about 4 MiB, so memory does not grow with\n"
    "the height, except for interlaced PNG, progressive JPEG and WebP input and WebP\n"
    "output, which the libraries take as whole images (WebP input: the file and up\n"
    "to 9 bytes a pixel; WebP output: 6 bytes a pixel lossy, 36 lossless or with\n"
    "alpha; progressive JPEG: 2 bytes a sample), and large TIFF strips and tiles.\n"
    "Those are counted, before anything is allocated, against --max-memory (512 MiB\n"
    "by default), shared by all the files of a run: an image that needs more is\n"
    "refused. Bands and the PNG encoder's pieces count too (but are never a reason\n"
    "to refuse), so files in parallel wait their turn and a run holds at most\n"
    "--max-memory beyond the tool's own few MiB, whatever --threads says.\n"
    "\n"
    "Metadata kept (unless --strip): the ICC profile, EXIF (the orientation\n"
    "included; pixels are never rotated), XMP and text go from the input to the\n"
    "output where its format holds them. PNG holds all of them (iCCP, eXIf, iTXt\n"
    "XMP, tEXt/zTXt/iTXt) and its gAMA, cHRM, sRGB and pHYs; JPEG the profile,\n"
    "EXIF, XMP, the JFIF density and text as comments (a comment byte for byte,\n"
    "other keys as 'Key: text'); WebP the profile, EXIF (whole) and XMP, not text,\n"
    "nor the resolution (WebP has no field for it; EXIF's, if any, goes along);\n"
    "TIFF the profile, XMP, EXIF (in its EXIF directory, the fields libtiff knows),\n"
    "the resolution, the text of Title, Description, Author, Copyright and Software,\n"
    "and, from TIFF to TIFF, each page's Make, Model, DateTime, PageNumber,\n"
    "WhitePoint and other baseline tags; a page's NewSubfileType stays with --strip\n"
    "too. A profile that does not fit the samples written (grey on RGB, as WebP\n"
    "writes grey; Lab, XYZ, CMYK) is dropped with a warning. PNG text and eXIf after\n"
    "the image data are kept and written before it, with the rest; gAMA, cHRM, sRGB\n"
    "and iCCP go exactly as the input has them. PNG metadata is read up to 64 MiB a\n"
    "file, or --max-memory when smaller (what is beyond is dropped with a warning).\n"
    "\n"
    "Many files: with -o DIR every FILE is written into DIR under its own name\n"
    "(with --format, the format's extension); with --in-place each replaces itself.\n"
    "Files are processed in parallel (--threads), each output whole or not at all;\n"
    "a file that fails is reported on its own line and the others go on; the exit\n"
    "status is then 1, after a summary line. A progress line (files, or rows of\n"
    "one file) is drawn on stderr when it is a terminal, unless --quiet.\n";

// The rows keep the pointer, not a copy, so *options must stay at the same address and outlive
// every use of the rows. A command can therefore add them to its own table and look at its
// FileOptions once the words have been read.
std::vector<OptionRow> FileOptionRows(FileOptions *options) {
  // Makes a setter out of a range and a function that stores the number. The capture is by value
  // because the setter runs after this function has returned: references to min, max or set would
  // dangle by then.
  const auto integer = [](long long min, long long max, const std::function<void(long long)> &set) {
    return [=](const std::string &name, const std::string &value, std::string *error) {
      long long number = 0;
      // A number outside the range never reaches set, so the functions below can narrow it without
      // a check of their own. For example, --max-memory ends at 1 << 20 MiB, which becomes 1 << 40
      // bytes after its shift and still fits 64 bits; the 512 of the help would be 536870912
      // bytes.
      if (!ParseInteger(name, value, min, max, &number, error)) return false;
      set(number);
      return true;
    };
  };
  // A setter for options without a value: it ignores the name and the text and cannot fail. It can
  // only turn a field on, so calling it twice does no harm. The row also needs its flag mark,
  // which the loop at the end sets.
  const auto flag = [](bool *field) {
    return [field](const std::string &, const std::string &, std::string *) {
      *field = true;
      return true;
    };
  };
  // Each row gives the names, the placeholder for the value, the help text and the setter. The
  // first has no names and a null setter: it is only a heading, so code that walks the table must
  // not call its setter.
  std::vector<OptionRow> rows = {
      {"", "", "\nFiles and formats:\n", nullptr},
      {"-o, --output-dir", "DIR", "write every FILE into DIR (made when missing)",
       [options](const std::string &, const std::string &value, std::string *error) {
         // OutputPathInDirectory takes an empty directory as none and returns the bare name, so
         // photos/a.png would become a.png in the current directory. An empty value is refused
         // here instead of gaining that meaning.
         if (value.empty()) {
           *error = "-o: needs a directory";
           return false;
         }
         options->directory = value;
         return true;
       }},
      {"--in-place", "", "replace every FILE with its result", flag(&options->inPlace)},
      {"--format", "png|jpeg|tiff|webp", "the output format (see Formats below)",
       [options](const std::string &name, const std::string &value, std::string *error) {
         if (!FormatFromName(value, &options->format)) {
           *error = name + ": " + Quote(value) + " is not png, jpeg, tiff or webp";
           return false;
         }
         // Set only once the name is known to be good; format alone cannot tell a chosen format
         // from the one it started with.
         options->formatGiven = true;
         return true;
       }},
      {"--quality", "N", "JPEG and lossy WebP quality, 1..100 (default 90)",
       integer(1, 100,
               [options](long long v) {
                 // The number alone is not enough: --quality 90 equals the default, yet by the
                 // help it makes a lossless WebP input come out lossy, while leaving the option
                 // out keeps it lossless. Hence the second field.
                 options->quality = static_cast<int>(v);
                 options->qualityGiven = true;
               })},
      {"--lossless", "",
       "WebP without loss, whatever the input (a lossless\n"
       "WebP input stays lossless unless --quality is given)",
       flag(&options->lossless)},
      {"--sampling", "444|422|420",
       "JPEG chroma sampling (default: a JPEG input's,\n"
       "else 420)",
       [options](const std::string &name, const std::string &value, std::string *error) {
         // The text must match exactly, so "4:2:0" is refused although the help writes the ratio
         // that way. A refusal leaves sampling as it was.
         if (value == "444") {
           options->sampling = ChromaSampling::k444;
         } else if (value == "422") {
           options->sampling = ChromaSampling::k422;
         } else if (value == "420") {
           options->sampling = ChromaSampling::k420;
         } else {
           *error = name + ": " + Quote(value) + " is not 444, 422 or 420";
           return false;
         }
         return true;
       }},
      {"--compression", "N",
       "PNG: libdeflate level 0..12 (default 10, chosen on\n"
       "photos); 1..9 are comparable to zlib's, 10..12 parse\n"
       "near-optimally; 12 is smallest and slowest.\n"
       "TIFF: libtiff's deflate level 1..12 (0: its default, 6)",
       integer(0, 12, [options](long long v) { options->compression = static_cast<int>(v); })},
      {"--strip", "", "write no metadata (profile, EXIF, XMP, text)", flag(&options->strip)},
      {"--max-pixels", "N",
       "refuse images of more pixels, 1..268435456\n"
       "(the default)",
       integer(1, std::int64_t{1} << 28,
               [options](long long v) { options->maxPixels = static_cast<std::uint64_t>(v); })},
      {"--max-memory", "MIB",
       "memory for images taken whole, strips, tiles,\n"
       "bands and encoders, in MiB, for all files at once\n"
       "(default 512)",
       integer(
           16, std::int64_t{1} << 20,
           [options](long long v) { options->maxMemory = static_cast<std::uint64_t>(v) << 20; })},
      {"--threads", "N",
       "threads, 1..256 (default: one per core): files at\n"
       "once, or the PNG encoder and hue's bands of one;\n"
       "the PNG encoder uses as many as fit in 100 MiB:\n"
       "12 at levels 10..12, 36 at 2..9",
       integer(1, 256, [options](long long v) { options->threads = static_cast<unsigned>(v); })},
      {"--quiet", "", "no progress line", flag(&options->quiet)},
  };
  // The lists above end at the setter, so options without a value are marked here, by name. A new
  // row made with flag() has to be named here as well, or it stays unmarked. The whole names text
  // is compared: a row that gained a short form, as in "-q, --quiet", would no longer match.
  for (OptionRow &row : rows) {
    if (row.names == "--in-place" || row.names == "--lossless" || row.names == "--strip" ||
        row.names == "--quiet") {
      row.flag = true;
    }
  }
  return rows;
}

}  // namespace corvel::tool
