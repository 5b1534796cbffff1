// The printer's writers of one value: a scalar specification handed whole to
// the C library with its argument, the complex rule and the polynomial rule.
//
// The C library is given a specification only when it reads it as exactly one
// conversion taking exactly the argument it is given: flags, width, precision
// and a length modifier that the letter allows. The argument is then passed in
// the type that length modifier names, so %ld or %hhd of an int and %Lf of a
// double are defined. Anything else (a `*` width, a positional `n$`, a second
// conversion such as the %u in "%u items", %n) would make the library read
// arguments nobody passed or write through one; such a specification is
// written as its own text, the way the C library shows a conversion it does
// not know.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <type_traits>

#include "../core.hpp"
#include "print.hpp"

namespace vx {
namespace {

// No z: for the printer z is the complex conversion letter, so it always ends
// a specification before it could be read as a length.
enum class Len { none, hh, h, l, ll, j, t, L, bad };

// The length modifier of a specification that has the shape
// % flags* digits* (. digits*)? length? letter, or Len::bad.
Len length_of(const std::string &spec) {
  size_t n = spec.size(), i = 1;
  auto is_digit = [&](size_t k) { return spec[k] >= '0' && spec[k] <= '9'; };
  while (i < n - 1 && spec[i] != '\0' && std::strchr("-+ #0'", spec[i])) i++;
  while (i < n - 1 && is_digit(i)) i++;
  if (i < n - 1 && spec[i] == '.') {
    i++;
    while (i < n - 1 && is_digit(i)) i++;
  }
  std::string len = spec.substr(i, n - 1 - i);
  static const struct {
    const char *text;
    Len len;
  } table[] = {{"", Len::none}, {"hh", Len::hh}, {"h", Len::h}, {"l", Len::l},
               {"ll", Len::ll}, {"j", Len::j},   {"t", Len::t}, {"L", Len::L}};
  for (const auto &e : table)
    if (len == e.text) return e.len;
  return Len::bad;
}

void put_own_text(FILE *out, const std::string &spec) { std::fputs(spec.c_str(), out); }

} // namespace

// d, x and c take an int; x and c are passed in the unsigned or wide-character
// type their modifier names, d in the signed one.
void put_int(FILE *out, const std::string &spec, int x) {
  const char *f = spec.c_str();
  char letter = spec.back();
  Len len = length_of(spec);
  using uptrdiff = std::make_unsigned_t<ptrdiff_t>;
  if (letter == 'd') {
    switch (len) {
    case Len::none:
    case Len::hh:
    case Len::h: std::fprintf(out, f, x); return;
    case Len::l: std::fprintf(out, f, long(x)); return;
    case Len::ll: std::fprintf(out, f, (long long)x); return;
    case Len::j: std::fprintf(out, f, intmax_t(x)); return;
    case Len::t: std::fprintf(out, f, ptrdiff_t(x)); return;
    default: break;
    }
  } else if (letter == 'x') {
    switch (len) {
    case Len::none:
    case Len::hh:
    case Len::h: std::fprintf(out, f, unsigned(x)); return;
    case Len::l: std::fprintf(out, f, (unsigned long)x); return;
    case Len::ll: std::fprintf(out, f, (unsigned long long)x); return;
    case Len::j: std::fprintf(out, f, uintmax_t(x)); return;
    case Len::t: std::fprintf(out, f, uptrdiff(x)); return;
    default: break;
    }
  } else if (letter == 'c') {
    if (len == Len::none) {
      std::fprintf(out, f, x);
      return;
    }
    if (len == Len::l) {
      std::fprintf(out, f, wint_t(x));
      return;
    }
  }
  put_own_text(out, spec);
}

void put_double(FILE *out, const std::string &spec, double x) {
  Len len = length_of(spec);
  if (len == Len::none || len == Len::l) std::fprintf(out, spec.c_str(), x);
  else if (len == Len::L) std::fprintf(out, spec.c_str(), (long double)x);
  else put_own_text(out, spec);
}

void put_text(FILE *out, const std::string &spec, const char *s) {
  if (length_of(spec) == Len::none) std::fprintf(out, spec.c_str(), s);
  else put_own_text(out, spec);
}

void put_pointer(FILE *out, const std::string &spec, void *p) {
  if (length_of(spec) == Len::none) std::fprintf(out, spec.c_str(), p);
  else put_own_text(out, spec);
}

// "0" for 0 + 0i; otherwise the real part unless it is zero, then the
// imaginary part with its sign and an "i" unless it is zero.
void put_cplx(FILE *out, const std::string &spec, cplx z) {
  if (z.r == 0.0 && z.i == 0.0) {
    std::fputc('0', out);
    return;
  }
  if (z.r != 0.0) put_double(out, spec, z.r);
  if (z.i > 0.0) {
    std::fputc('+', out);
    put_double(out, spec, z.i);
    std::fputc('i', out);
  } else if (z.i < 0.0) {
    put_double(out, spec, z.i);
    std::fputc('i', out);
  }
}

// (c0 + c1*X^1 + ... ), every coefficient written, "(0)" for no coefficients.
void put_poly(FILE *out, const std::string &spec, const double *coeffs) {
  int n = length(coeffs);
  if (n == 0) {
    std::fputs("(0)", out);
    return;
  }
  std::fputc('(', out);
  for (int k = 0; k < n; k++) {
    if (k != 0) std::fputs(" + ", out);
    put_double(out, spec, coeffs[k]);
    if (k != 0) std::fprintf(out, "*X^%d", k);
  }
  std::fputc(')', out);
}

} // namespace vx
