// Vector statistics: inner products, sums and cumulative sums, extremes and
// their positions, means, medians, variances, covariance, norms and p-norm
// normalisation, as wrappers over the loops of vec_stats.hpp.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "vec_stats.hpp"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

const vx::WarnAdd ivec_sum_add{"underflow in ivec_sum", "overflow in ivec_sum"};
// ivec_cum_sum warns under the name vec_cum_sum: the documented text.
const vx::WarnAdd ivec_cum_sum_add{"underflow in vec_cum_sum", "overflow in vec_cum_sum"};

// The norm that vec_normalize divides by: the plain sum for p = 1 exactly, so
// that the result sums to 1; the p-norm otherwise.
double normalizer(vec v, double p) { return p == 1.0 ? vx::sum(v) : vx::norm(v, p); }

} // namespace

extern "C" {

double vec_inner_product(vec a, vec b) { return vx::inner_product<double>(a, b); }
int ivec_inner_product(ivec a, ivec b) { return vx::inner_product<int>(a, b); }
double vecivec_inner_product(vec a, ivec b) { return vx::inner_product<double>(a, b); }
int bvecivec_inner_product(bvec a, ivec b) { return vx::inner_product<int>(a, b); }
double vec_inner_product_robust(vec a, vec b) {
  return vx::compensated_sum(vx::length(a), [a, b](int i) { return a[i] * b[i]; });
}

double vec_sum(vec v) { return vx::sum(v); }
int ivec_sum(ivec v) { return vx::sum(v, ivec_sum_add); }
cplx cvec_sum(cvec v) { return vx::sum(v); }
double vec_sum_robust(vec v) {
  return vx::compensated_sum(vx::length(v), [v](int i) { return v[i]; });
}
double vec_sum_sqr(vec v) { return vx::inner_product<double>(v, v); }
double vec_sum_between(vec v, int first, int last) { return vx::sum_between(v, first, last); }
int ivec_sum_between(ivec v, int first, int last) { return vx::sum_between(v, first, last, ivec_sum_add); }
cplx cvec_sum_between(cvec v, int first, int last) { return vx::sum_between(v, first, last); }
vec vec_cum_sum(vec v) { return vx::cum_sum(v); }
ivec ivec_cum_sum(ivec v) { return vx::cum_sum(v, ivec_cum_sum_add); }
cvec cvec_cum_sum(cvec v) { return vx::cum_sum(v); }

double vec_min(vec v) { return vx::extreme(v, inf, std::less<double>{}); }
double vec_max(vec v) { return vx::extreme(v, -inf, std::greater<double>{}); }
int vec_min_index(vec v) { return vx::extreme_index(v, inf, std::less<double>{}); }
int vec_max_index(vec v) { return vx::extreme_index(v, -inf, std::greater<double>{}); }
int ivec_min(ivec v) { return vx::extreme(v, INT_MAX, std::less<int>{}); }
int ivec_max(ivec v) { return vx::extreme(v, INT_MIN, std::greater<int>{}); }
int ivec_min_index(ivec v) { return vx::extreme_index(v, INT_MAX, std::less<int>{}); }
int ivec_max_index(ivec v) { return vx::extreme_index(v, INT_MIN, std::greater<int>{}); }

double vec_mean(vec v) { return vec_sum(v) / vx::length(v); }
double vec_mean_robust(vec v) { return vec_sum_robust(v) / vx::length(v); }
double ivec_mean(ivec v) { return double(ivec_sum(v)) / vx::length(v); }
double vec_median(vec v) { return vx::median(v, vec_sort); }
int ivec_median(ivec v) { return vx::median(v, ivec_sort); }

// One pass: (S2 - S1·S1/n) / (n - 1). One element gives 0/0.
double vec_variance(vec v) {
  int n = vx::length(v);
  double s1 = 0.0, s2 = 0.0;
  for (int i = 0; i < n; i++) {
    s1 += v[i];
    s2 += v[i] * v[i];
  }
  return (s2 - s1 * s1 / n) / (n - 1);
}

// Two passes: the compensated mean, then a running mean M and sum of squared
// deviations S of the deviations from it. An empty vector has no variance.
double vec_variance_robust(vec v) {
  int n = vx::length(v);
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  double m = vec_mean_robust(v);
  double mm = 0.0, s = 0.0;
  for (int i = 0; i < n; i++) {
    double d = v[i] - m;
    double next = mm + (d - mm) / (i + 1);
    s = s + (d - next) * (d - mm);
    mm = next;
  }
  return s / double(uint64_t(n) - 1);
}

// Divides by n, the length of a; the mean of b is over b's own length.
double vec_cov(vec a, vec b) {
  int n = vx::length(a);
  double ma = vec_mean(a), mb = vec_mean(b);
  vec da = vx::clone(a), db = vx::clone(b);
  vec_decr(da, ma);
  vec_decr(db, mb);
  vec_mul(da, db);
  double s = vec_sum(da);
  vec_delete(da);
  vec_delete(db);
  return (1.0 / n) * s;
}

double vec_norm(vec v, double p) { return vx::norm(v, p); }
double ivec_norm(ivec v, int p) { return vx::norm(v, double(p)); }

// A zero norm leaves the vector as it is.
void vec_normalize(vec v, double p) {
  double n = normalizer(v, p);
  if (n == 0.0) return;
  vx::map(v, [n](double x) { return x / n; });
}

// A zero norm gives the uniform vector of v's length.
vec vec_new_normalize(vec v, double p) {
  double n = normalizer(v, p);
  int len = vx::length(v);
  if (n == 0.0) return vec_new_set(1.0 / len, len);
  return vx::new_map<double>(v, [n](double x) { return x / n; });
}

} // extern "C"
