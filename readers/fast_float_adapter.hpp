// The loader's one door to fast_float (where it is installed and the build
// does not turn it off with VEXARO_NO_FAST_FLOAT): a decimal's text to the
// nearest double, and the correctly rounded double nearest w * 10^q from its
// digits already read. Without fast_float the first is std::from_chars and
// the second declines, so the scanner takes its general route; the results
// are the same.
//
// What the loader relies on, and where it is checked:
// - Round to nearest. fast_float rounds to nearest whatever the
//   floating-point environment says, while strtod, fscanf (the plain form)
//   and the scanner's own one-operation conversions follow the current
//   rounding mode; the two agree only in round-to-nearest. The reading runs
//   in it: read_field_columns holds NearestRounding for its whole run (its
//   worker threads inherit the mode when they start).
// - fast_float's conventions for compute_float (the library's internal step,
//   not its public interface): it takes the decimal exponent q as int64_t and
//   the digits w as uint64_t and gives an adjusted_mantissa whose power2 is
//   the biased binary exponent, negative when the step cannot decide, which
//   to_float packs with the sign into the double. The declarations are
//   checked below at compile time; the values, against strtod over the whole
//   exponent range, by tests/readers/fast_float_adapter_test.cpp.
#ifndef VEXARO_READERS_FAST_FLOAT_ADAPTER_HPP
#define VEXARO_READERS_FAST_FLOAT_ADAPTER_HPP

#include <cfenv>
#include <charconv>
#include <cstdint>
#include <type_traits>
#include <utility>

#if !defined(VEXARO_NO_FAST_FLOAT) && __has_include(<fast_float/fast_float.h>)
#include <fast_float/fast_float.h>
#define VEXARO_FAST_FLOAT 1
#endif

namespace load {

// The floating-point environment in round-to-nearest while it lives, the
// caller's rounding mode given back after.
class NearestRounding {
 public:
  NearestRounding() : saved_(std::fegetround()) {
    if (saved_ != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  }
  ~NearestRounding() {
    if (saved_ != FE_TONEAREST && saved_ >= 0) std::fesetround(saved_);
  }
  NearestRounding(const NearestRounding &) = delete;
  NearestRounding &operator=(const NearestRounding &) = delete;

 private:
  int saved_;
};

// A decimal number at [p, e) as std::from_chars reads it (no leading '+', no
// hexadecimal), correctly rounded: by fast_float where it is installed (the
// same algorithm, inlined), by the standard library otherwise.
struct DecimalRead {
  const char *ptr;
  bool ok;
};
inline DecimalRead decimal_from_chars(const char *p, const char *e, double *out) {
#ifdef VEXARO_FAST_FLOAT
  auto r = fast_float::from_chars(p, e, *out);
#else
  auto r = std::from_chars(p, e, *out);
#endif
  return {r.ptr, r.ec == std::errc()};
}

// Whether decimal_of can decide at all (fast_float is in the build).
#ifdef VEXARO_FAST_FLOAT
constexpr bool decimal_of_decides = true;
#else
constexpr bool decimal_of_decides = false;
#endif

#ifdef VEXARO_FAST_FLOAT
namespace detail {
using DoubleFormat = fast_float::binary_format<double>;
using Mantissa = fast_float::adjusted_mantissa;
static_assert(std::is_same_v<decltype(fast_float::compute_float<DoubleFormat>(int64_t(0), uint64_t(0))), Mantissa>,
              "fast_float's compute_float<binary_format<double>>(int64_t q, uint64_t w) gives an adjusted_mantissa");
static_assert(std::is_same_v<decltype(Mantissa::mantissa), uint64_t> &&
                  std::is_same_v<decltype(Mantissa::power2), int32_t>,
              "adjusted_mantissa holds a uint64_t mantissa and a signed int32_t power2 (negative: undecided)");
static_assert(
    std::is_same_v<decltype(fast_float::to_float(false, std::declval<Mantissa>(), std::declval<double &>())), void>,
    "fast_float's to_float(negative, adjusted_mantissa, double &) packs the double");
static_assert(DoubleFormat::mantissa_explicit_bits() == 52, "binary_format<double> is IEEE binary64");
} // namespace detail
#endif

// The double nearest w * 10^q, negated when neg, into *out: true when
// fast_float's step decides it (always but in rare cases, and never without
// fast_float); false leaves the reading to the caller's other routes.
inline bool decimal_of(uint64_t w, int64_t q, bool neg, double *out) {
#ifdef VEXARO_FAST_FLOAT
  detail::Mantissa am = fast_float::compute_float<detail::DoubleFormat>(q, w);
  if (am.power2 < 0) return false;
  fast_float::to_float(neg, am, *out);
  return true;
#else
  (void)w, (void)q, (void)neg, (void)out;
  return false;
#endif
}

} // namespace load

#endif // VEXARO_READERS_FAST_FLOAT_ADAPTER_HPP
