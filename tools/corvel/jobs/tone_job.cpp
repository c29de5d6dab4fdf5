// The tone job: one table applied to every colour sample.
#include "tone_job.h"

#include <corvel.h>

#include <algorithm>

namespace corvel::tool {

// Builds a lookup table from the settings and runs samples through it. BuildDepthTable picks the
// table's size from the two depths, and ToneSamples must be given a table made for the same pair,
// since ColourLevel indexes it without a bounds check. ToneSamples sends 8-bit to 8-bit work to
// ToneBytes; the other pairs pass through ToneByOrders and ToneByOutOrder, which turn the run-time
// byte orders into template arguments for ToneLoop. Alpha bypasses the table.
bool BuildToneTable(const ToneOptions &settings, std::uint32_t inCount, std::uint32_t outCount,
                    std::vector<std::uint16_t> *table) {
  table->assign(inCount, 0);
  // The record points into settings.curve, which outlives the call below.
  const EnhanceSetting record = settings.Record();
  return CreateMappingTable(table->data(), inCount, outCount, &record, false, nullptr);
}

std::uint32_t ConvertAlpha(std::uint32_t alpha, int fromDepth, int toDepth) {
  if (fromDepth == toDepth) return alpha;
  if (fromDepth == 8) return alpha * 257;
  // Adding 32767, just under half the divisor, rounds to nearest: 32767 gives 127 and 32768 gives
  // 128. The largest product, 65535 * 255, fits in 32 bits.
  return (alpha * 255 + 32767) / 65535;
}

std::uint32_t ToneTableLevels(int inputDepth, int outputDepth) {
  return inputDepth == outputDepth ? 1u << inputDepth : 65536;
}

bool BuildDepthTable(const ToneOptions &settings, int inputDepth, int outputDepth,
                     std::vector<std::uint16_t> *table) {
  const std::uint32_t levels = ToneTableLevels(inputDepth, outputDepth);
  return BuildToneTable(settings, levels, levels, table);
}

namespace {

// The depths and orders are template arguments so that each of the loops
// below is compiled without a test per sample.
template <int kIn, int kOut>
std::uint32_t ColourLevel(const std::uint16_t *table, std::uint32_t sample) {
  if constexpr (kIn == kOut) {
    // An entry may be above the output's largest level; without the limit, the narrowing to a byte
    // in ToneBytes would turn 256 into 0.
    return std::min<std::uint32_t>(table[sample], (1u << kOut) - 1);
  } else if constexpr (kIn == 8) {
    // Multiplying by 257 spreads the 256 levels over the whole table: 0 reads entry 0, 128 entry
    // 32896 and 255 the last, 65535.
    return table[sample * 257];
  } else {
    return ConvertAlpha(table[sample], 16, 8);
  }
}

template <int kIn, int kOut, SampleOrder kInOrder, SampleOrder kOutOrder>
void ToneLoop(const std::uint16_t *table, const std::uint8_t *in, std::uint8_t *out,
              std::size_t pixels, int channels, bool alpha) {
  const int colours = alpha ? channels - 1 : channels;
  // Counts samples, not bytes, over all pixels; ReadSample and WriteSample scale it by their own
  // depth, so one index serves both buffers.
  std::size_t i = 0;
  for (std::size_t p = 0; p < pixels; ++p) {
    for (int c = 0; c < colours; ++c, ++i) {
      // Sample i is read before it is written, which is what lets out be in when both layouts are
      // the same.
      WriteSample(out, i, kOut, ColourLevel<kIn, kOut>(table, ReadSample(in, i, kIn, kInOrder)),
                  kOutOrder);
    }
    if (alpha) {
      WriteSample(out, i, kOut, ConvertAlpha(ReadSample(in, i, kIn, kInOrder), kIn, kOut),
                  kOutOrder);
      ++i;
    }
  }
}

template <int kIn, int kOut, SampleOrder kInOrder>
void ToneByOutOrder(const std::uint16_t *table, const std::uint8_t *in, std::uint8_t *out,
                    std::size_t pixels, int channels, bool alpha, SampleOrder outOrder) {
  // The order means nothing for 8-bit samples, so they share the big-endian loop instead of having
  // a second, identical one compiled.
  if (kOut == 16 && outOrder == SampleOrder::kNative) {
    ToneLoop<kIn, kOut, kInOrder, SampleOrder::kNative>(table, in, out, pixels, channels, alpha);
  } else {
    ToneLoop<kIn, kOut, kInOrder, SampleOrder::kBigEndian>(table, in, out, pixels, channels, alpha);
  }
}

template <int kIn, int kOut>
void ToneByOrders(const std::uint16_t *table, const std::uint8_t *in, std::uint8_t *out,
                  std::size_t pixels, int channels, bool alpha, SampleOrder inOrder,
                  SampleOrder outOrder) {
  // As for the output, only 16-bit input needs a loop of its own for native order.
  if (kIn == 16 && inOrder == SampleOrder::kNative) {
    ToneByOutOrder<kIn, kOut, SampleOrder::kNative>(table, in, out, pixels, channels, alpha,
                                                    outOrder);
  } else {
    ToneByOutOrder<kIn, kOut, SampleOrder::kBigEndian>(table, in, out, pixels, channels, alpha,
                                                       outOrder);
  }
}

// 8 bits to 8: the table's levels as bytes, made once per call, so that a
// sample costs one byte read; the same levels as ColourLevel<8, 8>. RGBA and
// RGB, the common layouts, go a pixel a turn.
void ToneBytes(const std::uint16_t *table, const std::uint8_t *in, std::uint8_t *out,
               std::size_t pixels, int channels, bool alpha) {
  std::uint8_t bytes[256];
  for (std::uint32_t v = 0; v < 256; ++v) {
    bytes[v] = static_cast<std::uint8_t>(ColourLevel<8, 8>(table, v));
  }
  // With fixed channel counts the pixel is written out without an inner loop.
  if (channels == 4 && alpha) {
    for (std::size_t p = 0; p < pixels; ++p, in += 4, out += 4) {
      out[0] = bytes[in[0]];
      out[1] = bytes[in[1]];
      out[2] = bytes[in[2]];
      out[3] = in[3];
    }
  } else if (channels == 3 && !alpha) {
    for (std::size_t p = 0; p < pixels; ++p, in += 3, out += 3) {
      out[0] = bytes[in[0]];
      out[1] = bytes[in[1]];
      out[2] = bytes[in[2]];
    }
  } else {
    // Grey, grey with alpha and other channel counts.
    const int colours = alpha ? channels - 1 : channels;
    for (std::size_t p = 0; p < pixels; ++p, in += channels, out += channels) {
      for (int c = 0; c < colours; ++c) out[c] = bytes[in[c]];
      if (alpha) out[colours] = in[colours];
    }
  }
}

}  // namespace

void ToneSamples(const std::uint16_t *table, const std::uint8_t *in, const SampleLayout &inLayout,
                 std::uint8_t *out, const SampleLayout &outLayout, std::size_t pixels) {
  // Channels and alpha are taken from the input's layout alone; the output's gives just its depth
  // and order.
  const int channels = inLayout.channels;
  const bool alpha = inLayout.alpha;
  const SampleOrder inOrder = inLayout.order, outOrder = outLayout.order;
  if (inLayout.depth == 8 && outLayout.depth == 8) {
    ToneBytes(table, in, out, pixels, channels, alpha);
  } else if (inLayout.depth == 8) {
    ToneByOrders<8, 16>(table, in, out, pixels, channels, alpha, inOrder, outOrder);
  } else if (outLayout.depth == 8) {
    ToneByOrders<16, 8>(table, in, out, pixels, channels, alpha, inOrder, outOrder);
  } else {
    ToneByOrders<16, 16>(table, in, out, pixels, channels, alpha, inOrder, outOrder);
  }
}

}  // namespace corvel::tool
