// Differential fuzz target of the Grubbs test's choices: the fast test under
// a side, a cap, a critical value and a method taken from the input (the
// generalized ESD test's fast form also with its ends cut down), with
// working sizes that gather the ends even of short fields and (for half the
// inputs) passes shared among 1, 3 and 8 threads, must take out the same positions in the same order, and say the
// same of its cap, as the plain form of the same choices. The field is built
// from the input's bytes, each value's kind from a byte: small integers
// (ties), values a few ulps from a power of two at either end (near ties),
// pairs at equal distance from an offset (equal deviations on both sides),
// heavy tails, constant runs, NaN and infinities, all times a power of two
// from 2^-1000 to 2^992 and shifted by an offset; up to 2^16 values with a
// cap of at most 16, up to 1024 otherwise.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/grubbs_choices.hpp"
#include "engine/threads.hpp"
#include "harness.hpp"

namespace {

constexpr double alphas[] = {0.05, 0.01, 0.2, 0.5, 0.999, 1e-6, 1e-12, 1e-100};
constexpr double offsets[] = {0.0, 1e6, -3.5, 1e15, 0.1};

// The value at position i from its byte c and the input's stir.
double value_of(int i, uint8_t c, uint32_t stir) {
  const int low = c & 31;
  const double sign = (i + (c >> 4)) % 2 ? -1.0 : 1.0;
  switch (c >> 5) {
  case 0: return low - 16;                                             // ties
  case 1: return sign * std::nextafter(std::ldexp(1.0, low % 8), 0.0); // just below a power of two
  case 2: return sign * std::ldexp(1.0, low);                          // heavy tail
  case 3: return 1.0;                                                  // constant runs
  case 4: return sign * (low + 1);                                     // equal distances on both sides
  case 5:
    return low % 4 == 0   ? std::numeric_limits<double>::quiet_NaN()
           : low % 4 == 1 ? sign * std::numeric_limits<double>::infinity()
                          : std::ldexp(sign, -1074 + low);
  default: {
    // a spread from a hash of the position: no two alike
    uint32_t h = (uint32_t(i) * 2654435761u) ^ stir;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return (double(h) / 4294967296.0 - 0.5) * (c & 64 ? 1.0 : 8.0);
  }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 9) return 0;
  GrubbsChoices c;
  c.side = GrubbsSide(data[0] % 3);
  c.critical = GrubbsCritical((data[0] / 3) % 2);
  c.test = GrubbsTest((data[0] / 6) % 2);
  c.max_outliers = data[1];
  if (c.test == GrubbsTest::gesd && c.max_outliers == 0) c.max_outliers = 1;
  const double alpha = alphas[data[2] % 8];
  const double scale = std::ldexp(1.0, (data[3] % 250 - 125) * 8);
  const double offset = offsets[data[4] % 5];
  // the plain form's cost grows with the length times the iterations: long
  // fields come with short caps
  const int limit = c.max_outliers > 0 && c.max_outliers <= 16 ? 1 << 16 : 1024;
  // mostly short fields, so that the fuzzer runs many: the top bits of a
  // byte shift the length down
  const int n = 1 + int(((uint32_t(data[5]) << 8 | data[6]) % uint32_t(limit)) >> (data[7] >> 4));
  const int min_fast = data[7] % 2 ? 64 : -1, ends = data[7] & 2 ? 4 : 1024;
  // Short stretches share the passes among the threads; the default ones
  // keep fields this short on one thread, so that only one run is needed.
  const bool shared = data[7] & 4;
  const uint8_t *bytes = data + 8;
  const size_t m = size - 8;
  const uint32_t stir = uint32_t(data[7]) * 16777619u;

  vec v = vec_new(n);
  for (int i = 0; i < n; i++) v[i] = (value_of(i, bytes[size_t(i) % m], stir) + offset) * scale;

  std::vector<int> want_order;
  GrubbsOutcome want;
  ivec want_result = outlier_sieve_plain_choices(v, alpha, c, &want_order, nullptr, &want);
  for (int threads : {1, 3, 8}) {
    if (threads > 1 && !shared) break;
    CallThreads call(threads);
    std::vector<int> order;
    GrubbsOutcome got;
    ivec r = nullptr;
    bool capped = false;
    if (c.test == GrubbsTest::gesd) {
      // The front ends' entry, or the fast form itself with ends cut down
      // to a few values, so that the pass over every value decides often.
      if (data[7] & 2) r = outlier_sieve_gesd(v, n, alpha, c, &order, nullptr, &got, 4);
      else r = outlier_sieve_choices(v, n, alpha, c, nullptr, nullptr, &got, &order);
      capped = got.capped;
      if (got.r.size() != want.r.size() ||
          (!got.r.empty() && std::memcmp(got.r.data(), want.r.data(), 8 * got.r.size()) != 0))
        fuzz::fail("R_i differ from the plain form's on %d threads\n", threads);
      if (got.lambda.size() != want.lambda.size() ||
          (!got.lambda.empty() && std::memcmp(got.lambda.data(), want.lambda.data(), 8 * got.lambda.size()) != 0) ||
          std::memcmp(&got.final_critical, &want.final_critical, 8) != 0)
        fuzz::fail("lambda_i differ from the plain form's on %d threads\n", threads);
    } else {
      r = outlier_sieve_fast_choices(v, n, alpha, c, nullptr, nullptr, &order, &capped, min_fast, ends,
                                     shared ? 256 : -1);
    }
    if (ivec_length(r) != ivec_length(want_result) ||
        (ivec_length(r) > 0 && std::memcmp(r, want_result, sizeof(int) * size_t(ivec_length(r))) != 0))
      fuzz::fail(
          "positions differ from the plain form's: %d against %d on %d threads (side %d, cap %d, critical %d, "
          "method %d)\n",
          ivec_length(r), ivec_length(want_result), threads, int(c.side), c.max_outliers, int(c.critical), int(c.test));
    if (order != want_order) fuzz::fail("order of removal differs from the plain form's on %d threads\n", threads);
    if (capped != want.capped) fuzz::fail("capped %d against the plain form's %d\n", int(capped), int(want.capped));
    ivec_delete(r);
  }
  ivec_delete(want_result);
  vec_delete(v);
  return 0;
}
