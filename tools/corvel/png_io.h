// Reading and writing PNG files through libpng.
#ifndef CORVEL_TOOL_PNG_IO_H
#define CORVEL_TOOL_PNG_IO_H

#include <string>

#include "image.h"

namespace corvel::tool {

// Reads an 8- or 16-bit image. Grey below 8 bits is widened to 8 bits,
// palette images become RGB, and transparency given by a tRNS chunk becomes
// an alpha channel. With greyToRgb, grey becomes RGB as well. Returns false
// with a message (naming path) in *error.
bool ReadPng(const std::string &path, bool greyToRgb, Image *image, std::string *error);

// Writes the image, with its colour chunks, through a temporary file that is
// renamed to path when complete.
bool WritePng(const std::string &path, const Image &image, std::string *error);

}  // namespace corvel::tool

#endif
