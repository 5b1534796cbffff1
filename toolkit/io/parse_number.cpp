// The readers of one number from text: double, float and int through the
// shared scalar reader, and the complex reader with its forms 3, i, -i, 2i,
// 1+2i and 1-i.
#include <cstring>

#include "parse.hpp"

extern "C" {

const char *it_read_double(const char *s, double *x) {
  return vx::read_scalar(s, x, vx::real_chars, "Unable to read a double in string %s\n");
}

const char *it_read_float(const char *s, float *x) {
  return vx::read_scalar(s, x, vx::real_chars, "Unable to read a float in string %s\n");
}

const char *it_read_int(const char *s, int *x) {
  return vx::read_scalar(s, x, vx::int_chars, "Bad integer numbers in string %s\n");
}

// A complex number is a real token, an imaginary token ending in "i", or a
// real token directly followed by a signed imaginary one. The first token stops
// at a sign as well as at a separator, which is what splits 1+2i; an exponent
// therefore cannot carry a sign in the real part (1e-5 is 1e, then -5). A
// token that is only a sign before the "i" stands for 1 or -1.
const char *it_read_cplx(const char *s, cplx *z) {
  static const char digits[] = "0123456789.e";
  static const char first_stops[] = " ,\t\n];i+-";
  static const char imag_stops[] = " ,\t\n];i";
  cplx c = {0.0, 0.0};
  *z = c;

  const char *p = s + std::strspn(s, " \t");
  size_t sign = (*p == '+' || *p == '-') ? 1 : 0;
  size_t run = sign + std::strspn(p + sign, digits);
  size_t len = sign + std::strcspn(p + sign, first_stops);
  if (run != len) it_error("Unable to read a complex number in string %s\n", p);

  if (*p == 'i') {
    c.i = 1.0;
    if (p[1] != '\0' && !std::strchr(vx::separators, p[1]))
      it_warning("Something nasty occured while reading the complex %s\n", p);
    *z = c;
    return p + 1;
  }

  if (p[len] != 'i') {
    // A real part that converts to nothing (a lone sign or "e") leaves 0.
    vx::convert_span(p, run, &c.r);
    p += len;
    run = std::strspn(p, vx::real_chars);
    len = std::strcspn(p, imag_stops);
  }
  if (p[len] != 'i') {
    *z = c;
    return p;
  }

  if (!vx::convert_span(p, run, &c.i)) {
    if (len == 1 && *p == '+') c.i = 1.0;
    else if (len == 1 && *p == '-') c.i = -1.0;
    else it_warning("Something wrong happened while reading the complex. Unsafe result.\n");
  }
  *z = c;
  return p + len + 1;
}

} // extern "C"
