// EXIF as a TIFF structure ("II*\0" or "MM\0*", as the other formats carry
// it) and as libtiff's EXIF and GPS directories, field by field.
#ifndef CORVEL_TOOL_TIFF_EXIF_H
#define CORVEL_TOOL_TIFF_EXIF_H

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvel::tool {

// One field of an EXIF directory, as read from an EXIF structure or from
// libtiff.
struct ExifField {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;       // TIFFDataType
  std::vector<double> numbers;  // the values of a numeric field
  std::string bytes;            // the values of ASCII (NUL included), BYTE and UNDEFINED fields
};

// What an EXIF structure says: IFD0's orientation (0 when none) and text
// fields (kExifTextTags), and the fields of its EXIF and GPS directories.
struct ExifContent {
  int orientation = 0;
  std::vector<ExifField> text;
  std::vector<ExifField> exif;
  std::vector<ExifField> gps;
};

// IFD0's text tags that EXIF and TIFF share (Make, Model, DateTime...),
// carried both ways with the EXIF.
constexpr std::size_t kExifTextTagCount = 8;
extern const ttag_t kExifTextTags[kExifTextTagCount];

// Reads an EXIF structure; false when it is no TIFF structure or its
// directories run past its end.
bool ReadExifStructure(const std::vector<std::uint8_t> &exif, ExifContent *content);

// Writes one, little-endian: IFD0 with the text fields, the orientation
// (when not 0) and pointers to the EXIF and GPS directories that have
// fields, which follow it.
std::vector<std::uint8_t> BuildExifStructure(ExifContent content);

// A field of the current (custom) directory as libtiff gives it, typed by
// libtiff's field info; false for fields it gives in no way read here.
bool GetCustomField(TIFF *tiff, const TIFFField *info, ExifField *field);

// libtiff's field info for this field in the current (custom) directory;
// a tag it does not know is made known as one of the field's own type and
// any count. Null for fields of no type carried (pointers to directories).
const TIFFField *FindOrAddField(TIFF *tiff, const ExifField &field);

// Sets a field of the current (custom) directory in the way libtiff's
// field info asks; false when its values do not fit the field.
bool SetCustomField(TIFF *tiff, const TIFFField *info, const ExifField &field);

}  // namespace corvel::tool

#endif
