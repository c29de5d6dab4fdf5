// Reading and writing PNG files through libpng.
#ifndef CORVEL_TOOL_PNG_IO_H
#define CORVEL_TOOL_PNG_IO_H

#include <string>

#include "image.h"

namespace corvel::tool {

// Reads a whole 8- or 16-bit image, in any format OpenImage reads; "-" is standard input. Grey below 8 bits is
// widened to 8 bits, palette images become RGB, and transparency given by a
// tRNS chunk becomes an alpha channel; grey becomes RGB too with
// GreyImages::kToRgb. Damage that leaves the image usable is reported as
// warnings on stderr. Returns false with a message (naming path) in *error.
bool ReadPng(const std::string &path, GreyImages grey, Image *image, std::string *error);

// Writes the image, with its colour chunks, as OutputFile writes path.
bool WritePng(const std::string &path, const Image &image, std::string *error);

}  // namespace corvel::tool

#endif
