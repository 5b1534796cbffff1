// The field loader's number scanner: one number read from a stretch of text
// exactly as fscanf's "%lf" reads it, without the C library's stream. Short
// plain decimals are converted directly, other decimals by std::from_chars,
// hexadecimal numbers with at most 53 significant bits by one exact scaling,
// nan and inf by name; only what none of these can settle goes to strtod.
#ifndef VEXARO_READERS_LOAD_SCAN_HPP
#define VEXARO_READERS_LOAD_SCAN_HPP

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "readers/fast_float_adapter.hpp"

namespace load {

// White space as the C locale's isspace has it.
inline bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(int c) { return unsigned(c - '0') < 10u; }
inline int to_lower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
inline bool is_xdigit(int c) { return is_digit(c) || unsigned(to_lower(c) - 'a') < 6u; }
inline int xdigit_value(int c) { return is_digit(c) ? c - '0' : to_lower(c) - 'a' + 10; }

// v negated when neg, by flipping its sign bit: no branch on the sign, which
// in noise is a coin toss.
inline double with_sign(double v, bool neg) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits ^= uint64_t(neg) << 63;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The commonest shapes, [-]digits[.digits][e[+-]digits] with at most 19
// significant-or-not digits before the exponent and white space after it,
// converted from the digits read once: they form an integer w and the value is
// w * 10^q, q being the exponent less the fraction digits. When w <= 2^53 and
// |q| <= 22 both w and 10^|q| are doubles exactly, so the one correctly
// rounded multiplication or division gives the correctly rounded value of the
// decimal, which is what strtod gives too. Other exponents go through
// fast_float's correctly rounded step from (w, q) where it is installed
// (decimal_of, fast_float_adapter.hpp). Any
// other shape returns false and is read by the general routes.
inline bool short_decimal(const char *p, const char *e, double *out, const char **stop) {
  const char *q = p;
  bool neg = *q == '-';
  q += neg;
  uint64_t w = 0;
  const char *d0 = q;
  while (q < e && is_digit(*q)) w = w * 10 + uint64_t(*q++ - '0');
  ptrdiff_t digits = q - d0, frac = 0;
  if (q < e && *q == '.') {
    const char *f0 = ++q;
    while (q < e && is_digit(*q)) w = w * 10 + uint64_t(*q++ - '0');
    frac = q - f0;
  }
  digits += frac;
  if (digits == 0 || digits > 19 || q == e) return false;
  long exp10 = -long(frac);
  if ((*q | 0x20) == 'e') {
    const char *x = ++q;
    bool eneg = x < e && *x == '-';
    x += x < e && (*x == '-' || *x == '+');
    const char *x0 = x;
    long v = 0;
    while (x < e && is_digit(*x)) v = v < 100000 ? v * 10 + (*x++ - '0') : (x++, v);
    if (x == x0) return false; // "1e" and "1e+" keep their own reading
    exp10 += eneg ? -v : v;
    q = x;
    if (q == e) return false;
  }
  if (!is_space(static_cast<unsigned char>(*q))) return false;
  if (w <= (uint64_t(1) << 53) && exp10 >= -22 && exp10 <= 22) {
    *out = with_sign(exp10 < 0 ? double(w) / powers_of_ten[-exp10] : double(w) * powers_of_ten[exp10], neg);
    *stop = q;
    return true;
  }
  if (!decimal_of(w, exp10, neg, out)) return false; // the rare case that needs the digits again
  *stop = q;
  return true;
}

// 2^e as a double, for -1022 <= e <= 1023.
inline double power_of_two(long e) {
  uint64_t bits = uint64_t(e + 1023) << 52;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The value of each byte as a hexadecimal digit, -1 for any other byte.
struct HexDigits {
  signed char value[256];
  constexpr HexDigits() : value() {
    for (int c = 0; c < 256; c++)
      value[c] = c >= '0' && c <= '9'   ? c - '0'
                 : c >= 'a' && c <= 'f' ? c - 'a' + 10
                 : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                        : -1;
  }
};
constexpr HexDigits hex_digits;

// The other common shapes, with white space after them, in one pass:
// [sign]nan, [sign]inf, [sign]infinity in any case, and [sign]0x hexadecimal
// numbers (digits, at most one point, an optional exponent with digits) whose
// significant digits fit in 53 bits. Such a hexadecimal number is w * 2^e
// with w exactly a double; multiplying it by the double 2^e, when that is one,
// rounds the exact product once and correctly, which is what strtod gives;
// otherwise scalbn does the same. Any other text returns false and is read by
// the general route.
inline bool short_special(const char *p, const char *e, double *out, const char **stop) {
  const char *q = p;
  bool neg = *q == '-';
  q += (*q == '-' || *q == '+');
  if (e - q < 4) return false;
  auto space_at = [&](const char *r) { return r < e && is_space(static_cast<unsigned char>(*r)); };
  int c = *q | 0x20;
  if (c == 'n' || c == 'i') {
    const char *w = c == 'n' ? "nan" : "inf";
    if ((q[1] | 0x20) != w[1] || (q[2] | 0x20) != w[2]) return false;
    const char *r = q + 3;
    if (c == 'i' && !space_at(r)) {
      for (const char *t = "inity"; *t; t++, r++)
        if (r == e || (*r | 0x20) != *t) return false;
    }
    if (!space_at(r)) return false;
    *out = with_sign(c == 'n' ? std::numeric_limits<double>::quiet_NaN() : HUGE_VAL, neg);
    *stop = r;
    return true;
  }
  if (*q != '0' || (q[1] | 0x20) != 'x') return false;
  const char *r = q + 2, *d0 = r;
  uint64_t w = 0;
  int h;
  while (r < e && (h = hex_digits.value[static_cast<unsigned char>(*r)]) >= 0) w = w * 16 + uint64_t(h), r++;
  const char *d1 = r;
  long exp2 = 0;
  if (r < e && *r == '.') {
    const char *f0 = ++r;
    while (r < e && (h = hex_digits.value[static_cast<unsigned char>(*r)]) >= 0) w = w * 16 + uint64_t(h), r++;
    exp2 = -4 * long(r - f0);
  }
  // Up to 13 digits after leading zeros always fit in 53 bits; longer
  // mantissas are checked on their value (16 digits cannot overflow w).
  long digits = long(d1 - d0) + (exp2 < 0 ? -exp2 / 4 : 0);
  if (digits == 0) return false;
  if (digits > 13) {
    const char *z = d0;
    long zeros = 0;
    for (; z < r && (*z == '0' || *z == '.'); z++) zeros += *z == '0';
    if (digits - zeros > 16 || w > (uint64_t(1) << 53)) return false;
  }
  if (r < e && (*r | 0x20) == 'p') {
    r++;
    bool eneg = r < e && *r == '-';
    r += r < e && (*r == '-' || *r == '+');
    const char *x0 = r;
    long x = 0;
    for (; r < e && is_digit(*r); r++) x = x < 100000 ? x * 10 + (*r - '0') : x;
    if (r == x0) return false;
    exp2 += eneg ? -x : x;
  }
  if (!space_at(r)) return false;
  double v = exp2 >= -1022 && exp2 <= 1023 ? double(w) * power_of_two(exp2) : std::scalbn(double(w), int(exp2));
  *out = with_sign(v, neg);
  *stop = r;
  return true;
}

// After a plain decimal that from_chars took, these bytes could still extend
// the C library's reading of it (an exponent without digits, or "0x").
inline bool may_extend(char c) { return c == 'e' || c == 'E' || c == 'x' || c == 'X'; }

// strtod of the text [p, q), which the scanner has taken: the byte at q is
// replaced by a terminator for the call (the buffer has room for it) so that
// strtod sees no more than "%lf" took.
inline bool strtod_of(char *p, char *q, double *out) {
  char saved = *q;
  *q = '\0';
  char *stop = nullptr;
  double v = std::strtod(p, &stop);
  *q = saved;
  if (stop == p) return false;
  *out = v;
  return true;
}

// The hexadecimal number [p, q) (sign, "0x", digits with at most one point,
// an optional exponent) when its significant digits fit in 53 bits: they form
// an integer w, exactly a double, and the value w * 2^e is produced by one
// correctly rounded scaling, which is what strtod's correctly rounded reading
// gives. False for longer mantissas, which strtod takes.
inline bool exact_hex(const char *p, const char *q, double *out) {
  const char *r = p;
  bool neg = *r == '-';
  r += (*r == '-' || *r == '+');
  r += 2; // "0x"
  uint64_t w = 0;
  long exp2 = 0;
  bool dot = false;
  for (; r < q && (is_xdigit(*r) || *r == '.'); r++) {
    if (*r == '.') {
      dot = true;
      continue;
    }
    if (w >> 49) return false; // a fifth more bit could pass 2^53
    w = w * 16 + uint64_t(xdigit_value(*r));
    if (dot) exp2 -= 4;
  }
  if (r < q) { // 'p', then an optional sign and digits (none: no exponent)
    r++;
    bool eneg = r < q && *r == '-';
    r += r < q && (*r == '-' || *r == '+');
    long e = 0;
    for (; r < q; r++) e = e < 100000 ? e * 10 + (*r - '0') : e;
    exp2 += eneg ? -e : e;
  }
  *out = with_sign(std::scalbn(double(w), int(exp2)), neg);
  return true;
}

enum class Scan { value, no_number, more };

// The number at p (white space already skipped) in the text [p, e), read as
// "%lf" reads it: an optional sign, then "nan", "inf" or "infinity" in any
// case, or a decimal or "0x" hexadecimal number taken as far as it can still
// grow into one (so a trailing "e", "e+" or "p" is taken), converted as strtod
// converts the text taken. "nan(...)" is read as "nan" and leaves the
// parenthesis unread, as the C library does. at_end says that no byte follows
// e. Returns value with *stop after the text taken, no_number, or more when
// the answer depends on bytes beyond e. The byte at e must be writable.
inline Scan scan_number(char *p, char *e, bool at_end, double *out, char **stop) {
  const Scan short_text = at_end ? Scan::no_number : Scan::more;
  char *q = p;
  bool neg = false;
  if (*q == '+' || *q == '-') {
    neg = *q == '-';
    if (++q == e) return short_text;
  }
  int c = to_lower(static_cast<unsigned char>(*q));
  if (c == 'n' || c == 'i') {
    // Consumes the letters of w, in any case.
    auto word = [&](const char *w) {
      for (; *w; w++, q++) {
        if (q == e) return short_text;
        if (to_lower(static_cast<unsigned char>(*q)) != *w) return Scan::no_number;
      }
      return Scan::value;
    };
    Scan r = word(c == 'n' ? "nan" : "inf");
    if (r != Scan::value) return r;
    if (c == 'i') {
      if (q == e && !at_end) return Scan::more;
      if (q < e && to_lower(static_cast<unsigned char>(*q)) == 'i' && (r = word("inity")) != Scan::value) return r;
    }
    *out = with_sign(c == 'n' ? std::numeric_limits<double>::quiet_NaN() : HUGE_VAL, neg);
    *stop = q;
    return Scan::value;
  }
  char *m0 = q;
  bool hex = false, digit = false, dot = false, exp = false;
  char exp_char = 'e';
  if (*q == '0') {
    if (++q == e) {
      if (!at_end) return Scan::more;
      digit = true;
    } else if (to_lower(static_cast<unsigned char>(*q)) == 'x') {
      hex = true;
      exp_char = 'p';
      q++;
    } else {
      digit = true;
    }
  }
  for (;; q++) {
    if (q == e) {
      if (!at_end) return Scan::more;
      break;
    }
    int ch = static_cast<unsigned char>(*q);
    if (is_digit(ch) || (hex && !exp && is_xdigit(ch))) {
      digit = true;
    } else if (exp && to_lower(static_cast<unsigned char>(q[-1])) == exp_char && (ch == '+' || ch == '-')) {
    } else if (digit && !exp && to_lower(ch) == exp_char) {
      exp = dot = true;
    } else if (!dot && ch == '.') {
      dot = true;
    } else {
      break;
    }
  }
  // Nothing but a sign, or a bare "0x", is no number.
  if (q == m0 || (hex && q == m0 + 2)) return Scan::no_number;
  *stop = q;
  if (hex) {
    if (exact_hex(p, q, out)) return Scan::value;
  } else {
    DecimalRead r = decimal_from_chars(m0 - (neg ? 1 : 0), q, out);
    if (r.ok && r.ptr > m0) return Scan::value;
  }
  return strtod_of(p, q, out) ? Scan::value : Scan::no_number;
}

} // namespace load

#endif // VEXARO_READERS_LOAD_SCAN_HPP
