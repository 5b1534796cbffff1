// Fuzz target of the matrix readers: the input, as text, is read matrix after
// matrix with it_read_mat, it_read_fmat, it_read_imat, it_read_bmat and
// it_read_cmat, and whole by the constructors mat_new_string and kin, each
// reader in a run of its own. A reader must stop inside the text and move on;
// the constructor must give what the reader gives for the text's first matrix;
// a text that is not a matrix, or whose rows differ in length, ends with its
// message and status 1. Every matrix a reader gives must have rows of its
// width, and goes through whole-matrix operations (set, clone, comparison,
// arithmetic) that the address sanitizer watches. An input that starts with
// the byte 0x01 is not taken as text: each following byte makes one row of 0
// to 7 elements with one of several separators (see generated()), so that
// ragged matrices of long rows are common.
#include <cstring>
#include <string>

#include "harness.hpp"
#include "toolkit/io/parse.h"

namespace {

const std::string prefix = "## IT Error : io:96 ##  ";

template <class T> struct Kind {
  const char *(*read)(const char *, T ***);
  T **(*from_string)(const char *);
  T **(*make)(void);
  void (*release)(T **);
  int (*height)(T **);
  int (*width)(T **);
  void (*operate)(T **); // whole-matrix operations on a matrix read
  const char *message;   // the matrix reader's, for a text that is not a matrix
};

// Operations that walk every row to the matrix's width.
void operate_mat(mat m) {
  mat c = mat_clone(m);
  if (!mat_eq(c, m)) fuzz::fail("a clone differs from its matrix\n");
  mat_add(c, m);
  mat s = mat_new_add(c, m);
  double sum = mat_sum(s);
  (void)sum;
  mat_set(c, 1.5);
  mat_delete(s);
  mat_delete(c);
}
void operate_imat(imat m) {
  imat c = imat_clone(m);
  if (!imat_eq(c, m)) fuzz::fail("a clone differs from its matrix\n");
  imat_add(c, m);
  imat s = imat_new_add(c, m);
  int sum = imat_sum(s);
  (void)sum;
  imat_set(c, 7);
  imat t = imat_new_transpose(c);
  imat_delete(t);
  imat_delete(s);
  imat_delete(c);
}
void operate_bmat(bmat m) {
  bmat c = bmat_clone(m);
  if (!bmat_eq(c, m)) fuzz::fail("a clone differs from its matrix\n");
  bmat_set(c, 3);
  bmat t = bmat_new_transpose(c);
  bmat_delete(t);
  bmat_delete(c);
}
void operate_cmat(cmat m) {
  cmat c = cmat_clone(m);
  cmat_add(c, m);
  cmat s = cmat_new_add(c, m);
  cplx sum = cmat_sum(s);
  (void)sum;
  cmat_set(c, cplx{1, -1});
  cmat_delete(s);
  cmat_delete(c);
}

// Every row up to the height must have the width of row 0.
template <class T> void expect_rectangular(T **m, const Kind<T> &kind) {
  int h = kind.height(m), w = kind.width(m);
  for (int i = 0; i < h; i++)
    if (reinterpret_cast<const vec_header *>(m[i])[-1].length != w)
      fuzz::fail("row %d of a %d-row matrix read from text is not %d wide\n", i, h, w);
  kind.operate(m);
}

bool same(double a, double b) { return a == b || (a != a && b != b); }
bool same(int a, int b) { return a == b; }
bool same(byte a, byte b) { return a == b; }
bool same(cplx a, cplx b) { return same(a.r, b.r) && same(a.i, b.i); }

template <class T> int row_length(const T *row) { return reinterpret_cast<const vec_header *>(row)[-1].length; }

template <class T> bool differ(T **a, T **b, int (*height)(T **)) {
  int h = height(a);
  if (h != height(b)) return true;
  for (int i = 0; i < h; i++) {
    int n = row_length(a[i]);
    if (n != row_length(b[i])) return true;
    for (int k = 0; k < n; k++)
      if (!same(a[i][k], b[i][k])) return true;
  }
  return false;
}

template <class T> void check(const char *s, const Kind<T> &kind) {
  const char *end = s + std::strlen(s);
  const char *bad = nullptr;
  bool disagree = false;
  const std::string messages[] = {prefix + kind.message, prefix + "Unable to read a double in string ",
                                  prefix + "Unable to read a float in string ",
                                  prefix + "Bad integer numbers in string ",
                                  prefix + "Unable to read a complex number in string "};
  auto ends = [&](const fuzz::Outcome &o) {
    if (!o.returned)
      fuzz::expect_fatal(o, fuzz::last_diagnostic(), {messages[0], messages[1], messages[2], messages[3], messages[4]});
  };

  fuzz::Outcome o = fuzz::run([&] {
    T **m = kind.make();
    const char *p = s;
    for (int k = 0; k < 4096 && p < end; k++) {
      const char *q = kind.read(p, &m);
      if (q <= p || q > end) {
        bad = q;
        break;
      }
      p = q;
      expect_rectangular(m, kind);
    }
    kind.release(m);
  });
  if (bad) fuzz::fail("a matrix reader returned offset %td in a %td-byte text\n", bad - s, end - s);
  ends(o);

  o = fuzz::run([&] {
    T **a = kind.from_string(s);
    expect_rectangular(a, kind);
    T **b = kind.make();
    kind.read(s, &b);
    disagree = differ(a, b, kind.height);
    kind.release(a);
    kind.release(b);
  });
  if (o.returned && disagree) fuzz::fail("a matrix constructor and its reader disagree\n");
  ends(o);
}

// The text of a generated input: each byte b after the first makes a row of
// b % 8 elements ("1", "-2", "i"... by position), written after the separator
// that b / 8 % 8 picks: ";", a newline, ";;", ", ", the row in its own
// brackets, "; " or nothing. The matrix is closed with "]", or with "; ]" when
// the last byte is odd.
std::string generated(const uint8_t *data, size_t size) {
  static const char *const elements[] = {"1", "-2", "3.5", "+4", "5e1", "i", "-6", "7"};
  std::string s = "[";
  for (size_t k = 1; k < size; k++) {
    int n = data[k] % 8, style = data[k] / 8 % 8;
    std::string row;
    for (int j = 0; j < n; j++) row += std::string(j ? " " : "") + elements[(k + size_t(j)) % 8];
    if (k > 1) {
      static const char *const separators[] = {";", "\n", ";;", ", ", " ", "; ", "", ";\n"};
      s += separators[style];
    }
    s += style == 4 ? "[" + row + "]" : row;
  }
  s += size > 1 && data[size - 1] % 2 ? "; ]" : "]";
  return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text =
      size > 0 && data[0] == 1 ? generated(data, size) : std::string(reinterpret_cast<const char *>(data), size);
  const char *s = text.c_str();
  check<double>(s, {it_read_mat, mat_new_string, mat_new_void, mat_delete, mat_height, mat_width, operate_mat,
                    "Unable to read a matrix of double in string "});
  check<double>(s, {it_read_fmat, fmat_new_string, mat_new_void, mat_delete, mat_height, mat_width, operate_mat,
                    "Unable to read a matrix of float in string "});
  check<int>(s, {it_read_imat, imat_new_string, imat_new_void, imat_delete, imat_height, imat_width, operate_imat,
                 "Unable to read a matrix of double in string "});
  check<byte>(s, {it_read_bmat, bmat_new_string, bmat_new_void, bmat_delete, bmat_height, bmat_width, operate_bmat,
                  "Unable to read a matrix of double in string "});
  check<cplx>(s, {it_read_cmat, cmat_new_string, cmat_new_void, cmat_delete, cmat_height, cmat_width, operate_cmat,
                  "Unable to read a matrix of double in string "});
  return 0;
}
