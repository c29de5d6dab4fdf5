// PNG files through libpng: the streaming reader and writer (OpenPngReader,
// CreatePngWriter in image_stream.h) and whole images for the demo.
#ifndef CORVEL_TOOL_PNG_IO_H
#define CORVEL_TOOL_PNG_IO_H

#include <string>

#include "image.h"

namespace corvel::tool {

// Writes the image, with its metadata, as OutputFile writes path.
bool WritePng(const std::string &path, const Image &image, std::string *error);

}  // namespace corvel::tool

#endif
