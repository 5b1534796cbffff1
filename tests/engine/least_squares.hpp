// An independent least-squares reference for the tool's Gaussian fit: the sum
// of squares of p0 + p1 exp(-(x - p2)^2 / (2 p3^2)) against a histogram's
// counts, its minimum found by a Levenberg-Marquardt iteration of its own
// (analytic derivatives, normal equations solved in long double, positions
// centred on the start's centre and scaled by its width), and the covariance
// a least-squares library reports by default. It shares no code and no
// coordinates with the fitter or the tool's mapping into bin units, so a fit
// that stops short, or maps its results back wrongly, shows against it.
#ifndef VEXARO_TESTS_TOOL_LEAST_SQUARES_HPP
#define VEXARO_TESTS_TOOL_LEAST_SQUARES_HPP

#include <cmath>
#include <vector>

namespace ref {

using Real = long double;

// The histogram in coordinates of its own: t = (x - centre) / scale, taken in
// long double from the field's doubles, so that no offset or unit of the
// field costs digits.
struct Problem {
  std::vector<Real> t, y;
  Real centre, scale;

  Problem(const double *x, const double *counts, int n, Real c, Real s) : centre(c), scale(s) {
    for (int k = 0; k < n; k++) {
      t.push_back((Real(x[k]) - c) / s);
      y.push_back(counts[k]);
    }
  }

  // Parameters in the field's units to this problem's coordinates and back.
  void to_local(const double *p, Real *a) const {
    a[0] = p[0];
    a[1] = p[1];
    a[2] = (Real(p[2]) - centre) / scale;
    a[3] = Real(p[3]) / scale;
  }

  // The plain sum of squares of the residuals y - model (no weights).
  Real sum_sq(const Real *a) const {
    Real s = 0;
    for (size_t k = 0; k < t.size(); k++) {
      Real d = (t[k] - a[2]) / a[3];
      Real r = y[k] - a[0] - a[1] * std::exp(-d * d / 2);
      s += r * r;
    }
    return s;
  }

  // J^T J and J^T r of the residuals r = y - model, J their derivatives
  // with respect to a (the model's derivatives with the sign turned).
  void normal(const Real *a, Real jtj[4][4], Real jtr[4]) const {
    for (int i = 0; i < 4; i++) {
      jtr[i] = 0;
      for (int j = 0; j < 4; j++) jtj[i][j] = 0;
    }
    for (size_t k = 0; k < t.size(); k++) {
      Real d = (t[k] - a[2]) / a[3];
      Real e = std::exp(-d * d / 2);
      Real r = y[k] - a[0] - a[1] * e;
      Real g[4] = {-1, -e, -a[1] * e * d / a[3], -a[1] * e * d * d / a[3]};
      for (int i = 0; i < 4; i++) {
        jtr[i] += g[i] * r;
        for (int j = 0; j < 4; j++) jtj[i][j] += g[i] * g[j];
      }
    }
  }
};

// Solves the 4 x 4 system m z = b by elimination with partial pivoting;
// false when m is singular.
inline bool solve4(Real m[4][4], Real b[4], Real z[4]) {
  int piv[4] = {0, 1, 2, 3};
  for (int c = 0; c < 4; c++) {
    int best = c;
    for (int r = c + 1; r < 4; r++)
      if (std::fabs(m[piv[r]][c]) > std::fabs(m[piv[best]][c])) best = r;
    std::swap(piv[c], piv[best]);
    Real d = m[piv[c]][c];
    if (d == 0) return false;
    for (int r = c + 1; r < 4; r++) {
      Real f = m[piv[r]][c] / d;
      for (int k = c; k < 4; k++) m[piv[r]][k] -= f * m[piv[c]][k];
      b[piv[r]] -= f * b[piv[c]];
    }
  }
  for (int c = 3; c >= 0; c--) {
    Real s = b[piv[c]];
    for (int k = c + 1; k < 4; k++) s -= m[piv[c]][k] * z[k];
    z[c] = s / m[piv[c]][c];
  }
  return true;
}

// The minimum of the sum of squares from the start a (in the problem's
// coordinates; the result into a): damped Gauss-Newton steps, the damping
// lowered after a step that lowers the sum and raised after one that does
// not, until the damping has grown past any use or the sum stops moving in
// long double. Returns the plain sum of squares at the minimum.
inline Real minimise(const Problem &pb, Real *a) {
  Real s = pb.sum_sq(a), lambda = 1e-3L;
  for (int it = 0; it < 100000 && lambda < 1e30L; it++) {
    Real jtj[4][4], jtr[4];
    pb.normal(a, jtj, jtr);
    Real m[4][4], b[4], z[4];
    for (int i = 0; i < 4; i++) {
      for (int j = 0; j < 4; j++) m[i][j] = jtj[i][j];
      m[i][i] += lambda * (jtj[i][i] > 0 ? jtj[i][i] : 1);
      b[i] = -jtr[i];
    }
    Real trial[4];
    bool ok = solve4(m, b, z);
    for (int i = 0; i < 4; i++) trial[i] = a[i] + (ok ? z[i] : 0);
    Real st = ok ? pb.sum_sq(trial) : s;
    if (st < s) {
      bool still = (s - st) <= s * 1e-17L;
      for (int i = 0; i < 4; i++) a[i] = trial[i];
      s = st;
      lambda = lambda / 10 > 1e-12L ? lambda / 10 : 1e-12L;
      if (still) break;
    } else {
      lambda *= 10;
    }
  }
  return s;
}

// The errors a least-squares library reports by default at a (field's
// units): sqrt(diag((J^T J)^-1) * S / dof) with S the plain sum of squares
// and dof the points less the four parameters, J in the field's units.
inline void default_errors(const Problem &pb, const Real *a, double *err) {
  Real jtj[4][4], jtr[4];
  pb.normal(a, jtj, jtr);
  Real factor = pb.sum_sq(a) / Real(int(pb.t.size()) - 4);
  Real unit[4] = {1, 1, pb.scale, pb.scale};
  for (int i = 0; i < 4; i++) {
    Real m[4][4], b[4] = {0, 0, 0, 0}, z[4];
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) m[r][c] = jtj[r][c];
    b[i] = 1;
    if (!solve4(m, b, z)) {
      err[i] = NAN;
      continue;
    }
    err[i] = double(std::sqrt(z[i] * factor) * unit[i]);
  }
}

} // namespace ref

#endif // VEXARO_TESTS_TOOL_LEAST_SQUARES_HPP
