// Benchmarks of CreateMappingTable at 256, 1024 and 65536 levels with neutral
// settings, a gamma of 2.2 and a 10-point curve, and, as its references, the
// power alone on the gamma curve's arguments: the library's Power call by
// call, each power batch kernel, and the C library's pow.
#include <benchmark/benchmark.h>
#include <corvel.h>

#include <cmath>
#include <string>
#include <vector>

#include "numeric/power.h"
#include "numeric/power_kernels.h"

namespace corvel::bench {
namespace {

enum class Settings { Neutral, Gamma22, Curve10 };

const CurvePoint kCurve[10] = {{0, 0},     {28, 20},   {57, 48},   {85, 80},   {113, 118},
                               {142, 150}, {170, 181}, {198, 210}, {227, 236}, {255, 255}};

EnhanceSetting MakeSettings(Settings kind) {
  EnhanceSetting s{};
  s.StructSize = sizeof(EnhanceSetting);
  s.Gain = 1.0f;
  s.Gamma = kind == Settings::Gamma22 ? 22 : 10;
  s.InputHighlight = 255;
  s.OutputHighlight = 255;
  if (kind == Settings::Curve10) {
    s.CurvePointCount = 10;
    s.CurvePoints = kCurve;
  }
  return s;
}

void MappingTableBench(benchmark::State &state, std::uint32_t levels, Settings kind) {
  const EnhanceSetting settings = MakeSettings(kind);
  std::vector<std::uint16_t> table(levels);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        CreateMappingTable(table.data(), levels, levels, &settings, false, nullptr));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(levels) * state.iterations());
}

// The gamma curve's exponent, 1 / (22 * 0.1f stored), and its arguments
// i / 65535, made before the timing: only the calls are timed. The exponent
// passes through DoNotOptimize, so that no call sees it as a constant.
struct PowArguments {
  double exponent = 1.0 / static_cast<double>(static_cast<float>(22 * static_cast<double>(0.1f)));
  std::vector<double> t = std::vector<double>(65536);
  std::vector<double> result = std::vector<double>(65536);
  PowArguments() {
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<double>(i) / 65535;
  }
};

template <double (*Pow)(double, double)>
void PowBench(benchmark::State &state) {
  PowArguments arguments;
  for (auto _ : state) {
    double exponent = arguments.exponent;
    benchmark::DoNotOptimize(exponent);
    for (std::size_t i = 0; i < arguments.t.size(); ++i) {
      arguments.result[i] = Pow(arguments.t[i], exponent);
    }
    benchmark::DoNotOptimize(arguments.result.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(arguments.t.size()) * state.iterations());
}

// glibc's pow, called through the C library's symbol.
double StdPow(double base, double exponent) { return std::pow(base, exponent); }
double LibraryPow(double base, double exponent) { return Power(base, exponent); }

// One power batch kernel on the same arguments, in blocks of 512 as the
// levels table calls it.
void PowerBatchBench(benchmark::State &state, PowerBatchKernel kernel) {
  PowArguments arguments;
  constexpr std::size_t kBlock = 512;
  for (auto _ : state) {
    double exponent = arguments.exponent;
    benchmark::DoNotOptimize(exponent);
    for (std::size_t i = 0; i < arguments.t.size(); i += kBlock) {
      kernel(arguments.t.data() + i, kBlock, exponent, arguments.result.data() + i);
    }
    benchmark::DoNotOptimize(arguments.result.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(arguments.t.size()) * state.iterations());
}

const bool registered = [] {
  const std::pair<Settings, const char *> kinds[] = {{Settings::Neutral, "neutral"},
                                                     {Settings::Gamma22, "gamma2.2"},
                                                     {Settings::Curve10, "curve10"}};
  for (std::uint32_t levels : {256u, 1024u, 65536u}) {
    for (const auto &kind : kinds) {
      benchmark::RegisterBenchmark(
          ("CreateMappingTable/" + std::to_string(levels) + "/" + kind.second).c_str(),
          MappingTableBench, levels, kind.first);
    }
  }
  // The library's power function (the one the table calls), and the C
  // library's for comparison.
  benchmark::RegisterBenchmark("Pow65536/library", PowBench<LibraryPow>);
  benchmark::RegisterBenchmark("Pow65536/std", PowBench<StdPow>);
  for (const KernelEntry<PowerBatchFunction> &entry : kPowerBatchKernels) {
    if (!RunsHere(entry)) continue;
    benchmark::RegisterBenchmark((std::string("Pow65536/batch/") + entry.name).c_str(),
                                 PowerBatchBench, entry.function);
  }
  return true;
}();

}  // namespace
}  // namespace corvel::bench
