// Fuzz target of the number readers: the input, as text, is read number after
// number with it_read_double, it_read_float, it_read_int and it_read_cplx, each
// reader on its own from the start, stepping over the separator that ends each
// number. A reader must stop inside the text; a text it cannot read ends with
// its message and status 1.
#include <cstring>
#include <string>

#include "harness.hpp"
#include "toolkit/io/parse.h"

namespace {

const char prefix[] = "## IT Error : io:96 ##  ";

// Reads numbers from s to its end with `read`, at most 4096 of them.
template <class T> void read_all(const char *s, const char *(*read)(const char *, T *), const char *message) {
  const char *end = s + std::strlen(s);
  const char *bad = nullptr, *at = nullptr;
  fuzz::Outcome o = fuzz::run([&] {
    const char *p = s;
    for (int k = 0; k < 4096 && p < end; k++) {
      T x;
      const char *q = read(p, &x);
      if (q < p || q > end) {
        bad = q;
        at = p;
        return;
      }
      if (q == end) return;
      p = q + 1;
    }
  });
  if (bad)
    fuzz::fail("a number reader returned offset %td for a number at offset %td of a %td-byte text\n", bad - s, at - s,
               end - s);
  if (!o.returned) fuzz::expect_fatal(o, fuzz::last_diagnostic(), {std::string(prefix) + message});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const char *s = text.c_str();
  read_all<double>(s, it_read_double, "Unable to read a double in string ");
  read_all<float>(s, it_read_float, "Unable to read a float in string ");
  read_all<int>(s, it_read_int, "Bad integer numbers in string ");
  read_all<cplx>(s, it_read_cplx, "Unable to read a complex number in string ");
  return 0;
}
