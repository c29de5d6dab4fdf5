// The caller's settings record, read field by field from its bytes.
#ifndef CORVEL_MAPPING_TONE_SETTINGS_H
#define CORVEL_MAPPING_TONE_SETTINGS_H

#include <cstdint>

namespace corvel {

// The fields of an EnhanceSetting, in their own aligned form.
struct ToneSettings {
  std::uint32_t StructSize;
  std::int32_t Brightness;
  std::int32_t Contrast;
  float Gain;
  std::int8_t Gamma;
  std::uint32_t InputShadow;
  std::uint32_t InputHighlight;
  std::uint32_t OutputShadow;
  std::uint32_t OutputHighlight;
  std::int8_t CurvePointCount;
  // The caller's CurvePoint records, packed and possibly unaligned.
  const unsigned char *CurvePoints;
};

// Reads the record at `record`, which may stand at any address. The record
// is packed, so its fields are copied out byte by byte rather than read
// through the struct, which would read unaligned data.
ToneSettings ReadToneSettings(const void *record);

// Reads only the StructSize field at the start of the record.
std::uint32_t ReadStructSize(const void *record);

}  // namespace corvel

#endif
