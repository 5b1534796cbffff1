// Internal interface of the formatted printer: where a conversion takes its
// argument from, the walk over a format, and the writers of one scalar,
// complex number or polynomial. Never installed.
#ifndef VEXARO_IO_PRINT_HPP
#define VEXARO_IO_PRINT_HPP

#include <cstdarg>
#include <cstdio>
#include <string>

#include "io.h"

namespace vx {

// The arguments of one formatting call. Either the caller's argument list,
// read in the type each conversion names, or a list of the one value that the
// printer supplies itself when it formats a vector element or a matrix row
// through an element or row format. A conversion that finds the one value
// already taken, or of another sort than it reads, gets a zero of its own sort
// (an empty vector or matrix for a vector or matrix conversion), so a format
// of any shape never reads what was not supplied.
//
// A vector the printer supplies is either a vector whose kind its element size
// tells (a matrix row, or an element of a vector of polynomials, which is a
// vector of doubles) or a vector of polynomials (a row of a matrix of
// polynomials). A vector of doubles and a vector of polynomials both have
// 8-byte elements, so the printer keeps which of them it supplied: neither is
// ever taken for the other, which would read doubles as handles.
class PrintArgs {
 public:
  enum Sort { integer, real, handle };

  explicit PrintArgs(va_list ap) : list_(true) { va_copy(ap_, ap); }
  PrintArgs(Sort sort, int i, double d, const void *h, bool polys)
      : list_(false), sort_(sort), i_(i), d_(d), h_(h), polys_(polys) {}
  static PrintArgs of_int(int x) { return PrintArgs(integer, x, 0.0, nullptr, false); }
  static PrintArgs of_double(double x) { return PrintArgs(real, 0, x, nullptr, false); }
  static PrintArgs of_vector(const void *v) { return PrintArgs(handle, 0, 0.0, v, false); }
  static PrintArgs of_polys(const void *v) { return PrintArgs(handle, 0, 0.0, v, true); }
  ~PrintArgs() {
    if (list_) va_end(ap_);
  }
  PrintArgs(const PrintArgs &) = delete;
  PrintArgs &operator=(const PrintArgs &) = delete;

  int take_int() { return list_ ? va_arg(ap_, int) : take(integer) ? i_ : 0; }
  double take_double() { return list_ ? va_arg(ap_, double) : take(real) ? d_ : 0.0; }
  const char *take_text() { return list_ ? va_arg(ap_, const char *) : (take(-1), ""); }
  void *take_pointer() { return list_ ? va_arg(ap_, void *) : (take(-1), nullptr); }
  cplx take_cplx() { return list_ ? va_arg(ap_, cplx) : (take(-1), cplx{0.0, 0.0}); }

  // A vector handle of element type T; `empty` is the kind's empty constant.
  template <class T> T *take_vector(T *empty) {
    if (list_) return va_arg(ap_, T *);
    return take(handle) ? static_cast<T *>(const_cast<void *>(h_)) : empty;
  }
  // Whether a vector that take_vector gave is of the kind whose elements are
  // `size` bytes long (`polys`: a vector of polynomials).
  bool is_kind(const void *v, size_t size, bool polys) const;
  // The coefficients of a polynomial: a vector of doubles.
  const double *take_poly();

  // A matrix handle with rows of element type T. A supplied value is always a
  // vector, never a matrix, so the one-value list answers with an empty matrix.
  template <class T> T **take_matrix() {
    if (list_) return va_arg(ap_, T **);
    take(-1);
    return static_cast<T **>(static_cast<void *>(vec_null));
  }

 private:
  // Uses up the one value; true when it is there and of the wanted sort.
  bool take(int wanted) {
    bool hit = !taken_ && sort_ == wanted;
    taken_ = true;
    return hit;
  }

  bool list_;
  va_list ap_;
  Sort sort_ = integer;
  int i_ = 0;
  double d_ = 0.0;
  const void *h_ = nullptr;
  bool polys_ = false;
  bool taken_ = false;
};

// Walks a format, writing to out and taking arguments from args.
void print_format(FILE *out, const char *fmt, PrintArgs &args);

// Writers of one value with a `%` specification ending in its conversion
// letter (s, d, x, c, f, g or p; x writes no "0x" of its own). Whatever the
// C library cannot take as exactly one conversion of that argument is written
// as the conversion's own text.
void put_int(FILE *out, const std::string &spec, int x);
void put_double(FILE *out, const std::string &spec, double x);
void put_text(FILE *out, const std::string &spec, const char *s);
void put_pointer(FILE *out, const std::string &spec, void *p);

// The complex and polynomial rules with an element specification ending in f.
void put_cplx(FILE *out, const std::string &spec, cplx z);
void put_poly(FILE *out, const std::string &spec, const double *coeffs);

} // namespace vx

#endif // VEXARO_IO_PRINT_HPP
