// Internal templates of the text readers: the bounded conversion of a run of
// characters, the scalar reader shared by double, float and int, the element
// kinds of the vector readers, and the vector and matrix readers written once
// over those kinds. Never installed.
#ifndef VEXARO_IO_PARSE_HPP
#define VEXARO_IO_PARSE_HPP

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../core.hpp"
#include "io.h"
#include "parse.h"

namespace vx {

// The characters that end a number, and the line ends of the line form.
inline constexpr const char separators[] = " ,\t\n];";
inline constexpr const char line_ends[] = "\n];";
inline constexpr const char real_chars[] = "0123456789.e+-";
inline constexpr const char int_chars[] = "0123456789+-";

// The C library conversions of one terminated token; false when no character
// converts, and then the target is left alone. The int conversion keeps the
// low 32 bits of the 64-bit value, so a number out of range wraps instead of
// being undefined.
inline bool scan(const char *b, double *x) {
  char *e;
  double v = std::strtod(b, &e);
  if (e == b) return false;
  *x = v;
  return true;
}
inline bool scan(const char *b, float *x) {
  char *e;
  float v = std::strtof(b, &e);
  if (e == b) return false;
  *x = v;
  return true;
}
inline bool scan(const char *b, int *x) {
  char *e;
  long long v = std::strtoll(b, &e, 10);
  if (e == b) return false;
  *x = int(unsigned(v));
  return true;
}

// Converts the n characters at p and nothing after them: the characters are
// copied into a terminated buffer first, so that a conversion can neither run
// into the next token nor scan the rest of a long text.
template <class T> bool convert_span(const char *p, size_t n, T *x) {
  if (n == 0) return false;
  char small[64];
  char *buf = n < sizeof small ? small : static_cast<char *>(std::malloc(n + 1));
  if (!buf) vx::out_of_memory(": cannot convert a number of %zu characters\n", n);
  std::memcpy(buf, p, n);
  buf[n] = '\0';
  bool ok = scan(buf, x);
  if (buf != small) std::free(buf);
  return ok;
}

// A number at p: its run of number characters must reach exactly to the first
// separator (or the end of the text) and must convert; otherwise the program
// stops with msg and the text from p. Returns the position of the separator.
template <class T> const char *read_scalar(const char *p, T *x, const char *chars, const char *msg) {
  size_t run = std::strspn(p, chars);
  size_t len = std::strcspn(p, separators);
  if (run != len || !convert_span(p, run, x)) it_error(msg, p);
  return p + len;
}

// ---- element kinds of the vector readers ----

struct VecText {
  using T = double;
  static constexpr const char *start = real_chars;
  static constexpr const char *vec_msg = "Unable to read a vector of double in string %s\n";
  static constexpr const char *mat_msg = "Unable to read a matrix of double in string %s\n";
  static const char *read(const char *p, double *x) { return it_read_double(p, x); }
};

struct FvecText {
  using T = double;
  static constexpr const char *start = real_chars;
  static constexpr const char *vec_msg = "Unable to read a vector of float in string %s\n";
  static constexpr const char *mat_msg = "Unable to read a matrix of float in string %s\n";
  static const char *read(const char *p, double *x) {
    float f;
    const char *q = it_read_float(p, &f);
    *x = f;
    return q;
  }
};

// The int, byte and complex matrix readers name "matrix of double" in their
// message: that is the documented text, kept word for word.
struct IvecText {
  using T = int;
  static constexpr const char *start = int_chars;
  static constexpr const char *vec_msg = "Unable to read a vector of integers in string %s\n";
  static constexpr const char *mat_msg = "Unable to read a matrix of double in string %s\n";
  static const char *read(const char *p, int *x) { return it_read_int(p, x); }
};

// Bytes are read as ints; a value outside 0..255 is reported and keeps its low
// 8 bits.
struct BvecText {
  using T = byte;
  static constexpr const char *start = "+-0123456789";
  static constexpr const char *vec_msg = "Unable to read a vector of bytes in string %s\n";
  static constexpr const char *mat_msg = "Unable to read a matrix of double in string %s\n";
  static const char *read(const char *p, byte *x) {
    int v;
    const char *q = it_read_int(p, &v);
    byte b = byte(unsigned(v) & 0xffu);
    if (v < 0 || v > 255) it_warning("Invalid byte value : %d. Casting to %d...\n", v, int(b));
    *x = b;
    return q;
  }
};

struct CvecText {
  using T = cplx;
  static constexpr const char *start = "0123456789.e+-i";
  static constexpr const char *vec_msg = "Unable to read a vector of complexes in string %s\n";
  static constexpr const char *mat_msg = "Unable to read a matrix of double in string %s\n";
  static const char *read(const char *p, cplx *x) { return it_read_cplx(p, x); }
};

// ---- searches that remember their answer ----

// A set of characters as a table, so that a search tests each character once.
struct CharSet {
  bool has[256] = {};
  constexpr explicit CharSet(const char *s) {
    for (; *s; s++) has[byte(*s)] = true;
  }
  bool operator()(char c) const { return has[byte(c)]; }
};

inline constexpr CharSet open_set("["), close_set("]"), line_end_set(line_ends);

// The first character of one set at or after a position, before lim. The
// last answer is kept with the position its search began at: no character of
// the set stands between them, so a later question from a position in that
// stretch has the same answer without a new scan. A matrix is read row after
// row from ever later positions, and each row asks for its next bracket, line
// end and element start; with the answers kept, every character of the text
// is scanned at most once per set, and the reading is linear in the text
// however far the next bracket lies.
class Finder {
 public:
  Finder(const CharSet &set, const char *lim) : set_(set), lim_(lim) {}
  // The first character of the set in [p, lim), or null.
  const char *next(const char *p) {
    if (p >= lim_) return nullptr;
    if (!from_ || p < from_ || p > found_) {
      from_ = p;
      found_ = p;
      while (found_ < lim_ && !set_(*found_)) found_++;
    }
    return found_ < lim_ ? found_ : nullptr;
  }

 private:
  const CharSet &set_;
  const char *lim_;
  const char *from_ = nullptr, *found_ = nullptr;
};

// The searches of one text being read as vectors of kind K. lim is the end of
// the text, or, for the rows of a matrix, the position just past the matrix's
// closing bracket, so that brackets after the matrix cannot be taken for a
// row's own.
template <class K> struct VecScan {
  static inline constexpr CharSet start_set{K::start};
  explicit VecScan(const char *lim_)
      : lim(lim_), open(open_set, lim_), close(close_set, lim_), line_end(line_end_set, lim_), start(start_set, lim_) {}
  const char *lim;
  Finder open, close, line_end, start;
};

inline const char *text_end(const char *s) { return s + std::strlen(s); }

// A vector from the text at s, with the searches of sc. Returns the position
// after the vector, or null, leaving *v alone, when a newline or a semicolon
// stands inside the first bracket pair (the text is a matrix).
template <class K> const char *read_vec(const char *s, VecScan<K> &sc, typename K::T **v) {
  using T = typename K::T;
  const char *open = sc.open.next(s), *close = sc.close.next(s);
  const char *line_end = sc.line_end.next(s);
  if (open && close && line_end && line_end > open && line_end < close) return nullptr;

  const char *pos, *stop, *after;
  if (open && !close) {
    // An opening bracket that is never closed holds no elements.
    *v = void_(*v);
    return sc.lim;
  }
  if (open) {
    pos = sc.start.next(open + 1);
    stop = close;
    after = close + 1;
  } else {
    pos = sc.start.next(s);
    stop = line_end ? line_end : sc.lim;
    after = line_end ? line_end + 1 : sc.lim;
  }

  T *r = void_(*v);
  while (pos && pos < stop) {
    T x;
    const char *q = K::read(pos, &x);
    r = ins(r, length(r), x);
    *v = r;
    pos = sc.start.next(q);
  }
  *v = r;
  return after;
}

template <class K> const char *read_vec(const char *s, typename K::T **v) {
  VecScan<K> sc(text_end(s));
  return read_vec<K>(s, sc, v);
}

// The text of a vector of kind K into a new vector; a text that holds a matrix
// ends the program with the kind's message and the whole text.
template <class K> typename K::T *new_string(const char *s) {
  auto *v = new_alloc<typename K::T>(0, 10);
  if (!read_vec<K>(s, &v)) {
    release(v);
    it_error(K::vec_msg, s);
  }
  return v;
}

// The closing bracket of the matrix that opens at the first "[" of s (stored
// in *open), found by counting the bracket depth; without an opening bracket,
// or when the brackets never balance, the program stops with msg and the
// whole text.
inline const char *matrix_close(const char *s, const char **open, const char *msg) {
  *open = std::strchr(s, '[');
  if (*open) {
    long long depth = 0;
    for (const char *q = *open; *q; q++) {
      if (*q == '[') depth++;
      else if (*q == ']' && --depth == 0) return q;
    }
  }
  it_error(msg, s);
  return nullptr;
}

// The rows between the opening bracket at open and the closing one at close,
// each read as a vector of kind K; a row that holds a matrix of its own is
// released and ends the reading. Rows must all have one length: the matrix's
// width is row 0's, and every operation on a matrix relies on it. An empty
// row, wherever it stands ("[1 2;;3 4]", a blank line, a newline after a
// ";", "[]" among bracketed rows), is no row, as people writing matrices by
// hand mean it; a matrix whose rows are all empty keeps no row. Empty rows
// are passed over rather than stored, so that a text of separators alone
// costs no memory. Returns the position past close, or null when two
// non-empty rows differ in length (the rows read so far are in *m).
template <class K> const char *read_rows(const char *open, const char *close, typename K::T ***m) {
  using T = typename K::T;
  T **r = set_height(*m, 0);
  *m = r;
  VecScan<K> sc(close + 1);
  const char *pos = open + 1;
  while (pos && pos < close) {
    T *row = new_alloc<T>(0, 10);
    const char *q = read_vec<K>(pos, sc, &row);
    if (!q || length(row) == 0) {
      release(row);
      if (!q) break;
      pos = q;
      continue;
    }
    if (height(r) > 0 && length(row) != width(r)) {
      release(row);
      return nullptr;
    }
    r = ins_row(r, height(r), row);
    *m = r;
    pos = q;
  }
  return close + 1;
}

// A matrix of kind K from the text s; rows of unequal length stop the program
// with the kind's message and the whole text, as a text that is no matrix
// does.
template <class K> const char *read_mat(const char *s, typename K::T ***m) {
  const char *open;
  const char *close = matrix_close(s, &open, K::mat_msg);
  const char *after = read_rows<K>(open, close, m);
  if (!after) it_error(K::mat_msg, s);
  return after;
}

// The text of a matrix of kind K into a new matrix (height 0, room for 10 rows
// of 10 elements before it grows).
template <class K> typename K::T **new_mat_string(const char *s) {
  const char *open;
  const char *close = matrix_close(s, &open, K::mat_msg);
  auto **m = new_mat_alloc<typename K::T>(0, 0, 10, 10);
  if (!read_rows<K>(open, close, &m)) {
    __Mat_delete(m);
    it_error(K::mat_msg, s);
  }
  return m;
}

} // namespace vx

#endif // VEXARO_IO_PARSE_HPP
