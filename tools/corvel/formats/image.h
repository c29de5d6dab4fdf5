// An image as the tool holds it: rows of 8- or 16-bit samples.
#ifndef CORVEL_TOOL_IMAGE_H
#define CORVEL_TOOL_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "jobs/samples.h"
#include "resolution.h"

namespace corvel::tool {

// Colour chunks carried from the input to the output, so that viewers show
// the output in the same colour space.
struct ColourInfo {
  bool hasGamma = false;
  std::int32_t gamma = 0;  // gAMA, times 100000
  bool hasChromaticities = false;
  std::int32_t chromaticities[8] = {};  // cHRM white x, y, red x, y, green, blue
  bool hasSrgb = false;
  int srgbIntent = 0;
  std::vector<std::uint8_t> iccProfile;  // iCCP, empty when there is none
  std::string iccName;                   // iCCP's name
};

// One text entry: a PNG tEXt, zTXt or iTXt chunk, a JPEG comment, or a
// TIFF text tag.
struct TextEntry {
  TextEntry() = default;
  TextEntry(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}

  std::string key;
  std::string value;
  // A PNG iTXt's language tag and key in that language, UTF-8; empty
  // elsewhere.
  std::string language;
  std::string translatedKey;
};

// A TIFF tag kept from a TIFF page for a TIFF page (Make, PageNumber,
// WhitePoint...): its text, or its numbers as libtiff gives them.
struct TiffTag {
  std::uint32_t tag = 0;
  std::string text;             // ASCII tags
  std::vector<double> numbers;  // SHORT, LONG, RATIONAL and FLOAT tags
};

// What a file says about its image besides the pixels.
struct Metadata {
  ColourInfo colour;               // the ICC profile, and PNG's colour chunks
  std::vector<std::uint8_t> exif;  // a TIFF structure ("II*\0" or "MM\0*"), no "Exif\0\0"
  std::vector<std::uint8_t> xmp;   // the XMP packet
  std::vector<TextEntry> text;
  Resolution resolution;          // PNG pHYs, JPEG JFIF density, TIFF X/YResolution
  std::vector<TiffTag> tiffTags;  // TIFF's own tags, which only TIFF holds

  void Clear() { *this = Metadata(); }
};

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  int depth = 0;     // bits per sample: 8 or 16
  // Rows follow each other without padding; a 16-bit sample is two bytes,
  // most significant first, as in the PNG file.
  std::vector<std::uint8_t> samples;
  Metadata metadata;

  bool HasAlpha() const { return channels == 2 || channels == 4; }
  // Samples that carry colour (grey or R, G, B), not alpha.
  int ColourChannels() const { return HasAlpha() ? channels - 1 : channels; }
  std::size_t RowBytes() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) *
           static_cast<std::size_t>(depth / 8);
  }
};

}  // namespace corvel::tool

#endif
