// The compiled part of the Python package vexaro (vexaro._vexaro): a 2-D
// numpy array handed to the analysis library (engine/analysis.h) with as few
// copies as its layout allows, and the result record kept alive behind a
// Python object whose properties copy its parts out as numpy arrays. A
// float64 array whose strides the C call can take (aligned, byte strides
// that are whole elements) is read where it lies; any other array is
// converted once into a column-order float64 block. An ignore mask (the
// Python side makes a masked array's mask one) goes to the library as its
// bytes with their strides. The GIL is let go while the values are
// converted and analysed, so Python threads run analyses side by side.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/out_buffer.hpp"
#include "cli/report.hpp"
#include "cli/result_report.hpp"
#include "engine/analysis.h"
#include "engine/analysis.hpp"
#include "readers/image_field.hpp"
#include "toolkit/core.hpp"

namespace py = pybind11;

namespace {

// The 2-D input as the conversion reads it: the first byte, byte strides.
struct Source {
  const char *data;
  ptrdiff_t rows, cols;
  ptrdiff_t row_step, col_step; // in bytes
};

// The value at (r, c) of s read as T, as a double (integers convert exactly
// up to 2^53, beyond that to the nearest double, as numpy's astype does).
template <class T> double read_at(const Source &s, ptrdiff_t r, ptrdiff_t c) {
  T v;
  std::memcpy(&v, s.data + r * s.row_step + c * s.col_step, sizeof v);
  return double(v);
}

// The one conversion: every value of s into dst in column order (dst[c *
// rows + r]). Walks the field in square tiles so that a row-order source and the
// column-order destination both stay in the caches.
template <class T> void convert(const Source &s, double *dst) {
  constexpr ptrdiff_t tile = 64;
  for (ptrdiff_t c0 = 0; c0 < s.cols; c0 += tile) {
    ptrdiff_t c1 = c0 + tile < s.cols ? c0 + tile : s.cols;
    for (ptrdiff_t r0 = 0; r0 < s.rows; r0 += tile) {
      ptrdiff_t r1 = r0 + tile < s.rows ? r0 + tile : s.rows;
      for (ptrdiff_t c = c0; c < c1; c++) {
        double *out = dst + c * s.rows;
        for (ptrdiff_t r = r0; r < r1; r++) out[r] = read_at<T>(s, r, c);
      }
    }
  }
}

using Converter = void (*)(const Source &, double *);

// The converter for a numpy dtype (kind and item size), or null for one
// that holds no real numbers (complex, object, text, dates, records) or a
// size this build does not know.
Converter converter_for(char kind, py::ssize_t size) {
  switch (kind) {
  case 'f':
    if (size == 8) return convert<double>;
    if (size == 4) return convert<float>;
    if (size == sizeof(long double)) return convert<long double>;
    return nullptr;
  case 'i':
    if (size == 1) return convert<int8_t>;
    if (size == 2) return convert<int16_t>;
    if (size == 4) return convert<int32_t>;
    if (size == 8) return convert<int64_t>;
    return nullptr;
  case 'u':
  case 'b':
    if (size == 1) return convert<uint8_t>;
    if (size == 2) return convert<uint16_t>;
    if (size == 4) return convert<uint32_t>;
    if (size == 8) return convert<uint64_t>;
    return nullptr;
  default: return nullptr;
  }
}

// A numpy array of n copies of what at(i) gives.
template <class T, class At> py::array_t<T> array_of(ptrdiff_t n, At at) {
  py::array_t<T> a(n);
  T *p = a.mutable_data();
  for (ptrdiff_t i = 0; i < n; i++) p[i] = at(i);
  return a;
}
template <class T> py::array_t<T> array_from(const T *p, ptrdiff_t n) {
  return array_of<T>(n, [p](ptrdiff_t i) { return p[i]; });
}

// One analysis's result record, freed with the object.
class Analysis {
 public:
  Analysis(vx_analysis_result *r, bool ignore_given) : r_(r), ignore_given_(ignore_given) {}
  ~Analysis() { vx_analysis_free(r_); }
  Analysis(const Analysis &) = delete;
  Analysis &operator=(const Analysis &) = delete;

  const vx_analysis_result &r() const { return *r_; }

  // The tool's --json document for this result, path standing as the
  // input's path. The report writer reads the field's value at each of the
  // test's positions; the record holds them all (the outliers' values, and
  // NaN or infinity at the other positions), so the field itself is not kept.
  std::string to_json(const std::string &path) const {
    const vx_analysis_result &r = *r_;
    std::vector<double> at(size_t(r.n_positions));
    int o = 0, n = 0;
    for (int k = 0; k < r.n_positions; k++) {
      int p = r.positions[k];
      if (o < r.n_outliers && r.outlier_positions[o] == p) at[size_t(k)] = r.outlier_values[o++];
      else if (n < r.n_nan && r.nan_positions[n] == p) at[size_t(k)] = std::nan(""), n++;
      else at[size_t(k)] = INFINITY;
    }
    ResultReport report(&r, path.c_str());
    report.input.position_values = at.data();
    report.input.ignore_given = ignore_given_;
    std::string text;
    auto out = std::make_unique<OutBuffer>();
    out_init_text(out.get(), &text);
    write_json_report(out.get(), &report.input);
    out_flush(out.get());
    return text;
  }

 private:
  vx_analysis_result *r_;
  bool ignore_given_; // the document lists "ignored", as the tool's with --ignore
};

[[noreturn]] void raise_status(int status, const char *message) {
  std::string text = message[0] ? message : vx_analysis_status_text(status);
  if (status == VX_ANALYSIS_NO_MEMORY) throw std::bad_alloc();
  if (status == VX_ANALYSIS_NULL_POINTER) throw std::runtime_error(text);
  throw py::value_error(text);
}

// sieve(a, mask, alpha, threads, local): a is a numpy array (the Python side
// makes it one), mask None or a boolean array of a's shape: True ignored;
// local 0 or the window of the background taken off.
std::unique_ptr<Analysis> sieve(py::array a, py::object mask_obj, double alpha, int threads, int local) {
  if (a.ndim() != 2)
    throw py::value_error("the field must be a 2-D array, not one of " + std::to_string(a.ndim()) + " dimensions");
  ptrdiff_t rows = a.shape(0), cols = a.shape(1);
  if (rows == 0 || cols == 0)
    throw py::value_error("the field is empty (" + std::to_string(rows) + " x " + std::to_string(cols) + ")");
  if (rows > INT_MAX / cols)
    throw py::value_error("the field of " + std::to_string(rows) + " x " + std::to_string(cols) +
                          " values is too large (at most 2147483647 values)");
  py::dtype dt = a.dtype();
  char kind = dt.kind();
  Converter conv = converter_for(kind, dt.itemsize());
  if (!conv)
    throw py::type_error("the field's dtype " + std::string(py::str(dt)) +
                         " holds no real numbers: give floats, integers or booleans");
  if (threads < 0) throw py::value_error("threads must be None, 0 or more, not " + std::to_string(threads));

  Source s{static_cast<const char *>(a.data()), rows, cols, a.strides(0), a.strides(1)};
  Source m{};
  const bool has_mask = !mask_obj.is_none();
  py::array mask; // an empty array until a mask is given
  if (has_mask) {
    mask = py::array::ensure(mask_obj);
    if (!mask || mask.ndim() != 2 || mask.shape(0) != rows || mask.shape(1) != cols || mask.dtype().kind() != 'b' ||
        mask.itemsize() != 1)
      throw py::value_error("the mask must be a boolean array of the field's shape");
    m = Source{static_cast<const char *>(mask.data()), rows, cols, mask.strides(0), mask.strides(1)};
  }

  // Read in place: float64, aligned, strides in whole elements.
  bool in_place = kind == 'f' && dt.itemsize() == 8 && reinterpret_cast<uintptr_t>(s.data) % alignof(double) == 0 &&
                  s.row_step % 8 == 0 && s.col_step % 8 == 0;
  std::unique_ptr<double[]> copy;
  vx_analysis_field field{};
  field.rows = rows;
  field.cols = cols;
  if (in_place) {
    field.values = reinterpret_cast<const double *>(s.data);
    field.row_stride = s.row_step / 8;
    field.col_stride = s.col_step / 8;
  } else {
    copy.reset(new (std::nothrow) double[size_t(rows) * size_t(cols)]);
    if (!copy) throw std::bad_alloc();
    field.values = copy.get();
    field.row_stride = 1;
    field.col_stride = rows;
  }

  vx_analysis_options options = VX_ANALYSIS_OPTIONS_INIT;
  if (has_mask) {
    options.ignore = reinterpret_cast<const unsigned char *>(m.data);
    options.ignore_row_stride = m.row_step;
    options.ignore_col_stride = m.col_step;
  }
  options.local = local;
  vx_analysis_result *result = nullptr;
  char message[400] = "";
  int status;
  {
    py::gil_scoped_release unlocked;
    if (!in_place) conv(s, copy.get());
    status = vx_analysis_run(&field, alpha, threads, &options, &result, message, sizeof message);
  }
  if (status != VX_ANALYSIS_OK) raise_status(status, message);
  return std::make_unique<Analysis>(result, has_mask);
}

// The field of an image or array file through the tool's readers, as a
// float64 array of shape (rows, cols) in Fortran order (the readers' column
// order, copied once). The GIL is let go while the file is read; memory that
// cannot be had unwinds to a MemoryError instead of ending the process.
py::array read_field(const std::string &path, int hdu, int plane, int channel) {
  ImageOptions o;
  o.hdu = hdu;
  o.plane = plane;
  o.channel = channel;
  ImageField f;
  char message[400] = "";
  ImageStatus status = ImageStatus::refused;
  bool no_memory = false;
  {
    py::gil_scoped_release unlocked;
    bool unwinds = vx::out_of_memory_unwinds();
    vx::set_out_of_memory_unwinds(true);
    try {
      status = read_image_field(path.c_str(), o, &f, message, sizeof message);
    } catch (const vx::OutOfMemoryUnwind &) {
      no_memory = true;
    }
    vx::set_out_of_memory_unwinds(unwinds);
  }
  if (no_memory) throw std::bad_alloc();
  switch (status) {
  case ImageStatus::ok: break;
  case ImageStatus::cannot_open: {
    std::string text = "cannot open " + path + ": " + message;
    PyErr_SetString(PyExc_OSError, text.c_str());
    throw py::error_already_set();
  }
  case ImageStatus::refused: throw py::value_error(path + ": " + message);
  case ImageStatus::text:
    throw py::value_error(path +
                          " is text, or no regular file: read_field reads FITS, NPY, PNG, TIFF and PGM files "
                          "(numpy.loadtxt reads text)");
  }
  py::array_t<double, py::array::f_style> a({ptrdiff_t(f.rows), ptrdiff_t(f.cols)});
  std::memcpy(a.mutable_data(), f.values, sizeof(double) * size_t(f.rows) * size_t(f.cols));
  vec_delete(f.values);
  return a;
}

} // namespace

PYBIND11_MODULE(_vexaro, m) {
  m.doc() = "The compiled core of vexaro: the analysis library on numpy arrays. Use vexaro.sieve.";

  py::class_<Analysis>(m, "Analysis", "One analysis's result record, as the C library gives it.")
      .def_property_readonly("rows", [](const Analysis &a) { return a.r().rows; })
      .def_property_readonly("cols", [](const Analysis &a) { return a.r().cols; })
      .def_property_readonly("alpha", [](const Analysis &a) { return a.r().alpha; })
      .def_property_readonly("bins", [](const Analysis &a) { return a.r().histogram.bins; })
      .def_property_readonly("bin_width", [](const Analysis &a) { return a.r().histogram.bin_width; })
      .def_property_readonly(
          "lower_edges",
          [](const Analysis &a) { return array_from(a.r().histogram.lower_edges, a.r().histogram.bins); })
      .def_property_readonly("counts",
                             [](const Analysis &a) { return array_from(a.r().histogram.counts, a.r().histogram.bins); })
      .def_property_readonly("curve",
                             [](const Analysis &a) { return array_from(a.r().histogram.curve, a.r().histogram.bins); })
      .def_property_readonly("start", [](const Analysis &a) { return array_from(a.r().fit.start, 4); })
      .def_property_readonly("parameters", [](const Analysis &a) { return array_from(a.r().fit.parameters, 4); })
      .def_property_readonly("errors", [](const Analysis &a) { return array_from(a.r().fit.errors, 4); })
      .def_property_readonly("errors_scaled", [](const Analysis &a) { return array_from(a.r().fit.errors_scaled, 4); })
      .def_property_readonly("status", [](const Analysis &a) { return a.r().fit.status; })
      .def_property_readonly("chi2", [](const Analysis &a) { return a.r().fit.chi2; })
      .def_property_readonly("dof", [](const Analysis &a) { return a.r().fit.dof; })
      .def_property_readonly("reduced_chi2", [](const Analysis &a) { return a.r().fit.reduced_chi2; })
      .def_property_readonly("fit_iterations", [](const Analysis &a) { return a.r().fit.iterations; })
      .def_property_readonly("evaluations", [](const Analysis &a) { return a.r().fit.evaluations; })
      .def_property_readonly("warning",
                             [](const Analysis &a) -> py::object {
                               if (!a.r().fit.warning) return py::none();
                               return py::str(a.r().fit.warning);
                             })
      .def_property_readonly("corrcoef", [](const Analysis &a) { return a.r().corrcoef; })
      .def_property_readonly("n", [](const Analysis &a) { return a.r().test.n; })
      .def_property_readonly("critical_value", [](const Analysis &a) { return a.r().test.critical_value; })
      .def_property_readonly("test_iterations", [](const Analysis &a) { return a.r().test.iterations; })
      .def_property_readonly("last_mean", [](const Analysis &a) { return a.r().test.last_mean; })
      .def_property_readonly("last_sd", [](const Analysis &a) { return a.r().test.last_sd; })
      .def_property_readonly("outlier_positions",
                             [](const Analysis &a) { return array_from(a.r().outlier_positions, a.r().n_outliers); })
      .def_property_readonly("outlier_rows",
                             [](const Analysis &a) { return array_from(a.r().outlier_rows, a.r().n_outliers); })
      .def_property_readonly("outlier_columns",
                             [](const Analysis &a) { return array_from(a.r().outlier_columns, a.r().n_outliers); })
      .def_property_readonly("outlier_values",
                             [](const Analysis &a) { return array_from(a.r().outlier_values, a.r().n_outliers); })
      .def_property_readonly("nan_positions",
                             [](const Analysis &a) { return array_from(a.r().nan_positions, a.r().n_nan); })
      .def_property_readonly("infinite_positions",
                             [](const Analysis &a) { return array_from(a.r().infinite_positions, a.r().n_infinite); })
      .def_property_readonly("positions",
                             [](const Analysis &a) { return array_from(a.r().positions, a.r().n_positions); })
      .def_property_readonly("ignored_positions",
                             [](const Analysis &a) { return array_from(a.r().ignored_positions, a.r().n_ignored); })
      .def_property_readonly("local", [](const Analysis &a) { return a.r().local; })
      .def_property_readonly(
          "outlier_backgrounds",
          [](const Analysis &a) { return array_from(a.r().outlier_backgrounds, a.r().local ? a.r().n_outliers : 0); })
      .def_property_readonly(
          "outlier_residuals",
          [](const Analysis &a) { return array_from(a.r().outlier_residuals, a.r().local ? a.r().n_outliers : 0); })
      .def("to_json", &Analysis::to_json, py::arg("path"),
           "The tool's --json document for this result, path as the input's path.");

  m.def("sieve", &sieve, py::arg("a"), py::arg("mask"), py::arg("alpha"), py::arg("threads"), py::arg("local"),
        "The analysis on a 2-D numpy array; mask None or a boolean array of its shape, True ignored; local 0 or "
        "the median's window taken off first. vexaro.sieve wraps it.");
  m.def("read_field", &read_field, py::arg("path"), py::arg("hdu"), py::arg("plane"), py::arg("channel"),
        "The field of an image or array file (-1: not given). vexaro.read_field wraps it.");
}
