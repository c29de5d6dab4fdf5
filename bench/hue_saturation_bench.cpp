// Benchmarks of HueSaturationAdjustment: every kernel on square images of
// random and smooth content, in place on one thread; the tool's row bands on
// several threads; memcpy and OpenCV's HLS round trip as references.
#include <benchmark/benchmark.h>
#include <corvel.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_images.h"
#include "colour/adjust_pixels.h"
#include "colour/hue_kernels.h"
#include "jobs/parallel_adjust.h"

#ifdef CORVEL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace corvel::bench {
namespace {

// A typical adjustment: both conversions run for every pixel either way.
constexpr std::int32_t kHueShift = 40;
constexpr std::int32_t kSaturationShift = 20;

const int kSides[] = {256, 1024, 4096};
const Content kContents[] = {Content::Random, Content::Smooth};

void CountPixels(benchmark::State &state, double pixels) {
  state.SetItemsProcessed(static_cast<std::int64_t>(pixels) * state.iterations());
  state.counters["Mpix/s"] = benchmark::Counter(
      pixels * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// Each pass starts from the same image (restored outside the timing): the
// plain path's speed depends on the content through its branches.
template <typename Adjust>
void TimeInPlace(benchmark::State &state, int side, Content content, Adjust adjust) {
  const std::vector<std::uint8_t> original = MakeImage(side, content);
  std::vector<std::uint8_t> image = original;
  for (auto _ : state) {
    adjust(image.data());
    benchmark::ClobberMemory();
    state.PauseTiming();
    std::memcpy(image.data(), original.data(), image.size());
    state.ResumeTiming();
  }
  CountPixels(state, static_cast<double>(side) * side);
}

void KernelBench(benchmark::State &state, AdjustPixelsKernel kernel, int side, Content content) {
  const std::size_t pixels = static_cast<std::size_t>(side) * side;
  const AdjustInputs inputs = PrepareAdjustInputs(0, kHueShift, kSaturationShift);
  TimeInPlace(state, side, content, [&](std::uint8_t *bytes) { kernel(bytes, pixels, inputs); });
}

// The exported function as a host calls it: the kernel is chosen per call.
void ExportBench(benchmark::State &state, int side, Content content) {
  TimeInPlace(state, side, content, [&](std::uint8_t *bytes) {
    benchmark::DoNotOptimize(HueSaturationAdjustment(bytes, 0, static_cast<std::uint16_t>(side),
                                                     static_cast<std::uint16_t>(side), kHueShift,
                                                     kSaturationShift));
  });
}

#ifdef CORVEL_BENCH_OPENCV
// The same job's usual tool: to HLS and back, single-threaded (red first is
// RGB, so BGR here is the same work).
void OpenCvBench(benchmark::State &state, int side, Content content) {
  cv::setNumThreads(1);
  cv::Mat hls(side, side, CV_8UC3);
  TimeInPlace(state, side, content, [&](std::uint8_t *bytes) {
    cv::Mat bgr(side, side, CV_8UC3, bytes);
    cv::cvtColor(bgr, hls, cv::COLOR_BGR2HLS);
    cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR);
  });
}
#endif

void MemcpyBench(benchmark::State &state, int side) {
  const std::vector<std::uint8_t> source = MakeImage(side, Content::Random);
  std::vector<std::uint8_t> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::ClobberMemory();
  }
  CountPixels(state, static_cast<double>(side) * side);
  state.SetBytesProcessed(static_cast<std::int64_t>(source.size()) * state.iterations());
}

// The tool's row bands on 8192 x 8192 pixels (the image is not restored:
// the SIMD kernels take the same time on any content).
void BandsBench(benchmark::State &state, unsigned threads) {
  constexpr int kSide = 8192;
  std::vector<std::uint8_t> image = MakeImage(kSide, Content::Random);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tool::AdjustInBands(image.data(), kSide, kSide, 0, kHueShift, kSaturationShift, threads));
    benchmark::ClobberMemory();
  }
  CountPixels(state, static_cast<double>(kSide) * kSide);
  state.counters["threads"] = threads;
  state.counters["cores"] = std::thread::hardware_concurrency();
}

std::string Name(const std::string &what, int side, Content content) {
  return what + "/" + std::to_string(side) + "/" + ContentName(content);
}

const bool registered = [] {
  for (int side : kSides) {
    for (Content content : kContents) {
      for (const KernelEntry<AdjustPixelsFunction> &entry : kAdjustPixelsKernels) {
        if (!RunsHere(entry)) continue;
        benchmark::RegisterBenchmark(
            Name(std::string("HueSaturationAdjustment/") + entry.name, side, content).c_str(),
            KernelBench, entry.function, side, content);
      }
      benchmark::RegisterBenchmark(Name("HueSaturationAdjustment/exported", side, content).c_str(),
                                   ExportBench, side, content);
#ifdef CORVEL_BENCH_OPENCV
      benchmark::RegisterBenchmark(Name("OpenCvHlsRoundTrip", side, content).c_str(), OpenCvBench,
                                   side, content);
#endif
    }
    benchmark::RegisterBenchmark(("Memcpy/" + std::to_string(side)).c_str(), MemcpyBench, side);
  }
  // 1, 2, 4, ... threads, and one per core.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<unsigned> counts;
  for (unsigned threads = 1; threads < cores; threads *= 2) counts.push_back(threads);
  counts.push_back(cores);
  for (unsigned threads : counts) {
    benchmark::RegisterBenchmark(("AdjustInBands/8192/threads:" + std::to_string(threads)).c_str(),
                                 BandsBench, threads)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
}  // namespace corvel::bench
