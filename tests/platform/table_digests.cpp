// Prints a digest of each table of a broad sweep of CreateMappingTable calls
// through the shipped library, one line per call: builds for different
// targets must print the same lines.
#include <corvel.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "support/neutral_setting.h"

namespace {

struct LevelCounts {
  std::uint32_t in;
  std::uint32_t out;
};

// FNV-1a over the entries' little-endian bytes.
std::uint64_t Digest(const std::vector<std::uint16_t> &table) {
  std::uint64_t digest = 0xCBF29CE484222325u;
  for (const std::uint16_t entry : table) {
    // Shifts and masks take the low byte first whatever the machine's byte order, so 0x1234 feeds
    // 0x34 and then 0x12.
    digest = (digest ^ (entry & 0xFFu)) * 0x100000001B3u;
    digest = (digest ^ (entry >> 8)) * 0x100000001B3u;
  }
  return digest;
}

// Running digest over the whole sweep. Each step depends on the one before, so reordering or
// adding calls changes the final line even when every table stays the same.
std::uint64_t g_allDigests = 0xCBF29CE484222325u;

void Print(const char *name, int gamma, LevelCounts counts, const EnhanceSetting &setting,
           bool useDarkTable = false, const std::uint16_t *darkTable = nullptr) {
  // The known fill makes the digest repeatable even when a call fails and leaves entries
  // unwritten: the line is printed either way, with 0 in place of 1 for the result.
  std::vector<std::uint16_t> table(counts.in, 0xFFFF);
  const bool ok =
      CreateMappingTable(table.data(), counts.in, counts.out, &setting, useDarkTable, darkTable);
  const std::uint64_t digest = Digest(table);
  // Folds in the table's 64-bit digest as one unit, not byte by byte as Digest does.
  g_allDigests = (g_allDigests ^ digest) * 0x100000001B3u;
  std::printf("%s gamma %d %" PRIu32 "->%" PRIu32 " %d %016" PRIx64 "\n", name, gamma, counts.in,
              counts.out, ok ? 1 : 0, digest);
}

}  // namespace

int main() {
  const LevelCounts equalCounts[] = {
      {256, 256}, {1000, 1000}, {1024, 1024}, {4096, 4096}, {65536, 65536}};
  const LevelCounts mixedCounts[] = {{256, 256}, {1000, 1000}, {4096, 1024}, {1024, 4096}};
  std::uint16_t darkTable[32];
  // Entries run 0, 3, 6 up to 93.
  for (int k = 0; k < 32; ++k) darkTable[k] = static_cast<std::uint16_t>(3 * k);

  // Covers the full range of the 8-bit Gamma field. The counter is an int because an int8_t could
  // not pass 127 and the loop would not end. Twelve lines per gamma make 3072 here.
  for (int gamma = -128; gamma <= 127; ++gamma) {
    EnhanceSetting setting = corvel::testing::NeutralSetting();
    setting.Gamma = static_cast<std::int8_t>(gamma);
    for (const LevelCounts counts : equalCounts) Print("neutral", gamma, counts, setting);
    Print("dark", gamma, {256, 256}, setting, true, darkTable);

    EnhanceSetting points = setting;
    points.InputShadow = 12;
    points.InputHighlight = 240;
    points.OutputShadow = 8;
    points.OutputHighlight = 250;
    for (const LevelCounts counts : mixedCounts) Print("points", gamma, counts, points);

    // Starts from setting again, not from points, so the shadow and highlight fields stay neutral
    // and only tone fields and gamma vary.
    EnhanceSetting tone = setting;
    tone.Brightness = 20;
    tone.Contrast = 30;
    tone.Gain = 1.1f;
    Print("tone", gamma, {256, 256}, tone);
    Print("tone", gamma, {1024, 1024}, tone);
  }

  // Curves through the polynomial fit, on the scale and off it.
  static const std::vector<CurvePoint> curves[] = {
      {{128, 150}},
      {{64, 40}, {192, 220}},
      {{32, 20}, {96, 110}, {160, 150}, {224, 240}},
      {{25, 40}, {50, 60}, {75, 70}, {100, 95}, {125, 130}},
      {{20, 10},
       {45, 50},
       {70, 60},
       {95, 120},
       {120, 110},
       {145, 170},
       {170, 160},
       {195, 230},
       {220, 210},
       {245, 250}},
      {{1, 0}, {2, 255}, {253, 0}, {254, 255}},
      {{-20, 30}, {300, 200}},
      {{100, 50}, {100, 200}},
      {{0, 128}, {255, 128}},
      {{1000000, 5}, {-1000000, 250}, {77, 77}},
      {{128, -100}, {129, 400}},
      {{10, 250}, {11, 5}, {12, 250}, {13, 5}, {14, 250}, {15, 5}},
  };
  const LevelCounts curveCounts[] = {{256, 256}, {1024, 1024}, {65536, 65536}, {256, 1024}};
  for (const int gamma : {10, 22, 3, -5}) {
    // Restarts for each gamma, so a name such as curve3 means the same points throughout.
    int curveNumber = 0;
    for (const std::vector<CurvePoint> &curve : curves) {
      char name[16];
      std::snprintf(name, sizeof name, "curve%d", curveNumber++);
      EnhanceSetting setting = corvel::testing::NeutralSetting();
      setting.Gamma = static_cast<std::int8_t>(gamma);
      setting.CurvePointCount = static_cast<std::int8_t>(curve.size());
      // The setting only borrows the points; the static array keeps them alive for the calls
      // below.
      setting.CurvePoints = curve.data();
      // Twelve curves, four gammas and four count pairs add 192 lines to the sweep.
      for (const LevelCounts counts : curveCounts) Print(name, gamma, counts, setting);
    }
  }

  std::printf("all %016" PRIx64 "\n", g_allDigests);
  return 0;
}
