// The tool's jobs for Python: tone and hue on numpy arrays, and the file
// jobs, as the corvel command runs them.
#ifndef CORVEL_PYTHON_JOBS_H
#define CORVEL_PYTHON_JOBS_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "jobs/tone_options.h"

namespace corvel::python {

// A ToneSettings as the Python side hands it over: brightness, contrast,
// gain, gamma in tenths, the input levels, the output levels, the curve.
using ToneTuple =
    std::tuple<std::int32_t, std::int32_t, float, std::int8_t, std::uint32_t, std::uint32_t,
               std::uint32_t, std::uint32_t, std::vector<std::pair<std::int32_t, std::int32_t>>>;

// The settings as the jobs take them; ValueError past CORVEL_MAX_CURVE_POINTS.
corvel::tool::ToneOptions ToneFrom(const ToneTuple &settings);

// Adds tone_samples, hue_samples, tone_file and hue_file to the module.
void DefineJobs(pybind11::module_ &module);

}  // namespace corvel::python

#endif
