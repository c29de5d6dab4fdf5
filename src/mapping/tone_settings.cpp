// Reading the packed settings record.
#include "mapping/tone_settings.h"

#include <corvel.h>

#include <cstddef>
#include <cstring>

namespace corvel {
namespace {

// Field appears only in the return type, so each call has to name it. Its size sets how many bytes
// are copied, so it must match the width of the record's field at that offset.
template <typename Field>
Field ReadField(const unsigned char *bytes, std::size_t offset) {
  Field value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

}  // namespace

std::uint32_t ReadStructSize(const void *record) {
  return ReadField<std::uint32_t>(static_cast<const unsigned char *>(record),
                                  offsetof(EnhanceSetting, StructSize));
}

ToneSettings ReadToneSettings(const void *record) {
  const auto *bytes = static_cast<const unsigned char *>(record);
  ToneSettings s;
  s.StructSize = ReadField<std::uint32_t>(bytes, offsetof(EnhanceSetting, StructSize));
  s.Brightness = ReadField<std::int32_t>(bytes, offsetof(EnhanceSetting, Brightness));
  s.Contrast = ReadField<std::int32_t>(bytes, offsetof(EnhanceSetting, Contrast));
  s.Gain = ReadField<float>(bytes, offsetof(EnhanceSetting, Gain));
  // Signed tenths: 10 becomes gamma 1.0 in BuildLevelsTable, where the curve is then a straight
  // line.
  s.Gamma = ReadField<std::int8_t>(bytes, offsetof(EnhanceSetting, Gamma));
  s.InputShadow = ReadField<std::uint32_t>(bytes, offsetof(EnhanceSetting, InputShadow));
  s.InputHighlight = ReadField<std::uint32_t>(bytes, offsetof(EnhanceSetting, InputHighlight));
  s.OutputShadow = ReadField<std::uint32_t>(bytes, offsetof(EnhanceSetting, OutputShadow));
  s.OutputHighlight = ReadField<std::uint32_t>(bytes, offsetof(EnhanceSetting, OutputHighlight));
  s.CurvePointCount = ReadField<std::int8_t>(bytes, offsetof(EnhanceSetting, CurvePointCount));
  // Only the pointer is copied, not the points, so the caller's array must outlive the use of the
  // result. It is kept as bytes because ApplyCustomToneCurve copies the records out with memcpy,
  // which needs no alignment.
  s.CurvePoints = static_cast<const unsigned char *>(static_cast<const void *>(
      ReadField<const CurvePoint *>(bytes, offsetof(EnhanceSetting, CurvePoints))));
  return s;
}

}  // namespace corvel
