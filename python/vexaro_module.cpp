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

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "cli/out_buffer.hpp"
#include "cli/report.hpp"
#include "cli/result_report.hpp"
#include "engine/analysis.h"
#include "engine/analysis.hpp"
#include "engine/column_copy.hpp"
#include "engine/hugepages.hpp"
#include "engine/threads.hpp"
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
// rows + r]): the engine's tiled copy on the call's threads.
template <class T> void convert(const Source &s, double *dst) {
  copy_to_columns(
      s.rows, s.cols, [&s](ptrdiff_t r, ptrdiff_t c) { return read_at<T>(s, r, c); }, dst);
}

// Frees a block from huge_block_alloc.
struct BlockFree {
  void operator()(double *p) const { std::free(p); }
};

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

// A result record rebuilt from a pickled state, and the lists and text it
// points to: the library's own records are only made by an analysis.
struct RebuiltRecord {
  vx_analysis_result r{};
  std::vector<int> ints;      // outliers' positions, rows, columns, NaN, infinite, then all positions
  std::vector<double> values; // outliers' values, the generalized ESD test's R_i and lambda_i, then the outliers'
                              // backgrounds and residuals with a local window
  std::string warning;
};

// One analysis's result record, freed with the object: the library's, or
// one rebuilt from a pickled state.
class Analysis {
 public:
  Analysis(vx_analysis_result *r, bool ignore_given) : r_(r), ignore_given_(ignore_given) {}
  Analysis(std::unique_ptr<RebuiltRecord> rebuilt, bool ignore_given)
      : r_(&rebuilt->r), ignore_given_(ignore_given), rebuilt_(std::move(rebuilt)) {}
  ~Analysis() {
    if (!rebuilt_) vx_analysis_free(r_);
  }
  Analysis(const Analysis &) = delete;
  Analysis &operator=(const Analysis &) = delete;

  const vx_analysis_result &r() const { return *r_; }
  bool ignore_given() const { return ignore_given_; }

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
  bool ignore_given_;                      // the document lists "ignored", as the tool's with --ignore
  std::unique_ptr<RebuiltRecord> rebuilt_; // null for the library's record
};

// Pickling. The state is a tuple: the version of its layout, then every
// member of the record (the histogram's three columns with all their 256
// rows, the outliers' positions and values, the NaN and infinite
// positions, the ignored positions and whether an ignore mask was given,
// the test's settings as run, whether the cap was reached and the
// generalized ESD test's R_i and lambda_i, the local window with the
// outliers' backgrounds and residuals);
// the outliers' rows and columns and the list of all positions
// follow from those and the field's shape, and are made again. A new layout
// takes a new version; a state of another version, length or content is
// refused, never half read.
constexpr int pickle_version = 1;
constexpr size_t pickle_items = 42;

template <class T> py::array_t<T> array_copy(const T *p, ptrdiff_t n) {
  return n > 0 ? array_from(p, n) : py::array_t<T>(0);
}

py::object analysis_state(const Analysis &a) {
  const vx_analysis_result &r = a.r();
  const vx_analysis_histogram &h = r.histogram;
  const vx_analysis_fit &f = r.fit;
  py::object warning = f.warning ? py::object(py::str(f.warning)) : py::object(py::none());
  return py::make_tuple(
      pickle_version, r.rows, r.cols, r.alpha, h.bins, h.bin_width, array_copy(h.lower_edges, VX_ANALYSIS_MAX_BINS),
      array_copy(h.counts, VX_ANALYSIS_MAX_BINS), array_copy(h.curve, VX_ANALYSIS_MAX_BINS), array_copy(f.start, 4),
      array_copy(f.parameters, 4), array_copy(f.errors, 4), array_copy(f.errors_scaled, 4), f.status, f.chi2, f.dof,
      f.reduced_chi2, f.iterations, f.evaluations, warning, r.corrcoef, r.test.n, r.test.critical_value,
      r.test.iterations, r.test.last_mean, r.test.last_sd, array_copy(r.outlier_positions, r.n_outliers),
      array_copy(r.outlier_values, r.n_outliers), array_copy(r.nan_positions, r.n_nan),
      array_copy(r.infinite_positions, r.n_infinite), array_copy(r.ignored_positions, r.n_ignored), a.ignore_given(),
      r.side, r.max_outliers, r.method, r.critical, r.capped != 0, array_copy(r.gesd_r, r.n_gesd),
      array_copy(r.gesd_lambda, r.n_gesd), r.local, array_copy(r.outlier_backgrounds, r.local ? r.n_outliers : 0),
      array_copy(r.outlier_residuals, r.local ? r.n_outliers : 0));
}

// Reads the items of a state in order, each refused with its name and what
// it should be.
class StateReader {
 public:
  explicit StateReader(const py::tuple &t) : t_(t) {}

  int integer(const char *name) {
    py::handle v = next();
    if (!py::isinstance<py::int_>(v) || py::isinstance<py::bool_>(v)) refuse(name, "an int", v);
    long long x = v.cast<long long>();
    if (x < INT_MIN || x > INT_MAX) throw py::value_error(prefix(name) + " " + std::to_string(x) + " is out of range");
    return int(x);
  }
  bool boolean(const char *name) {
    py::handle v = next();
    if (!py::isinstance<py::bool_>(v)) refuse(name, "a bool", v);
    return v.cast<bool>();
  }
  double real(const char *name) {
    py::handle v = next();
    if (!py::isinstance<py::float_>(v)) refuse(name, "a float", v);
    return v.cast<double>();
  }
  const char *text(const char *name, std::string *keep) {
    py::handle v = next();
    if (v.is_none()) return nullptr;
    if (!py::isinstance<py::str>(v)) refuse(name, "None or a str", v);
    *keep = v.cast<std::string>();
    return keep->c_str();
  }
  // A 1-D numpy array of T; length its length, or -1 for any.
  template <class T> py::array_t<T> array(const char *name, ptrdiff_t length) {
    py::handle v = next();
    const std::string want = std::string("a 1-D numpy array of ") + (std::is_same_v<T, int> ? "int32" : "float64");
    if (!py::isinstance<py::array>(v)) refuse(name, want.c_str(), v);
    py::array a = py::reinterpret_borrow<py::array>(v);
    if (a.ndim() != 1 || !a.dtype().equal(py::dtype::of<T>())) refuse(name, want.c_str(), v);
    if (length >= 0 && a.shape(0) != length)
      throw py::value_error(prefix(name) + " holds " + std::to_string(a.shape(0)) + " values, not " +
                            std::to_string(length));
    return py::array_t<T>::ensure(a); // contiguous, as the copies below read it
  }
  static std::string prefix(const char *name) { return std::string("cannot unpickle vexaro's Analysis: ") + name; }

 private:
  py::handle next() { return t_[k_++]; }
  [[noreturn]] static void refuse(const char *name, const char *want, py::handle v) {
    throw py::type_error(prefix(name) + " must be " + want + ", not " +
                         std::string(py::str(py::type::handle_of(v).attr("__name__"))));
  }
  const py::tuple &t_;
  size_t k_ = 0;
};

template <class T> void copy_into(const py::array_t<T> &a, T *out) {
  auto v = a.template unchecked<1>();
  for (ptrdiff_t i = 0; i < v.shape(0); i++) out[i] = v(i);
}

std::unique_ptr<Analysis> analysis_from_state(const py::object &state) {
  if (!py::isinstance<py::tuple>(state))
    throw py::type_error("cannot unpickle vexaro's Analysis: its state must be a tuple, not " +
                         std::string(py::str(py::type::handle_of(state).attr("__name__"))));
  const py::tuple t = py::reinterpret_borrow<py::tuple>(state);
  if (t.size() == 0 || !py::isinstance<py::int_>(t[0]) || t[0].cast<py::object>().not_equal(py::int_(pickle_version)))
    throw py::value_error("cannot unpickle vexaro's Analysis: its state is of version " +
                          (t.size() ? std::string(py::repr(t[0])) : std::string("(none)")) +
                          ", this module reads version " + std::to_string(pickle_version));
  if (t.size() != pickle_items)
    throw py::value_error("cannot unpickle vexaro's Analysis: its state holds " + std::to_string(t.size()) +
                          " items, not " + std::to_string(pickle_items));
  auto b = std::make_unique<RebuiltRecord>();
  vx_analysis_result &r = b->r;
  StateReader in(t);
  in.integer("the version");
  r.rows = in.integer("rows");
  r.cols = in.integer("cols");
  if (r.rows < 1 || r.cols < 1 || r.rows > INT_MAX / r.cols)
    throw py::value_error(StateReader::prefix("the shape") + " " + std::to_string(r.rows) + " x " +
                          std::to_string(r.cols) + " is no field's");
  const int n = r.rows * r.cols;
  r.alpha = in.real("alpha");
  vx_analysis_histogram &h = r.histogram;
  h.bins = in.integer("bins");
  if (h.bins < 0 || h.bins > VX_ANALYSIS_MAX_BINS)
    throw py::value_error(StateReader::prefix("bins") + " " + std::to_string(h.bins) + " is not 0 to 256");
  h.bin_width = in.real("bin_width");
  copy_into(in.array<double>("lower_edges", VX_ANALYSIS_MAX_BINS), h.lower_edges);
  copy_into(in.array<double>("counts", VX_ANALYSIS_MAX_BINS), h.counts);
  copy_into(in.array<double>("curve", VX_ANALYSIS_MAX_BINS), h.curve);
  vx_analysis_fit &f = r.fit;
  copy_into(in.array<double>("start", 4), f.start);
  copy_into(in.array<double>("parameters", 4), f.parameters);
  copy_into(in.array<double>("errors", 4), f.errors);
  copy_into(in.array<double>("errors_scaled", 4), f.errors_scaled);
  f.status = in.integer("status");
  f.chi2 = in.real("chi2");
  f.dof = in.integer("dof");
  f.reduced_chi2 = in.real("reduced_chi2");
  f.iterations = in.integer("fit_iterations");
  f.evaluations = in.integer("evaluations");
  f.warning = in.text("warning", &b->warning);
  r.corrcoef = in.real("corrcoef");
  r.test.n = in.integer("n");
  r.test.critical_value = in.real("critical_value");
  r.test.iterations = in.integer("test_iterations");
  r.test.last_mean = in.real("last_mean");
  r.test.last_sd = in.real("last_sd");
  const py::array_t<int> outliers = in.array<int>("outlier_positions", -1);
  const py::array_t<double> values = in.array<double>("outlier_values", outliers.shape(0));
  const py::array_t<int> nans = in.array<int>("nan_positions", -1);
  const py::array_t<int> infinities = in.array<int>("infinite_positions", -1);
  const py::array_t<int> ignored = in.array<int>("ignored_positions", -1);
  const bool ignore_given = in.boolean("ignore_given");
  // The test's settings, each one of its enumeration's values.
  auto setting = [&in](const char *name, int lo, int hi) {
    const int v = in.integer(name);
    if (v < lo || v > hi)
      throw py::value_error(StateReader::prefix(name) + " " + std::to_string(v) + " is not " + std::to_string(lo) +
                            " to " + std::to_string(hi));
    return v;
  };
  r.side = setting("side", VX_SIDE_BOTH, VX_SIDE_LOW);
  r.max_outliers = setting("max_outliers", 0, INT_MAX);
  r.method = setting("method", VX_TEST_GRUBBS, VX_TEST_GESD);
  r.critical = setting("critical", VX_CRITICAL_FIXED, VX_CRITICAL_IN_PLAY);
  r.capped = in.boolean("capped") ? 1 : 0;
  const py::array_t<double> gesd_r = in.array<double>("gesd_r", -1);
  const py::array_t<double> gesd_lambda = in.array<double>("gesd_lambda", gesd_r.shape(0));
  const int local = in.integer("local");
  if (local != 0 && (local < 3 || local > 255 || local % 2 == 0))
    throw py::value_error(StateReader::prefix("local") + " " + std::to_string(local) +
                          " is not 0 or an odd window from 3 to 255");
  const ptrdiff_t with_local = local ? outliers.shape(0) : 0;
  const py::array_t<double> backgrounds = in.array<double>("outlier_backgrounds", with_local);
  const py::array_t<double> residuals = in.array<double>("outlier_residuals", with_local);

  // Each list ascending within the field, the three apart from each other.
  const size_t no = size_t(outliers.shape(0)), nn = size_t(nans.shape(0)), ni = size_t(infinities.shape(0));
  const size_t ng = size_t(ignored.shape(0));
  if (no + nn + ni + ng > size_t(n))
    throw py::value_error(StateReader::prefix("the positions") + " are more than the field's " + std::to_string(n) +
                          " values");
  b->ints.resize(3 * no + nn + ni + (no + nn + ni) + ng);
  int *pos = b->ints.data(), *row = pos + no, *col = row + no, *nan = col + no, *inf = nan + nn, *all = inf + ni;
  int *ign = all + (no + nn + ni);
  copy_into(ignored, ign);
  copy_into(outliers, pos);
  copy_into(nans, nan);
  copy_into(infinities, inf);
  const size_t n_gesd = size_t(gesd_r.shape(0));
  const size_t nl = size_t(with_local);
  b->values.resize(no + 2 * n_gesd + 2 * nl);
  copy_into(values, b->values.data());
  copy_into(gesd_r, b->values.data() + no);
  copy_into(gesd_lambda, b->values.data() + no + n_gesd);
  copy_into(backgrounds, b->values.data() + no + 2 * n_gesd);
  copy_into(residuals, b->values.data() + no + 2 * n_gesd + nl);
  auto ascending = [n](const int *p, size_t k, const char *name) {
    for (size_t i = 0; i < k; i++)
      if (p[i] < 0 || p[i] >= n || (i > 0 && p[i] <= p[i - 1]))
        throw py::value_error(StateReader::prefix(name) + " must ascend within the field's " + std::to_string(n) +
                              " positions");
  };
  ascending(pos, no, "outlier_positions");
  ascending(nan, nn, "nan_positions");
  ascending(inf, ni, "infinite_positions");
  ascending(ign, ng, "ignored_positions");
  for (size_t i = 0; i < no; i++) {
    if (!std::isfinite(b->values[i])) throw py::value_error(StateReader::prefix("outlier_values") + " must be finite");
    row[i] = pos[i] % r.rows;
    col[i] = pos[i] / r.rows;
  }
  size_t a = 0, c = 0, d = 0;
  for (size_t k = 0; k < no + nn + ni; k++) {
    const int pa = a < no ? pos[a] : INT_MAX, pc = c < nn ? nan[c] : INT_MAX, pd = d < ni ? inf[d] : INT_MAX;
    const int least = std::min(pa, std::min(pc, pd));
    if ((least == pa) + (least == pc) + (least == pd) > 1)
      throw py::value_error(StateReader::prefix("the positions") + ": " + std::to_string(least) +
                            " stands in more than one list");
    all[k] = least;
    a += least == pa;
    c += least == pc;
    d += least == pd;
  }
  r.n_outliers = int(no);
  r.outlier_positions = no ? pos : nullptr;
  r.outlier_rows = no ? row : nullptr;
  r.outlier_columns = no ? col : nullptr;
  r.outlier_values = no ? b->values.data() : nullptr;
  r.n_nan = int(nn);
  r.nan_positions = nn ? nan : nullptr;
  r.n_infinite = int(ni);
  r.infinite_positions = ni ? inf : nullptr;
  r.n_positions = int(no + nn + ni);
  r.positions = r.n_positions ? all : nullptr;
  // The ignored positions stand apart from all the others.
  for (size_t i = 0, j = 0; i < ng; i++) {
    while (j < size_t(r.n_positions) && all[j] < ign[i]) j++;
    if (j < size_t(r.n_positions) && all[j] == ign[i])
      throw py::value_error(StateReader::prefix("the positions") + ": " + std::to_string(ign[i]) +
                            " stands in more than one list");
  }
  r.n_ignored = int(ng);
  r.ignored_positions = ng ? ign : nullptr;
  r.n_gesd = int(n_gesd);
  r.gesd_r = n_gesd ? b->values.data() + no : nullptr;
  r.gesd_lambda = n_gesd ? b->values.data() + no + n_gesd : nullptr;
  r.local = local;
  r.outlier_backgrounds = nl ? b->values.data() + no + 2 * n_gesd : nullptr;
  r.outlier_residuals = nl ? b->values.data() + no + 2 * n_gesd + nl : nullptr;
  return std::make_unique<Analysis>(std::move(b), ignore_given);
}

[[noreturn]] void raise_status(int status, const char *message) {
  std::string text = message[0] ? message : vx_analysis_status_text(status);
  if (status == VX_ANALYSIS_NO_MEMORY) throw std::bad_alloc();
  if (status == VX_ANALYSIS_NULL_POINTER) throw std::runtime_error(text);
  throw py::value_error(text);
}

// sieve(a, mask, alpha, threads, side, max_outliers, method, critical,
// local): a is a numpy array (the Python side makes it one), mask None or a
// boolean array of a's shape: True ignored; the test's settings as
// vx_analysis_options holds them; local 0 or the window of the background
// taken off.
std::unique_ptr<Analysis> sieve(py::array a, py::object mask_obj, double alpha, int threads, int side, int max_outliers,
                                int method, int critical, int local) {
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
  std::unique_ptr<double, BlockFree> copy;
  vx_analysis_field field{};
  field.rows = rows;
  field.cols = cols;
  if (in_place) {
    field.values = reinterpret_cast<const double *>(s.data);
    field.row_stride = s.row_step / 8;
    field.col_stride = s.col_step / 8;
  } else {
    // On huge pages: a fresh block of 4 KiB pages costs a fault for each.
    copy.reset(static_cast<double *>(huge_block_alloc(size_t(rows) * size_t(cols) * sizeof(double))));
    if (!copy) throw std::bad_alloc();
    field.values = copy.get();
    field.row_stride = 1;
    field.col_stride = rows;
  }

  vx_analysis_options options = VX_ANALYSIS_OPTIONS_INIT;
  options.side = side;
  options.max_outliers = max_outliers;
  options.method = method;
  options.critical = critical;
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
    if (!in_place) {
      CallThreads copy_threads(threads > 0 ? threads : process_cpus());
      conv(s, copy.get());
    }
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
      .def_property_readonly("side", [](const Analysis &a) { return a.r().side; })
      .def_property_readonly("max_outliers", [](const Analysis &a) { return a.r().max_outliers; })
      .def_property_readonly("method", [](const Analysis &a) { return a.r().method; })
      .def_property_readonly("critical", [](const Analysis &a) { return a.r().critical; })
      .def_property_readonly("capped", [](const Analysis &a) { return a.r().capped != 0; })
      .def_property_readonly("gesd_r", [](const Analysis &a) { return array_from(a.r().gesd_r, a.r().n_gesd); })
      .def_property_readonly("gesd_lambda",
                             [](const Analysis &a) { return array_from(a.r().gesd_lambda, a.r().n_gesd); })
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
           "The tool's --json document for this result, path as the input's path.")
      .def(py::pickle(&analysis_state, &analysis_from_state))
      // Every protocol goes through __new__ and __setstate__ (protocol 2's
      // own way): the default reduction of protocols 0 and 1 would make a
      // bare pybind11 object, which aborts the interpreter.
      .def("__reduce__", [](const py::object &self) {
        return py::make_tuple(py::module_::import("copyreg").attr("__newobj__"), py::make_tuple(self.get_type()),
                              analysis_state(self.cast<const Analysis &>()));
      });

  m.def("sieve", &sieve, py::arg("a"), py::arg("mask"), py::arg("alpha"), py::arg("threads"), py::arg("side"),
        py::arg("max_outliers"), py::arg("method"), py::arg("critical"), py::arg("local"),
        "The analysis on a 2-D numpy array; mask None or a boolean array of its shape, True ignored; the test's "
        "settings as vx_analysis_options' (0 for each default); local 0 or the median's window taken off first. "
        "vexaro.sieve wraps it.");
  m.def("read_field", &read_field, py::arg("path"), py::arg("hdu"), py::arg("plane"), py::arg("channel"),
        "The field of an image or array file (-1: not given). vexaro.read_field wraps it.");
}
