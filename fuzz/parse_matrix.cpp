// Fuzz target of the matrix readers: the input, as text, is read matrix after
// matrix with it_read_mat, it_read_fmat, it_read_imat, it_read_bmat and
// it_read_cmat, and whole by the constructors mat_new_string and kin, each
// reader in a run of its own. A reader must stop inside the text and move on;
// the constructor must give what the reader gives for the text's first matrix;
// a text that is not a matrix ends with its message and status 1.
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
  const char *message; // the matrix reader's, for a text that is not a matrix
};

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
  const std::string messages[] = {prefix + kind.message,
                                  prefix + "Unable to read a double in string ",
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
    }
    kind.release(m);
  });
  if (bad) fuzz::fail("a matrix reader returned offset %td in a %td-byte text\n", bad - s, end - s);
  ends(o);

  o = fuzz::run([&] {
    T **a = kind.from_string(s);
    T **b = kind.make();
    kind.read(s, &b);
    disagree = differ(a, b, kind.height);
    kind.release(a);
    kind.release(b);
  });
  if (o.returned && disagree) fuzz::fail("a matrix constructor and its reader disagree\n");
  ends(o);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const char *s = text.c_str();
  check<double>(s, {it_read_mat, mat_new_string, mat_new_void, mat_delete, mat_height,
                    "Unable to read a matrix of double in string "});
  check<double>(s, {it_read_fmat, fmat_new_string, mat_new_void, mat_delete, mat_height,
                    "Unable to read a matrix of float in string "});
  check<int>(s, {it_read_imat, imat_new_string, imat_new_void, imat_delete, imat_height,
                 "Unable to read a matrix of double in string "});
  check<byte>(s, {it_read_bmat, bmat_new_string, bmat_new_void, bmat_delete, bmat_height,
                  "Unable to read a matrix of double in string "});
  check<cplx>(s, {it_read_cmat, cmat_new_string, cmat_new_void, cmat_delete, cmat_height,
                  "Unable to read a matrix of double in string "});
  return 0;
}
