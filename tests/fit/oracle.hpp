// Independent dense linear algebra for the fitter's tests: long double Gaussian
// elimination with partial pivoting, inversion and least squares through the
// normal equations, plus a small seeded generator of test matrices.
#ifndef VEXARO_TESTS_FIT_ORACLE_HPP
#define VEXARO_TESTS_FIT_ORACLE_HPP

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace oracle {

using LdMatrix = std::vector<std::vector<long double>>; // row-major, [row][col]

// Solves a x = b; a is n x n. Returns false when a is singular to working precision.
inline bool solve(LdMatrix a, std::vector<long double> b, std::vector<long double> &x) {
  size_t n = a.size();
  for (size_t k = 0; k < n; k++) {
    size_t p = k;
    for (size_t i = k + 1; i < n; i++)
      if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
    if (a[p][k] == 0) return false;
    std::swap(a[p], a[k]);
    std::swap(b[p], b[k]);
    for (size_t i = k + 1; i < n; i++) {
      long double f = a[i][k] / a[k][k];
      for (size_t j = k; j < n; j++) a[i][j] -= f * a[k][j];
      b[i] -= f * b[k];
    }
  }
  x.assign(n, 0);
  for (size_t k = n; k-- > 0;) {
    long double s = b[k];
    for (size_t j = k + 1; j < n; j++) s -= a[k][j] * x[j];
    x[k] = s / a[k][k];
  }
  return true;
}

inline LdMatrix inverse(const LdMatrix &a) {
  size_t n = a.size();
  LdMatrix inv(n, std::vector<long double>(n));
  for (size_t c = 0; c < n; c++) {
    std::vector<long double> e(n, 0), x;
    e[c] = 1;
    solve(a, e, x);
    for (size_t r = 0; r < n; r++) inv[r][c] = x[r];
  }
  return inv;
}

// A^T A (+ diag(d^2)) of an m x n column-order matrix.
inline LdMatrix normal_matrix(int m, int n, const double *a, const std::vector<double> &d = {}) {
  LdMatrix g(n, std::vector<long double>(n, 0));
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      long double s = 0;
      for (int r = 0; r < m; r++) s += (long double)a[r + i * m] * a[r + j * m];
      g[i][j] = s;
    }
  for (size_t i = 0; i < d.size(); i++) g[i][i] += (long double)d[i] * d[i];
  return g;
}

// Minimises ||A x - f||^2 + ||diag(d) x||^2.
inline std::vector<long double> least_squares(int m, int n, const double *a, const double *f,
                                              const std::vector<double> &d = {}) {
  LdMatrix g = normal_matrix(m, n, a, d);
  std::vector<long double> rhs(n, 0), x;
  for (int j = 0; j < n; j++)
    for (int r = 0; r < m; r++) rhs[j] += (long double)a[r + j * m] * f[r];
  solve(g, rhs, x);
  return x;
}

// A fixed-seed generator so every run sees the same matrices.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 2862933555777941757ULL + 3037000493ULL) {}
  double uniform() { // in [-1, 1)
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return double(s >> 11) / double(1ULL << 52) - 1.0;
  }
};

} // namespace oracle

#endif // VEXARO_TESTS_FIT_ORACLE_HPP
