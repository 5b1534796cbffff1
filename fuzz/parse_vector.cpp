// Fuzz target of the vector readers: the input, as text, is read vector after
// vector with it_read_vec, it_read_fvec, it_read_ivec, it_read_bvec and
// it_read_cvec, and whole by the constructors vec_new_string and kin, each
// reader in a run of its own. A reader must stop inside the text and move on
// (or refuse a matrix, leaving its vector alone); the constructor must give
// what the reader gives for the text's first vector; a text that cannot be read
// ends with its message and status 1.
#include <cstring>
#include <string>

#include "harness.hpp"
#include "toolkit/io/parse.h"

namespace {

const std::string prefix = "## IT Error : io:96 ##  ";
const std::string scalar_messages[] = {
    prefix + "Unable to read a double in string ", prefix + "Unable to read a float in string ",
    prefix + "Bad integer numbers in string ", prefix + "Unable to read a complex number in string "};

template <class T> struct Kind {
  const char *(*read)(const char *, T **);
  T *(*from_string)(const char *);
  T *(*make)(int);
  void (*release)(T *);
  int (*length)(T *);
  const char *message; // the constructor's, for a text that holds a matrix
};

bool same(double a, double b) { return a == b || (a != a && b != b); }
bool same(int a, int b) { return a == b; }
bool same(byte a, byte b) { return a == b; }
bool same(cplx a, cplx b) { return same(a.r, b.r) && same(a.i, b.i); }

template <class T> void check(const char *s, const Kind<T> &kind) {
  const char *end = s + std::strlen(s);
  const char *bad = nullptr;
  bool untouched = true, differ = false;
  auto ends = [&](const fuzz::Outcome &o, std::initializer_list<std::string_view> extra) {
    if (o.returned) return;
    for (std::string_view m : extra)
      if (fuzz::last_diagnostic().substr(0, m.size()) == m) return fuzz::expect_fatal(o, fuzz::last_diagnostic(), {m});
    fuzz::expect_fatal(o, fuzz::last_diagnostic(),
                       {scalar_messages[0], scalar_messages[1], scalar_messages[2], scalar_messages[3]});
  };

  // Vector after vector; a refused matrix must leave the vector as it was.
  fuzz::Outcome o = fuzz::run([&] {
    T *v = kind.make(1);
    const char *p = s;
    for (int k = 0; k < 4096 && p < end; k++) {
      T *before = v;
      int n = kind.length(v);
      const char *q = kind.read(p, &v);
      if (!q) {
        untouched = v == before && kind.length(v) == n;
        break;
      }
      if (q <= p || q > end) {
        bad = q;
        break;
      }
      p = q;
    }
    kind.release(v);
  });
  if (bad) fuzz::fail("a vector reader returned offset %td in a %td-byte text\n", bad - s, end - s);
  if (!untouched) fuzz::fail("a vector reader that refused a matrix changed its vector\n");
  ends(o, {});

  // The constructor against the reader on the same text.
  o = fuzz::run([&] {
    T *a = kind.from_string(s);
    T *b = kind.make(0);
    const char *q = kind.read(s, &b);
    int n = kind.length(a);
    differ = !q || n != kind.length(b);
    for (int i = 0; !differ && i < n; i++) differ = !same(a[i], b[i]);
    kind.release(a);
    kind.release(b);
  });
  if (o.returned && differ) fuzz::fail("a vector constructor and its reader disagree\n");
  std::string refused = prefix + kind.message;
  ends(o, {refused});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const char *s = text.c_str();
  check<double>(s, {it_read_vec, vec_new_string, vec_new, vec_delete, vec_length,
                    "Unable to read a vector of double in string "});
  check<double>(s, {it_read_fvec, fvec_new_string, vec_new, vec_delete, vec_length,
                    "Unable to read a vector of float in string "});
  check<int>(s, {it_read_ivec, ivec_new_string, ivec_new, ivec_delete, ivec_length,
                 "Unable to read a vector of integers in string "});
  check<byte>(s, {it_read_bvec, bvec_new_string, bvec_new, bvec_delete, bvec_length,
                  "Unable to read a vector of bytes in string "});
  check<cplx>(s, {it_read_cvec, cvec_new_string, cvec_new, cvec_delete, cvec_length,
                  "Unable to read a vector of complexes in string "});
  return 0;
}
