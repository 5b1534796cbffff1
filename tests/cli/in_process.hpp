// The tool's run made in the test's own process on a fixture field: the
// values, the histogram and fit, the test's result, summary and iterations,
// against which the built tool's reports are compared.
#ifndef VEXARO_TESTS_TOOL_IN_PROCESS_HPP
#define VEXARO_TESTS_TOOL_IN_PROCESS_HPP

#include <string>
#include <vector>

#include "cli/report.hpp"
#include "readers/field_reader.hpp"

struct InProcess {
  vec values = nullptr;
  mat hist = nullptr;
  GaussFitReport fit{};
  ivec idx = nullptr;
  GrubbsSummary test{};
  std::vector<GrubbsStep> steps;
  int rows = 0, cols = 0;

  InProcess(const std::string &path, int r, int c, double alpha) : rows(r), cols(c) {
    values = load_field_columns(path.c_str(), r, c);
    hist = mat_new_zeros(256, 3);
    gauss_fit_columns(values, r, c, hist, &fit);
    idx = outlier_sieve_fn(values, alpha);
    ivec_delete(outlier_sieve_summary(values, alpha, &test));
    ivec_delete(outlier_sieve_plain(values, alpha, nullptr, &steps));
  }
  ~InProcess() {
    vec_delete(values);
    mat_delete(hist);
    ivec_delete(idx);
  }
  InProcess(const InProcess &) = delete;
  InProcess &operator=(const InProcess &) = delete;
};

#endif // VEXARO_TESTS_TOOL_IN_PROCESS_HPP
