// corvel._corvel: the library's two functions, the table lookup and the
// tool's jobs for numpy arrays and files. Checks what it is given, releases
// the interpreter while it works, and raises instead of failing; the public
// API and its documentation are in corvel/__init__.py.
#include <corvel.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <utility>

#include "apply_table.h"
#include "hue_walk.h"
#include "jobs.h"

namespace py = pybind11;
using corvel::python::Strided;

namespace {

// Borrows the array's memory without copying it or taking a reference, so the array must outlive
// the view. The const_cast drops constness even for a read-only array, so a caller must pass
// CheckWritable before it writes through the view.
Strided View(const py::array &array) {
  Strided view;
  view.data = static_cast<unsigned char *>(const_cast<void *>(array.data()));
  for (py::ssize_t i = 0; i < array.ndim(); ++i) {
    view.shape.push_back(array.shape(i));
    view.strides.push_back(array.strides(i));
  }
  return view;
}

// 1 for uint8, 2 for native uint16, 0 for anything else.
int SampleBytes(const py::array &array) {
  const py::dtype dtype = array.dtype();
  // numpy reports isnative as true for one-byte types, so uint8 passes this test; it only turns
  // away byte-swapped uint16.
  if (dtype.kind() != 'u' || !dtype.attr("isnative").cast<bool>()) return 0;
  const py::ssize_t size = dtype.itemsize();
  return size == 1 || size == 2 ? static_cast<int>(size) : 0;
}

std::string Describe(const py::array &array) { return py::str(array.dtype()).cast<std::string>(); }

std::string ShapeText(const py::array &array) {
  return py::str(py::tuple(array.attr("shape"))).cast<std::string>();
}

void CheckWritable(const py::array &array, const char *name) {
  if (!array.writeable()) throw py::value_error(std::string(name) + " is read-only");
}

void CheckSameShape(const py::array &image, const py::array &out) {
  bool same = image.ndim() == out.ndim();
  // Axes are compared only once the ranks agree, so out.shape(i) is never asked for an axis that
  // out lacks.
  for (py::ssize_t i = 0; same && i < image.ndim(); ++i) same = image.shape(i) == out.shape(i);
  if (!same) {
    throw py::value_error("out has the shape " + ShapeText(out) + ", the image " +
                          ShapeText(image));
  }
}

// True when equal indices reach the same byte in both arrays. The stride of an axis of length 0 or
// 1 never moves the pointer, so it may differ. Shapes are not compared: the answer means the same
// view only together with CheckSameShape. Arrays that merely overlap give false.
bool SameView(const py::array &a, const py::array &b) {
  if (a.data() != b.data() || a.ndim() != b.ndim()) return false;
  for (py::ssize_t i = 0; i < a.ndim(); ++i) {
    if (a.shape(i) > 1 && a.strides(i) != b.strides(i)) return false;
  }
  return true;
}

py::array_t<std::uint16_t> MappingTable(const corvel::python::ToneTuple &settings,
                                        std::uint32_t inLevels, std::uint32_t outLevels,
                                        py::object darkTable) {
  const corvel::tool::ToneOptions options = corvel::python::ToneFrom(settings);
  const EnhanceSetting setting = options.Record();
  // (A default-constructed array_t is an empty array, not a null one.)
  py::object darkHolder;
  const std::uint16_t *darkEntries = nullptr;
  if (!darkTable.is_none()) {
    // ensure gives a null handle instead of raising when the conversion fails, so that is tested
    // before the shape. Without the forcecast flag numpy makes safe conversions only: an int64
    // array is refused, not wrapped to 16 bits.
    auto dark = py::array_t<std::uint16_t, py::array::c_style>::ensure(darkTable);
    if (!dark || dark.ndim() != 1 || dark.shape(0) != 32) {
      throw py::value_error("dark_table must hold 32 levels");
    }
    darkEntries = dark.data();
    // The conversion may have made a new array that would die with this block. Moving the handle
    // out keeps its memory, and so darkEntries, valid through the call below.
    darkHolder = std::move(dark);
  }
  py::array_t<std::uint16_t> table(inLevels);
  std::uint16_t *entries = table.mutable_data();
  bool ok;
  {
    // Inside this scope only raw pointers and plain values are used; the Python objects were read
    // before it, and the exception is raised after it.
    py::gil_scoped_release release;
    ok = CreateMappingTable(entries, inLevels, outLevels, &setting, darkEntries != nullptr,
                            darkEntries);
  }
  // The settings and counts have been checked, so only memory can be short.
  if (!ok) throw std::bad_alloc();
  return table;
}

// Establishes what the inner ApplyTable requires of its caller: matching shapes, entries that fit
// the output and samples within the table. Every check comes before the first write, so a call
// that raises leaves out unchanged.
void ApplyTable(const py::array &image, const py::array &table, const py::array &out,
                bool keepAlpha) {
  const int inBytes = SampleBytes(image), outBytes = SampleBytes(out);
  if (inBytes == 0) {
    throw py::type_error("image must be uint8 or uint16 (native byte order), not " +
                         Describe(image));
  }
  if (outBytes == 0) {
    throw py::type_error("out must be uint8 or uint16 (native byte order), not " + Describe(out));
  }
  CheckWritable(out, "out");
  CheckSameShape(image, out);
  // A 2-D array is a grey image: its last axis is a row, not channels.
  if (keepAlpha && (image.ndim() < 3 || image.shape(image.ndim() - 1) < 2)) {
    throw py::value_error(
        "alpha=True needs an image of shape (height, width, channels) "
        "with the alpha last, at least 2 channels; the image has the shape " +
        ShapeText(image));
  }
  const auto entries = py::array_t<std::uint16_t, py::array::c_style>::ensure(table);
  if (!entries || entries.ndim() != 1 || entries.shape(0) < 1 || entries.shape(0) > 65536) {
    throw py::value_error("table must be a 1-D uint16 array of 1 to 65536 entries");
  }
  const std::size_t size = static_cast<std::size_t>(entries.shape(0));
  // 256 for uint8 samples, 65536 for uint16.
  const std::size_t reach = std::size_t{1} << (8 * inBytes);  // indexes a sample can take
  const std::uint16_t *lookup = entries.data();
  if (outBytes == 1) {
    // Entries that no sample can index are ignored: with a uint8 image and 65536 entries, only the
    // first 256 must fit uint8.
    for (std::size_t i = 0; i < std::min(size, reach); ++i) {
      if (lookup[i] > 255) {
        throw py::value_error("table entry " + std::to_string(i) + " is " +
                              std::to_string(lookup[i]) +
                              ", beyond uint8 output: give a uint16 out or dtype");
      }
    }
  }
  const Strided src = View(image), dst = View(out);
  const auto alpha = keepAlpha ? corvel::python::Alpha::Kept : corvel::python::Alpha::Adjusted;
  // A table that covers the whole sample range needs no scan. A uint8 image with 200 entries does,
  // since samples 200 to 255 would read past the end.
  if (size < reach) {
    // Samples past the table's end must be caught before anything is written.
    Strided samples = src;
    // Alpha is copied, not looked up, so it may exceed the table. Shortening the last axis while
    // keeping the strides skips just that channel, and the check above leaves at least one.
    if (keepAlpha) samples.shape.back() -= 1;
    std::uint32_t largest;
    {
      py::gil_scoped_release release;
      largest = corvel::python::LargestSample(samples, inBytes);
    }
    // An empty image gives 0, which passes because the table has at least one entry.
    if (largest >= size) {
      throw py::value_error("the image holds the sample " + std::to_string(largest) +
                            ", beyond the table's " + std::to_string(size) + " entries");
    }
  }
  // Declared last and so destroyed first: the interpreter is held again before entries drops its
  // reference.
  py::gil_scoped_release release;
  corvel::python::ApplyTable(src, inBytes, dst, outBytes, lookup, size, alpha);
}

void AdjustHueSaturation(const py::array &image, const py::array &out, std::int32_t hueShift,
                         std::int32_t saturationShift, bool bgr) {
  for (const auto &[array, name] : {std::pair(image, "image"), std::pair(out, "out")}) {
    if (array.dtype().kind() != 'u' || array.dtype().itemsize() != 1) {
      throw py::type_error(std::string(name) + " must be uint8, not " + Describe(array));
    }
    if (array.ndim() != 3 || (array.shape(2) != 3 && array.shape(2) != 4)) {
      throw py::value_error(std::string(name) +
                            " must have the shape (height, width, 3) or (height, width, 4), "
                            "not " +
                            ShapeText(array));
    }
  }
  // SameView runs before the shapes are compared here, which is harmless because it only picks the
  // name in the message.
  CheckWritable(out, SameView(image, out) ? "image" : "out");
  CheckSameShape(image, out);
  const Strided src = View(image), dst = View(out);
  // Taken after CheckSameShape, so true really means in place: the walk then skips the copy and
  // leaves a fourth channel alone.
  const bool same = SameView(image, out);
  py::gil_scoped_release release;
  corvel::python::AdjustHueSaturationStrided(src, dst, same, bgr ? 1 : 0, hueShift,
                                             saturationShift);
}

}  // namespace

// The name must match that of the extension file, or Python cannot import it.
PYBIND11_MODULE(_corvel, m) {
  m.doc() = "Corvel's compiled core; use the corvel package.";
  m.attr("__version__") = CORVEL_VERSION_STRING;
  m.attr("SETTING_SIZE") = sizeof(EnhanceSetting);
  m.attr("MAX_CURVE_POINTS") = CORVEL_MAX_CURVE_POINTS;
  m.def("mapping_table", &MappingTable, py::arg("settings"), py::arg("in_levels"),
        py::arg("out_levels"), py::arg("dark_table"));
  m.def("apply_table", &ApplyTable, py::arg("image"), py::arg("table"), py::arg("out"),
        py::arg("keep_alpha"));
  m.def("adjust_hue_saturation", &AdjustHueSaturation, py::arg("image"), py::arg("out"),
        py::arg("hue"), py::arg("saturation"), py::arg("bgr"));
  corvel::python::DefineJobs(m);
}
