// The tool's jobs for Python: the image jobs on contiguous numpy arrays and
// the file jobs, with the interpreter released while they run.
#include "jobs.h"

#include <corvel.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "jobs/file_job.h"
#include "jobs/hue_job.h"
#include "jobs/parallel_adjust.h"
#include "jobs/samples.h"
#include "jobs/tone_check.h"
#include "jobs/tone_job.h"

namespace py = pybind11;

namespace corvel::python {

using corvel::tool::SampleLayout;

corvel::tool::ToneOptions ToneFrom(const ToneTuple &settings) {
  corvel::tool::ToneOptions options;
  const auto &points = std::get<8>(settings);
  if (points.size() > CORVEL_MAX_CURVE_POINTS) {
    throw py::value_error("at most " + std::to_string(CORVEL_MAX_CURVE_POINTS) + " curve points");
  }
  options.brightness = std::get<0>(settings);
  options.contrast = std::get<1>(settings);
  options.gain = std::get<2>(settings);
  options.gamma = std::get<3>(settings);
  options.inputShadow = std::get<4>(settings);
  options.inputHighlight = std::get<5>(settings);
  options.outputShadow = std::get<6>(settings);
  options.outputHighlight = std::get<7>(settings);
  for (const auto &[x, y] : points) options.curve.push_back({x, y});
  return options;
}

namespace {

// The depth of a C-contiguous array of native uint8 or uint16, else 0.
int ContiguousDepth(const py::array &array) {
  const py::dtype dtype = array.dtype();
  if (dtype.kind() != 'u' || !dtype.attr("isnative").cast<bool>()) return 0;
  if ((array.flags() & py::array::c_style) == 0) return 0;
  return dtype.itemsize() == 1 ? 8 : dtype.itemsize() == 2 ? 16 : 0;
}

void CheckSamples(const py::array &in, const py::array &out, std::size_t inSamples,
                  std::size_t outSamples) {
  if (ContiguousDepth(in) == 0 || ContiguousDepth(out) == 0 || !out.writeable()) {
    throw py::type_error("the samples must be C-contiguous uint8 or uint16 arrays");
  }
  if (static_cast<std::size_t>(in.size()) != inSamples ||
      static_cast<std::size_t>(out.size()) != outSamples) {
    throw py::value_error("the arrays do not hold the samples of the image");
  }
}

// The table's problem ("" for none) after the samples of image went through
// the tone job into out: `pixels` pixels of `channels`, alpha last or not.
std::string ToneSamples(const py::array &image, py::array &out, const ToneTuple &settings,
                        std::size_t pixels, int channels, bool alpha) {
  const corvel::tool::ToneOptions options = ToneFrom(settings);
  const std::size_t samples = pixels * static_cast<std::size_t>(channels);
  CheckSamples(image, out, samples, samples);
  SampleLayout in;
  in.channels = channels;
  in.depth = ContiguousDepth(image);
  in.alpha = alpha;
  in.order = corvel::tool::SampleOrder::kNative;
  SampleLayout to = in;
  to.depth = ContiguousDepth(out);
  const auto *from = static_cast<const std::uint8_t *>(image.data());
  auto *into = static_cast<std::uint8_t *>(out.mutable_data());
  std::string problem;
  bool built;
  {
    py::gil_scoped_release release;
    std::vector<std::uint16_t> table;
    built = corvel::tool::BuildDepthTable(options, in.depth, to.depth, &table);
    if (built) {
      problem = corvel::tool::FindToneProblem(table, options);
      corvel::tool::ToneSamples(table.data(), from, in, into, to, pixels);
    }
  }
  // The settings have been checked, so only memory can be short.
  if (!built) throw std::bad_alloc();
  return problem;
}

// The hue job on height x width pixels of `channels` (2 and 4: alpha last)
// into out, of HueChannels channels, on up to `threads` threads.
void HueSamples(const py::array &image, py::array &out, std::size_t height, std::size_t width,
                int channels, std::int32_t hueShift, std::int32_t saturationShift,
                unsigned threads) {
  SampleLayout layout;
  layout.channels = channels;
  layout.alpha = channels == 2 || channels == 4;
  const std::size_t pixels = height * width;
  CheckSamples(image, out, pixels * static_cast<std::size_t>(channels),
               pixels * static_cast<std::size_t>(corvel::tool::HueChannels(layout)));
  if (ContiguousDepth(image) != 8 || ContiguousDepth(out) != 8) {
    throw py::type_error("hue takes uint8 samples");
  }
  if (width > 0xFFFFFFFFu || height > 0xFFFFFFFFu) {
    throw py::value_error("the image is too large: at most 2^32 - 1 rows and columns");
  }
  if (pixels == 0) return;
  const auto *from = static_cast<const std::uint8_t *>(image.data());
  auto *into = static_cast<std::uint8_t *>(out.mutable_data());
  bool ok;
  {
    py::gil_scoped_release release;
    const corvel::tool::RgbAdjuster adjust = [&](std::uint8_t *rgb, std::size_t count) {
      return corvel::tool::AdjustInBands(rgb, static_cast<std::uint32_t>(width),
                                         static_cast<std::uint32_t>(count / width), 0, hueShift,
                                         saturationShift, threads);
    };
    std::vector<std::uint8_t> scratch;
    ok = corvel::tool::HueSamples(from, layout, into, pixels, &scratch, adjust);
  }
  if (!ok) throw std::bad_alloc();
}

// The file options as the Python side hands them over, checked there:
// format ("" for OUT's extension or the input's), quality (0: not given),
// lossless, compression (-1: the format's default), strip, sampling (""
// for the input's), max_pixels, max_memory in MiB, threads (0: one per core).
using FileTuple = std::tuple<std::string, int, bool, int, bool, std::string, std::uint64_t,
                             std::uint64_t, unsigned>;

corvel::tool::FileJobOptions FileOptionsFrom(const FileTuple &given) {
  using corvel::tool::ChromaSampling;
  corvel::tool::FileJobOptions options;
  const std::string &format = std::get<0>(given);
  if (!format.empty() && !corvel::tool::FormatFromName(format, &options.format)) {
    throw py::value_error("format must be 'png', 'jpeg', 'tiff' or 'webp', not '" + format + "'");
  }
  options.formatGiven = !format.empty();
  options.qualityGiven = std::get<1>(given) != 0;
  if (options.qualityGiven) options.quality = std::get<1>(given);
  options.lossless = std::get<2>(given);
  options.compression = std::get<3>(given);
  options.strip = std::get<4>(given);
  const std::string &sampling = std::get<5>(given);
  options.sampling = sampling == "444"   ? ChromaSampling::k444
                     : sampling == "422" ? ChromaSampling::k422
                     : sampling == "420" ? ChromaSampling::k420
                                         : ChromaSampling::kInput;
  options.maxPixels = std::get<6>(given);
  options.maxMemory = std::get<7>(given) << 20;
  options.threads = std::get<8>(given);
  return options;
}

// What a file job hands back: done, the error, the warnings in the order
// they came (kind "tone" for the table's problem, "file" for the rest).
using JobOutcome = std::tuple<bool, std::string, std::vector<std::pair<std::string, std::string>>>;

// Warnings from the job's threads, collected to be issued by the caller
// once the job is over and the interpreter is held again.
class Warnings {
 public:
  void Add(const char *kind, const std::string &message) {
    const std::lock_guard<std::mutex> lock(mutex_);
    list_.emplace_back(kind, message);
  }
  std::vector<std::pair<std::string, std::string>> Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::move(list_);
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> list_;
};

JobOutcome RunFile(const std::string &input, const std::string &output, const FileTuple &given,
                   Warnings *warnings,
                   const std::function<corvel::tool::BandSetup(unsigned threads)> &makeSetup) {
  corvel::tool::FileJobOptions options = FileOptionsFrom(given);
  options.warn = [warnings](const std::string &message) { warnings->Add("file", message); };
  std::string error;
  bool done;
  {
    py::gil_scoped_release release;
    const unsigned threads = corvel::tool::JobThreads(options);
    corvel::tool::MemoryBudget memory(options.maxMemory);
    done = corvel::tool::ProcessFile(input, output, options, threads, makeSetup(threads),
                                     corvel::tool::RowProgress{}, &memory, &error);
  }
  return {done, error, warnings->Take()};
}

JobOutcome ToneFile(const std::string &input, const std::string &output, const ToneTuple &settings,
                    int depth, const FileTuple &given) {
  const corvel::tool::ToneOptions options = ToneFrom(settings);
  Warnings warnings;
  // The table is the same for every page: its problem is told once.
  auto told = std::make_shared<std::once_flag>();
  return RunFile(input, output, given, &warnings, [&](unsigned) {
    return corvel::tool::ToneSetup(options, depth, [&warnings, told](const std::string &problem) {
      std::call_once(*told, [&] { warnings.Add("tone", problem); });
    });
  });
}

JobOutcome HueFile(const std::string &input, const std::string &output, std::int32_t hueShift,
                   std::int32_t saturationShift, const FileTuple &given) {
  Warnings warnings;
  return RunFile(input, output, given, &warnings, [&](unsigned threads) {
    return corvel::tool::HueSetup(hueShift, saturationShift, threads);
  });
}

}  // namespace

void DefineJobs(py::module_ &module) {
  module.def("tone_samples", &ToneSamples, py::arg("image"), py::arg("out"), py::arg("settings"),
             py::arg("pixels"), py::arg("channels"), py::arg("alpha"));
  module.def("hue_samples", &HueSamples, py::arg("image"), py::arg("out"), py::arg("height"),
             py::arg("width"), py::arg("channels"), py::arg("hue"), py::arg("saturation"),
             py::arg("threads"));
  module.def("default_threads", &corvel::tool::DefaultThreadCount);
  module.def("tone_file", &ToneFile, py::arg("src"), py::arg("dst"), py::arg("settings"),
             py::arg("depth"), py::arg("options"));
  module.def("hue_file", &HueFile, py::arg("src"), py::arg("dst"), py::arg("hue"),
             py::arg("saturation"), py::arg("options"));
}

}  // namespace corvel::python
