// EXIF structures read and written by hand (they are a few directories of a
// TIFF file), and libtiff's fields got and set by their field info.
#include "tiff_exif.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

namespace corvel::tool {

// Converts EXIF metadata between three forms: the raw bytes of an EXIF structure, ExifContent, and
// the fields of an open libtiff handle. ExifField is the common currency: byte-like types keep raw
// bytes, the other types become doubles whatever their width on disk. ExifStructure parses bytes
// into fields and ExifBuilder lays fields out again, always little-endian. GetCustomField and
// SetCustomField instead go through libtiff, whose variadic calls need argument types chosen from
// the field info; FindOrAddField supplies that info for tags libtiff does not know.
const ttag_t kExifTextTags[kExifTextTagCount] = {
    TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,   TIFFTAG_MODEL,        TIFFTAG_SOFTWARE,
    TIFFTAG_DATETIME,         TIFFTAG_ARTIST, TIFFTAG_HOSTCOMPUTER, TIFFTAG_COPYRIGHT};

namespace {

// The TIFF Orientation and ExifIFD pointer tags of an EXIF structure's IFD0.
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kExifIfdTag = 0x8769;
constexpr std::uint16_t kGpsIfdTag = 0x8825;

// Decides which half of an ExifField is in use: `bytes` for these types, `numbers` for the rest.
// Reader, builder and the libtiff functions must agree on it.
bool IsByteType(int type) {
  return type == TIFF_BYTE || type == TIFF_ASCII || type == TIFF_SBYTE || type == TIFF_UNDEFINED;
}

// The bytes of one value of a TIFF type, 0 for types not carried.
std::size_t TypeSize(int type) {
  switch (type) {
    case TIFF_BYTE:
    case TIFF_ASCII:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED:
      return 1;
    case TIFF_SHORT:
    case TIFF_SSHORT:
      return 2;
    case TIFF_LONG:
    case TIFF_SLONG:
    case TIFF_FLOAT:
      return 4;
    // A numerator and a denominator of 32 bits each. This is the size in a file; libtiff may hold
    // the same value in memory as a 4-byte float.
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
    case TIFF_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

// The nearest fraction of at most 32 bits each way (31 for signed ones) by
// continued fractions, stopping once within a float's precision: 0.008f
// gives 1/125, 5.6f 28/5.
void ToRational(double value, bool isSigned, std::int64_t *numerator, std::int64_t *denominator) {
  // Values at or beyond the limit are clamped to limit/1, and a NaN or an infinity becomes 0/1.
  const std::int64_t limit = isSigned ? 0x7fffffff : 0xffffffff;
  const bool negative = isSigned && value < 0;
  const double v = std::isfinite(value) ? std::fabs(value) : 0;
  if (v >= static_cast<double>(limit)) {
    *numerator = negative ? -limit : limit;
    *denominator = 1;
    return;
  }
  // h1/k1 is the current convergent and h0/k0 the one before it. 5.6f runs through 5/1, 6/1, 11/2
  // and 28/5, where it stops.
  std::int64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  double x = v;
  for (int step = 0; step < 64; ++step) {
    const double whole = std::floor(x);
    const std::int64_t a = static_cast<std::int64_t>(whole);
    const std::int64_t h2 = a * h1 + h0;
    const std::int64_t k2 = a * k1 + k0;
    // The next convergent would not fit its 32 (or 31) bits, so the last one that did is kept. A
    // positive value too small for the limit, such as 1e-10, ends as 0/1 this way.
    if (h2 > limit || k2 > limit) break;
    h0 = h1;
    h1 = h2;
    k0 = k1;
    k1 = k2;
    // 0x1p-23 is a float's relative precision. Going further would only reproduce the rounding
    // error of a value that was once a float, with large numbers in place of 1/125.
    if (std::fabs(static_cast<double>(h1) / static_cast<double>(k1) - v) <= v * 0x1p-23) break;
    const double rest = x - whole;
    // Practically a whole number: the reciprocal of so small a rest would be noise, or a division
    // by zero.
    if (rest < 1e-12) break;
    x = 1 / rest;
  }
  if (k1 == 0) {
    h1 = 0;
    k1 = 1;
  }
  *numerator = negative ? -h1 : h1;
  *denominator = k1;
}

// Reads an EXIF structure (ReadExifStructure).
class ExifStructure {
 public:
  // Keeps a reference, not a copy, so the bytes must outlive this object.
  explicit ExifStructure(const std::vector<std::uint8_t> &data) : data_(data) {}

  // Checks the header, reads IFD0, then follows its pointers to the EXIF and GPS directories. The
  // content is cleared first; when a later directory fails, what was read before it stays in the
  // content although the result is false.
  bool Read(ExifContent *content) {
    *content = ExifContent();
    if (data_.size() < 8) return false;
    bigEndian_ = data_[0] == 'M';
    if (!(bigEndian_ ? data_[1] == 'M' : data_[0] == 'I' && data_[1] == 'I')) return false;
    // The byte order is known by now, so 42 is found in either order; each later Number call
    // depends on bigEndian_ too.
    if (Number(2, 2) != 42) return false;
    const std::uint64_t ifd0 = Number(4, 4);
    std::vector<ExifField> first;
    if (!ReadDirectory(ifd0, &first)) return false;
    std::uint64_t exifIfd = 0;
    std::uint64_t gpsIfd = 0;
    int orientation = 0;
    for (const ExifField &field : first) {
      if (field.type == TIFF_ASCII && std::find(std::begin(kExifTextTags), std::end(kExifTextTags),
                                                field.tag) != std::end(kExifTextTags)) {
        content->text.push_back(field);
      }
      // Orientation and the two pointers are single numbers. Text fields have no numbers and leave
      // here as well.
      if (field.numbers.size() != 1) continue;
      if (field.tag == kOrientationTag) orientation = static_cast<int>(field.numbers[0]);
      if (field.tag == kExifIfdTag) exifIfd = static_cast<std::uint64_t>(field.numbers[0]);
      if (field.tag == kGpsIfdTag) gpsIfd = static_cast<std::uint64_t>(field.numbers[0]);
    }
    // Only 1 to 8 are orientations; 0 stands for none.
    content->orientation = orientation >= 1 && orientation <= 8 ? orientation : 0;
    // A missing or zero pointer means no such directory, which is no failure. A pointer back to
    // IFD0 is ignored, so that its fields are not taken for EXIF ones.
    if (exifIfd != 0 && exifIfd != ifd0 && !ReadDirectory(exifIfd, &content->exif)) return false;
    return gpsIfd == 0 || gpsIfd == ifd0 || ReadDirectory(gpsIfd, &content->gps);
  }

 private:
  bool Fits(std::uint64_t at, std::uint64_t size) const {
    // Subtracts instead of adding at + size, which could wrap around for huge values.
    return at <= data_.size() && size <= data_.size() - at;
  }
  // The unsigned number of `size` bytes at `at`, which fits.
  std::uint64_t Number(std::uint64_t at, int size) const {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
      // The bytes 01 2C give 300 in big-endian order (shifts 8, 0) and 11265 in little-endian
      // order (shifts 0, 8).
      const int shift = bigEndian_ ? 8 * (size - 1 - i) : 8 * i;
      value |= std::uint64_t{data_[at + i]} << shift;
    }
    return value;
  }
  // Fails only when the entry table itself runs past the data; a single entry with an unknown type
  // or values out of bounds is skipped and the others are kept. The offset of a next directory,
  // after the entries, is not followed.
  bool ReadDirectory(std::uint64_t at, std::vector<ExifField> *fields) const {
    if (!Fits(at, 2)) return false;
    const std::uint64_t count = Number(at, 2);
    if (!Fits(at + 2, 12 * count)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t entry = at + 2 + 12 * i;
      ExifField field;
      field.tag = static_cast<std::uint16_t>(Number(entry, 2));
      field.type = static_cast<std::uint16_t>(Number(entry + 2, 2));
      const std::uint64_t values = Number(entry + 4, 4);
      const std::size_t size = TypeSize(field.type);
      // TypeSize gives 0 for TIFF_IFD, but a directory pointer may have that type, so it is let
      // through and read as 4 bytes.
      if (size == 0 && field.type != TIFF_IFD) continue;
      const std::size_t unit = size == 0 ? 4 : size;
      if (values > data_.size() / unit) continue;  // cannot be there
      const std::uint64_t bytes = values * unit;
      // Values of 4 bytes or fewer sit in the entry itself, longer ones at the offset stored
      // there: one SHORT is inline, one RATIONAL (8 bytes) is elsewhere.
      const std::uint64_t data = bytes <= 4 ? entry + 8 : Number(entry + 8, 4);
      if (!Fits(data, bytes)) continue;
      if (IsByteType(field.type)) {
        field.bytes.assign(data_.begin() + static_cast<std::ptrdiff_t>(data),
                           data_.begin() + static_cast<std::ptrdiff_t>(data + bytes));
      } else {
        for (std::uint64_t v = 0; v < values; ++v)
          field.numbers.push_back(Value(field.type, data + v * unit));
      }
      fields->push_back(std::move(field));
    }
    return true;
  }
  // One value as a double, which holds every 32-bit integer exactly. The caller has checked that
  // the bytes fit.
  double Value(int type, std::uint64_t at) const {
    // Reinterprets the low 32 bits as signed: 0xffffffff gives -1.
    const auto sign32 = [](std::uint64_t n) {
      return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(n)));
    };
    switch (type) {
      case TIFF_SHORT:
        return static_cast<double>(Number(at, 2));
      case TIFF_SSHORT:
        return static_cast<double>(
            static_cast<std::int16_t>(static_cast<std::uint16_t>(Number(at, 2))));
      case TIFF_LONG:
      case TIFF_IFD:
        return static_cast<double>(Number(at, 4));
      case TIFF_SLONG:
        return sign32(Number(at, 4));
      case TIFF_RATIONAL: {
        const std::uint64_t d = Number(at + 4, 4);
        // A zero denominator gives 0 instead of an infinity or NaN.
        return d == 0 ? 0 : static_cast<double>(Number(at, 4)) / static_cast<double>(d);
      }
      case TIFF_SRATIONAL: {
        const double d = sign32(Number(at + 4, 4));
        return d == 0 ? 0 : sign32(Number(at, 4)) / d;
      }
      case TIFF_FLOAT: {
        // Number has already undone the file's byte order, so the bits can be copied straight into
        // a float.
        const std::uint32_t bits = static_cast<std::uint32_t>(Number(at, 4));
        float f = 0;
        std::memcpy(&f, &bits, 4);
        return f;
      }
      case TIFF_DOUBLE: {
        const std::uint64_t bits = Number(at, 8);
        double d = 0;
        std::memcpy(&d, &bits, 8);
        return d;
      }
      default:
        return 0;
    }
  }

  const std::vector<std::uint8_t> &data_;
  bool bigEndian_ = false;
};

// Writes an EXIF structure (BuildExifStructure).
class ExifBuilder {
 public:
  // Writes header, IFD0, EXIF and GPS directories in that order. Each offset is known only once
  // everything before it is written, so IFD0 first gets pointers of 0, which are patched
  // afterwards. The content is taken by value because its text fields are extended and its lists
  // moved from.
  std::vector<std::uint8_t> Build(ExifContent content) {
    std::vector<ExifField> &first = content.text;
    const auto add = [&first](std::uint16_t tag, int type, double value) {
      ExifField field;
      field.tag = tag;
      field.type = static_cast<std::uint16_t>(type);
      field.numbers = {value};
      first.push_back(field);
    };
    if (content.orientation != 0) add(kOrientationTag, TIFF_SHORT, content.orientation);
    // Their offsets are set once the directories before them are written.
    if (!content.exif.empty()) add(kExifIfdTag, TIFF_LONG, 0);
    if (!content.gps.empty()) add(kGpsIfdTag, TIFF_LONG, 0);
    // Little-endian mark, 42, and IFD0's offset, 8, just behind this header.
    out_ = {'I', 'I', 42, 0, 8, 0, 0, 0};
    Directory(std::move(first));
    if (!content.exif.empty()) {
      // Offsets count from the start of the header, so the size so far is where the next directory
      // begins. With only an orientation and this pointer in IFD0, that is 8 + 2 + 24 + 4 = 38.
      Patch(exifPointer_, out_.size());
      Directory(std::move(content.exif));
    }
    if (!content.gps.empty()) {
      Patch(gpsPointer_, out_.size());
      Directory(std::move(content.gps));
    }
    return out_;
  }

 private:
  void Patch(std::size_t at, std::size_t value) {
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  // Appends a directory of these fields, then their values longer than 4 bytes.
  void Directory(std::vector<ExifField> fields) {
    // TIFF requires the entries of a directory in ascending tag order.
    std::sort(fields.begin(), fields.end(),
              [](const ExifField &a, const ExifField &b) { return a.tag < b.tag; });
    // Where the long values will start: after the 2-byte count, 12 bytes per entry and the 4-byte
    // next offset. It must be computed before anything is put, while out_ still ends at the
    // directory's start.
    const std::size_t data = out_.size() + 2 + 12 * fields.size() + 4;
    std::vector<std::uint8_t> values;
    Put(fields.size(), 2);
    for (const ExifField &field : fields) {
      // The value follows tag (2), type (2) and count (4) in the entry, hence 8 bytes on.
      if (field.tag == kExifIfdTag) exifPointer_ = out_.size() + 8;
      if (field.tag == kGpsIfdTag) gpsPointer_ = out_.size() + 8;
      const std::vector<std::uint8_t> bytes = Encode(field);
      // The count is in values, not bytes: 24 bytes of RATIONAL are 3.
      const std::size_t count = bytes.size() / TypeSize(field.type);
      Put(field.tag, 2);
      Put(field.type, 2);
      Put(count, 4);
      if (bytes.size() <= 4) {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        // Short values are left-aligned in the 4-byte slot and padded with zeros.
        out_.insert(out_.end(), 4 - bytes.size(), 0);
        continue;
      }
      Put(data + values.size(), 4);
      values.insert(values.end(), bytes.begin(), bytes.end());
      if (values.size() % 2 != 0) values.push_back(0);  // values start on a word
    }
    // No next directory.
    Put(0, 4);
    out_.insert(out_.end(), values.begin(), values.end());
  }

  void Put(std::uint64_t value, int size) { Append(&out_, value, size); }
  static void Append(std::vector<std::uint8_t> *to, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) to->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  static std::vector<std::uint8_t> Encode(const ExifField &field) {
    std::vector<std::uint8_t> bytes;
    if (IsByteType(field.type)) return {field.bytes.begin(), field.bytes.end()};
    for (const double value : field.numbers) {
      switch (field.type) {
        case TIFF_SHORT:
        case TIFF_SSHORT:
          // Going through a signed 64-bit integer keeps two's complement, so -1 is written as ff
          // ff.
          Append(&bytes, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)), 2);
          break;
        case TIFF_LONG:
        case TIFF_SLONG:
          Append(&bytes, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)), 4);
          break;
        case TIFF_RATIONAL:
        case TIFF_SRATIONAL: {
          std::int64_t numerator = 0;
          std::int64_t denominator = 1;
          ToRational(value, field.type == TIFF_SRATIONAL, &numerator, &denominator);
          Append(&bytes, static_cast<std::uint64_t>(numerator), 4);
          Append(&bytes, static_cast<std::uint64_t>(denominator), 4);
          break;
        }
        case TIFF_FLOAT: {
          const float f = static_cast<float>(value);
          std::uint32_t bits = 0;
          std::memcpy(&bits, &f, 4);
          Append(&bytes, bits, 4);
          break;
        }
        case TIFF_DOUBLE: {
          std::uint64_t bits = 0;
          std::memcpy(&bits, &value, 8);
          Append(&bytes, bits, 8);
          break;
        }
        default:
          break;
      }
    }
    return bytes;
  }

  std::vector<std::uint8_t> out_;
  std::size_t exifPointer_ = 0;  // where IFD0's ExifIFD value is
  std::size_t gpsPointer_ = 0;   // and its GPS IFD value
};

}  // namespace

bool ReadExifStructure(const std::vector<std::uint8_t> &exif, ExifContent *content) {
  return ExifStructure(exif).Read(content);
}

std::vector<std::uint8_t> BuildExifStructure(ExifContent content) {
  return ExifBuilder().Build(std::move(content));
}

bool GetCustomField(TIFF *tiff, const TIFFField *info, ExifField *field) {
  const int type = TIFFFieldDataType(info);
  const int size = TIFFFieldSetGetSize(info);
  const std::uint32_t tag = TIFFFieldTag(info);
  // ExifField has 16-bit tags; libtiff's pseudo-tags lie above that range and are never in a file.
  if (TypeSize(type) == 0 || size <= 0 || tag > 0xffff) return false;
  std::uint32_t count = 0;
  const void *data = nullptr;
  alignas(8) unsigned char value[8] = {};
  if (TIFFFieldPassCount(info) != 0) {
    void *pointer = nullptr;
    // libtiff writes the count through the pointer, so the variable must have exactly the width
    // the field declares.
    if (TIFFFieldSetGetCountSize(info) == 4) {
      std::uint32_t n = 0;
      if (TIFFGetField(tiff, tag, &n, &pointer) == 0) return false;
      count = n;
    } else {
      std::uint16_t n = 0;
      if (TIFFGetField(tiff, tag, &n, &pointer) == 0) return false;
      count = n;
    }
    data = pointer;
  } else if (type == TIFF_ASCII) {
    char *text = nullptr;
    if (TIFFGetField(tiff, tag, &text) == 0 || text == nullptr) return false;
    data = text;
    // The terminating NUL belongs to the count in TIFF: "abc" gives 4.
    count = static_cast<std::uint32_t>(std::strlen(text) + 1);
  } else if (TIFFFieldReadCount(info) > 1) {
    void *pointer = nullptr;
    if (TIFFGetField(tiff, tag, &pointer) == 0) return false;
    data = pointer;
    count = static_cast<std::uint32_t>(TIFFFieldReadCount(info));
  } else if (TIFFFieldReadCount(info) == 1) {
    // A single value is written straight into the buffer, which is large and aligned enough for a
    // double.
    if (TIFFGetField(tiff, tag, value) == 0) return false;
    data = value;
    count = 1;
  } else {
    return false;
  }
  if (data == nullptr && count > 0) return false;
  field->tag = static_cast<std::uint16_t>(tag);
  field->type = static_cast<std::uint16_t>(type);
  const auto *bytes = static_cast<const unsigned char *>(data);
  if (IsByteType(type)) {
    field->bytes.assign(reinterpret_cast<const char *>(bytes), count);
    return true;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    // Steps by the size libtiff uses in memory, which for rationals can differ from TypeSize.
    const unsigned char *at = bytes + std::size_t{i} * static_cast<std::size_t>(size);
    double number = 0;
    if (type == TIFF_SHORT) {
      std::uint16_t v;
      std::memcpy(&v, at, 2);
      number = v;
    } else if (type == TIFF_SSHORT) {
      std::int16_t v;
      std::memcpy(&v, at, 2);
      number = v;
    } else if (type == TIFF_LONG) {
      std::uint32_t v;
      std::memcpy(&v, at, 4);
      number = v;
    } else if (type == TIFF_SLONG) {
      std::int32_t v;
      std::memcpy(&v, at, 4);
      number = v;
    } else if (size == 4) {  // RATIONAL, SRATIONAL or FLOAT held as a float
      float v;
      std::memcpy(&v, at, 4);
      number = v;
    } else {
      std::memcpy(&number, at, 8);
    }
    // Numbers are appended, not replaced, so the field should come in without any.
    field->numbers.push_back(number);
  }
  return true;
}

const TIFFField *FindOrAddField(TIFF *tiff, const ExifField &field) {
  const TIFFField *info = TIFFFindField(tiff, field.tag, TIFF_ANY);
  if (info != nullptr || TypeSize(field.type) == 0) return info;
  // libtiff keeps the name's pointer: one name, for the life of the program.
  static char name[] = "UnknownExifTag";
  // Variable counts with passcount set: values are handed over as a 32-bit count and a pointer,
  // the TIFF_VARIABLE2 case of SetCustomField.
  const TIFFFieldInfo unknown = {field.tag,
                                 TIFF_VARIABLE2,
                                 TIFF_VARIABLE2,
                                 static_cast<TIFFDataType>(field.type),
                                 FIELD_CUSTOM,
                                 1,
                                 1,
                                 name};
  if (TIFFMergeFieldInfo(tiff, &unknown, 1) != 0) return nullptr;
  // Looked up again because callers need libtiff's own TIFFField, not the local description.
  return TIFFFindField(tiff, field.tag, TIFF_ANY);
}

// Converts the values to the type libtiff declares for the tag, which may differ from the field's
// own, then picks the matching argument form. False when text and numbers do not match, the count
// does not suit the tag, or libtiff refuses.
bool SetCustomField(TIFF *tiff, const TIFFField *info, const ExifField &field) {
  const int type = TIFFFieldDataType(info);
  const int size = TIFFFieldSetGetSize(info);
  const std::uint32_t tag = TIFFFieldTag(info);
  if (TypeSize(type) == 0 || size <= 0) return false;
  if (type == TIFF_ASCII) {
    if (!IsByteType(field.type)) return false;
    const std::string text(field.bytes.c_str());  // up to the first NUL
    return TIFFSetField(tiff, tag, text.c_str()) == 1;
  }
  std::vector<double> numbers = field.numbers;
  if (IsByteType(field.type)) {
    for (const char c : field.bytes) numbers.push_back(static_cast<unsigned char>(c));
  }
  const std::size_t count = numbers.size();
  std::vector<unsigned char> values(count * static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char *at = values.data() + i * static_cast<std::size_t>(size);
    const double n = numbers[i];
    // Copies exactly sizeof v bytes, so each branch below must cast to the type libtiff expects in
    // its array.
    const auto store = [at](const auto v) { std::memcpy(at, &v, sizeof v); };
    if (type == TIFF_BYTE || type == TIFF_UNDEFINED) {
      store(static_cast<std::uint8_t>(n));
    } else if (type == TIFF_SBYTE) {
      store(static_cast<std::int8_t>(n));
    } else if (type == TIFF_SHORT) {
      store(static_cast<std::uint16_t>(n));
    } else if (type == TIFF_SSHORT) {
      store(static_cast<std::int16_t>(n));
    } else if (type == TIFF_LONG) {
      store(static_cast<std::uint32_t>(n));
    } else if (type == TIFF_SLONG) {
      store(static_cast<std::int32_t>(n));
    } else if (size == 4) {
      store(static_cast<float>(n));
    } else {
      store(n);
    }
  }
  const int writeCount = TIFFFieldWriteCount(info);
  if (TIFFFieldPassCount(info) != 0) {
    if (writeCount == TIFF_VARIABLE2) {
      return TIFFSetField(tiff, tag, static_cast<std::uint32_t>(count), values.data()) == 1;
    }
    // The other form of count has 16 bits; it is passed as int, as variadic arguments are
    // promoted.
    if (count > 0xffff) return false;
    return TIFFSetField(tiff, tag, static_cast<int>(count), values.data()) == 1;
  }
  // A single value is passed by itself, not by pointer, and its argument type must be the one
  // libtiff takes off the list; floating ones go as double.
  if (writeCount == 1 && count == 1) {
    const double n = numbers[0];
    switch (type) {
      case TIFF_LONG:
        return TIFFSetField(tiff, tag, static_cast<std::uint32_t>(n)) == 1;
      case TIFF_SLONG:
        return TIFFSetField(tiff, tag, static_cast<std::int32_t>(n)) == 1;
      case TIFF_RATIONAL:
      case TIFF_SRATIONAL:
      case TIFF_FLOAT:
      case TIFF_DOUBLE:
        return TIFFSetField(tiff, tag, n) == 1;
      default:  // BYTE, SBYTE, SHORT, SSHORT: passed as int
        return TIFFSetField(tiff, tag, static_cast<int>(n)) == 1;
    }
  }
  // Fixed-length arrays carry no count, so libtiff would read writeCount elements regardless:
  // three numbers for a tag of four are refused.
  if (writeCount > 1 && count == static_cast<std::size_t>(writeCount)) {
    return TIFFSetField(tiff, tag, values.data()) == 1;
  }
  return false;
}

}  // namespace corvel::tool
