// Fuzz target of CreateMappingTable: any counts, record, curve points and
// dark table, each caller buffer in a heap block of exactly its size.
//
// The input, read front to back (values past its end are 0):
//   flags         bits 0-2: offset of the record in its block (its alignment)
//                 bit 3: useDarkTable; bit 4: null darkTable;
//                 bit 5: null CurvePoints; bit 6: StructSize from the input;
//                 bit 7: a null mapTable or setting (chosen by the next byte)
//   [u32]         StructSize, when bit 6 is set
//   [byte]        bit 0 clear: null mapTable, set: null setting (bit 7)
//   count, count  inCount, outCount (ReadCount)
//   signed x2     Brightness, Contrast
//   gain          Gain
//   i8            Gamma
//   unsigned x4   InputShadow, InputHighlight, OutputShadow, OutputHighlight
//   point count   CurvePointCount
//   [byte]        number of records (0..12) when the count is not 1..10;
//                 otherwise exactly CurvePointCount records are given
//   signed x2     X and Y of each record
//   u16 x32       the dark table (also when null is passed)
// Each decoder reads a mode byte first (see below), so that most values are
// ordinary and some are anything at all.
#include <corvel.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "fuzz_support.h"

namespace {

using corvel::fuzzing::ByteReader;
using corvel::fuzzing::ExactBlock;
using corvel::fuzzing::Same;

constexpr std::uint32_t kMaxCount = 65536;
constexpr std::uint16_t kSentinel = 0xA5A5;

// Mostly powers of two up to 1024; also up to 65536, other counts, 0 and
// counts above the limit.
std::uint32_t ReadCount(ByteReader &in) {
  switch (in.Byte() % 8) {
    case 4:
      return 1u << (in.Byte() % 17);
    case 5:
      return 1u + in.Byte();
    case 6:
      return 1u + in.U16();
    case 7:
      switch (in.Byte() % 4) {
        case 0:
          return 0;
        case 1:
          return kMaxCount;
        case 2:
          return kMaxCount + 1;
        default:
          return kMaxCount + 1 + in.U32() % (0xFFFFFFFFu - kMaxCount);
      }
    default:
      return 1u << (in.Byte() % 11);
  }
}

// A black or white point: mostly 0..255, sometimes any 16 or 32 bits.
std::uint32_t ReadUnsigned(ByteReader &in) {
  const std::uint8_t mode = in.Byte();
  if (mode < 0x20) return in.U32();
  if (mode < 0x40) return in.U16();
  return in.Byte();
}

// Brightness, Contrast, X or Y: mostly -255..255, sometimes any 16 or 32 bits.
std::int32_t ReadSigned(ByteReader &in) {
  const std::uint8_t mode = in.Byte();
  if (mode < 0x20) return in.I32();
  if (mode < 0x40) return static_cast<std::int16_t>(in.U16());
  const std::int32_t magnitude = in.Byte();
  return (mode & 1) != 0 ? -magnitude : magnitude;
}

// Mostly 0..4 in 64ths; sometimes NaN, infinities and other extremes, or any
// 32 bits.
float ReadGain(ByteReader &in) {
  const std::uint8_t mode = in.Byte();
  if (mode < 0x20) return in.Float();
  if (mode < 0x30) {
    const float special[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             0.0f,
                             -0.0f,
                             FLT_MAX,
                             -1.0f,
                             std::numeric_limits<float>::denorm_min()};
    return special[in.Byte() % 8];
  }
  return static_cast<float>(in.Byte()) / 64.0f;
}

// Mostly 0..10, sometimes any signed byte.
std::int8_t ReadPointCount(ByteReader &in) {
  const std::uint8_t mode = in.Byte();
  if (mode < 0x20) return in.I8();
  return static_cast<std::int8_t>(in.Byte() % 11);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ByteReader in(data, size);
  const std::uint8_t flags = in.Byte();
  const std::size_t recordOffset = flags & 7u;
  const bool useDarkTable = (flags & 0x08u) != 0;
  const bool nullDarkTable = (flags & 0x10u) != 0;
  const bool nullPoints = (flags & 0x20u) != 0;

  EnhanceSetting record;
  std::memset(&record, 0, sizeof record);
  record.StructSize = (flags & 0x40u) != 0 ? in.U32() : sizeof(EnhanceSetting);
  bool nullTable = false;
  bool nullSetting = false;
  if ((flags & 0x80u) != 0) {
    const bool which = (in.Byte() & 1u) != 0;
    nullTable = !which;
    nullSetting = which;
  }
  const std::uint32_t inCount = ReadCount(in);
  const std::uint32_t outCount = ReadCount(in);
  record.Brightness = ReadSigned(in);
  record.Contrast = ReadSigned(in);
  record.Gain = ReadGain(in);
  record.Gamma = in.I8();
  record.InputShadow = ReadUnsigned(in);
  record.InputHighlight = ReadUnsigned(in);
  record.OutputShadow = ReadUnsigned(in);
  record.OutputHighlight = ReadUnsigned(in);
  record.CurvePointCount = ReadPointCount(in);

  const int pointCount = record.CurvePointCount;
  const std::size_t records =
      pointCount >= 1 && pointCount <= 10 ? static_cast<std::size_t>(pointCount) : in.Byte() % 13u;
  const std::size_t pointBytes = records * sizeof(CurvePoint);
  auto *points = static_cast<CurvePoint *>(ExactBlock(pointBytes));
  for (std::size_t i = 0; i < records; ++i) {
    const CurvePoint point{ReadSigned(in), ReadSigned(in)};
    std::memcpy(&points[i], &point, sizeof point);
  }
  record.CurvePoints = nullPoints ? nullptr : points;

  constexpr std::size_t kDarkBytes = 32 * sizeof(std::uint16_t);
  auto *darkTable = static_cast<std::uint16_t *>(ExactBlock(kDarkBytes));
  for (std::size_t i = 0; i < 32; ++i) darkTable[i] = in.U16();

  // The record ends exactly at the end of its block, at any alignment.
  auto *recordBlock =
      static_cast<unsigned char *>(ExactBlock(recordOffset + sizeof(EnhanceSetting)));
  std::memcpy(recordBlock + recordOffset, &record, sizeof record);
  const auto *setting = reinterpret_cast<const EnhanceSetting *>(recordBlock + recordOffset);

  // Counts beyond the limit get one entry more than the largest valid table:
  // nothing may be written to it.
  const std::size_t entries = inCount <= kMaxCount ? inCount : kMaxCount + 1;
  auto *table = static_cast<std::uint16_t *>(ExactBlock(entries * sizeof(std::uint16_t)));
  for (std::size_t i = 0; i < entries; ++i) table[i] = kSentinel;

  auto *pointsCopy = static_cast<unsigned char *>(ExactBlock(pointBytes));
  std::memcpy(pointsCopy, points, pointBytes);
  std::uint16_t darkCopy[32];
  std::memcpy(darkCopy, darkTable, kDarkBytes);

  const std::uint16_t *dark = nullDarkTable ? nullptr : darkTable;
  const bool accepted = !nullTable && !nullSetting && record.StructSize == sizeof(EnhanceSetting) &&
                        inCount >= 1 && inCount <= kMaxCount && outCount >= 1 &&
                        outCount <= kMaxCount && pointCount >= 0 && pointCount <= 10 &&
                        !(pointCount != 0 && record.CurvePoints == nullptr) &&
                        !(useDarkTable && inCount == 256 && dark == nullptr);

  const bool result = CreateMappingTable(nullTable ? nullptr : table, inCount, outCount,
                                         nullSetting ? nullptr : setting, useDarkTable, dark);
  // The real heap does not run out for these sizes: every refusal is one of
  // the documented cases, and every documented case is refused.
  if (result != accepted) std::abort();

  if (!result) {
    for (std::size_t i = 0; i < entries; ++i) {
      if (table[i] != kSentinel) std::abort();
    }
  } else {
    for (std::size_t i = 0; i < entries; ++i) {
      if (table[i] > outCount - 1) std::abort();
    }
    // Every entry is written, whatever the table held before.
    auto *again = static_cast<std::uint16_t *>(ExactBlock(entries * sizeof(std::uint16_t)));
    for (std::size_t i = 0; i < entries; ++i) again[i] = static_cast<std::uint16_t>(~kSentinel);
    if (!CreateMappingTable(again, inCount, outCount, setting, useDarkTable, dark)) std::abort();
    if (!Same(again, table, entries * sizeof(std::uint16_t))) std::abort();
    std::free(again);
  }

  // The inputs are only read.
  if (!Same(recordBlock + recordOffset, &record, sizeof record)) std::abort();
  if (!Same(points, pointsCopy, pointBytes)) std::abort();
  if (!Same(darkTable, darkCopy, kDarkBytes)) std::abort();

  std::free(table);
  std::free(recordBlock);
  std::free(pointsCopy);
  std::free(darkTable);
  std::free(points);
  return 0;
}
