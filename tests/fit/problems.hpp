// Fit problems shared by the fitter's tests: a line, a Gaussian with offset on
// a histogram, an exponential decay and a Rosenbrock pair, with residual
// functions that can supply derivatives, count and record their calls, and
// fail on request; plus a long double Gauss-Newton oracle for their optima.
#ifndef VEXARO_TESTS_FIT_PROBLEMS_HPP
#define VEXARO_TESTS_FIT_PROBLEMS_HPP

#include <cmath>
#include <vector>

#include "fit/fit.h"
#include "oracle.hpp"

namespace problems {

struct Data {
  std::vector<double> t, y, err;
  int calls = 0;
  int fail_call = -1; // call number (from 0) that returns fail_value
  int fail_value = -3;
  std::vector<std::vector<double>> seen; // parameter values of every call
};

// Model value and its derivatives with respect to the n parameters at t.
using ModelFn = long double (*)(const long double *p, long double t, long double *grad);

inline long double line(const long double *p, long double t, long double *g) {
  if (g) g[0] = 1, g[1] = t;
  return p[0] + p[1] * t;
}
inline long double gauss(const long double *p, long double t, long double *g) {
  long double d = t - p[2], q = p[3] * p[3], e = std::exp(-0.5L * d * d / q);
  if (g) {
    g[0] = 1;
    g[1] = e;
    g[2] = p[1] * e * d / q;
    g[3] = p[1] * e * d * d / (q * p[3]);
  }
  return p[0] + p[1] * e;
}
inline long double decay(const long double *p, long double t, long double *g) {
  long double e = std::exp(-p[1] * t);
  if (g) g[0] = e, g[1] = -p[0] * t * e, g[2] = 1;
  return p[0] * e + p[2];
}

// Residuals (y - model) / err, derivatives where asked.
template <int N, ModelFn F> int residuals(int m, int n, double *x, double *r, double **d, void *priv) {
  auto *data = static_cast<Data *>(priv);
  data->seen.emplace_back(x, x + n);
  if (data->calls++ == data->fail_call) return data->fail_value;
  long double p[N], g[N];
  for (int k = 0; k < N; k++) p[k] = x[k];
  for (int i = 0; i < m; i++) {
    long double e = data->err.empty() ? 1.0L : data->err[i];
    r[i] = double((data->y[i] - F(p, data->t[i], g)) / e);
    if (d)
      for (int k = 0; k < N; k++)
        if (d[k]) d[k][i] = double(-g[k] / e);
  }
  return 0;
}

// r = (10 (x1 - x0^2), 1 - x0): zero at (1, 1).
inline int rosenbrock(int, int n, double *x, double *r, double **d, void *priv) {
  auto *data = static_cast<Data *>(priv);
  data->seen.emplace_back(x, x + n);
  data->calls++;
  r[0] = 10.0 * (x[1] - x[0] * x[0]);
  r[1] = 1.0 - x[0];
  if (d) {
    if (d[0]) d[0][0] = -20.0 * x[0], d[0][1] = -1.0;
    if (d[1]) d[1][0] = 10.0, d[1][1] = 0.0;
  }
  return 0;
}

// Gauss-Newton in long double from p on the free parameters (all when
// fixed is empty); returns the optimum, and the unscaled covariance's
// diagonal in errors.
template <int N, ModelFn F> std::vector<double> optimum(const Data &data, std::vector<double> start,
                                                        std::vector<double> *errors = nullptr,
                                                        std::vector<bool> fixed = {}) {
  if (fixed.empty()) fixed.assign(N, false);
  std::vector<int> free_list;
  for (int k = 0; k < N; k++)
    if (!fixed[k]) free_list.push_back(k);
  int n = int(free_list.size()), m = int(data.t.size());
  long double p[N], g[N];
  for (int k = 0; k < N; k++) p[k] = start[k];
  oracle::LdMatrix jtj;
  for (int it = 0; it < 100; it++) {
    jtj.assign(n, std::vector<long double>(n, 0));
    std::vector<long double> jtr(n, 0), step;
    for (int i = 0; i < m; i++) {
      long double e = data.err.empty() ? 1.0L : data.err[i];
      long double r = (data.y[i] - F(p, data.t[i], g)) / e;
      for (int a = 0; a < n; a++) {
        long double ja = -g[free_list[a]] / e;
        jtr[a] += ja * r;
        for (int b = 0; b < n; b++) jtj[a][b] += ja * (-g[free_list[b]] / e);
      }
    }
    oracle::solve(jtj, jtr, step);
    for (int a = 0; a < n; a++) p[free_list[a]] -= step[a];
  }
  if (errors) {
    auto inv = oracle::inverse(jtj);
    errors->assign(N, 0.0);
    for (int a = 0; a < n; a++) (*errors)[free_list[a]] = double(std::sqrt(inv[a][a]));
  }
  std::vector<double> out(N);
  for (int k = 0; k < N; k++) out[k] = double(p[k]);
  return out;
}

// A line with deterministic noise.
inline Data line_data(int m) {
  Data d;
  oracle::Rng g(5);
  for (int i = 0; i < m; i++) {
    d.t.push_back(0.5 * i);
    d.y.push_back(2.0 - 0.75 * d.t.back() + 0.3 * g.uniform());
    d.err.push_back(0.5 + 0.1 * (i % 3));
  }
  return d;
}

// A histogram as the analysis tool builds it: counts of normal samples in
// 256 bins from lo with width h, errors 0.5.
inline Data histogram_data(double mean, double sd, int samples) {
  oracle::Rng g(17);
  std::vector<double> v;
  double lo = 1.0, hi = -1.0;
  for (int s = 0; s < samples; s++) {
    double u1 = 0.5 * (g.uniform() + 1.0) + 1e-12, u2 = g.uniform();
    v.push_back(mean + sd * std::sqrt(-2.0 * std::log(u1)) * std::cos(3.141592653589793 * u2));
    lo = std::fmin(lo, v.back());
    hi = std::fmax(hi, v.back());
  }
  Data d;
  double h = (hi - lo) / 255;
  for (int k = 0; k < 256; k++) {
    double f = lo + k * h, count = 0;
    for (double x : v)
      if (f < x && x <= f + h) count++;
    d.t.push_back(f);
    d.y.push_back(count);
    d.err.push_back(0.5);
  }
  return d;
}

inline Data decay_data() {
  Data d;
  oracle::Rng g(9);
  for (int i = 0; i < 40; i++) {
    d.t.push_back(0.25 * i);
    d.y.push_back(5.0 * std::exp(-0.6 * d.t.back()) + 1.0 + 0.02 * g.uniform());
  }
  return d;
}

} // namespace problems

#endif // VEXARO_TESTS_FIT_PROBLEMS_HPP
