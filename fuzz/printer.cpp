// Fuzz target of the formatted printer's walk over a format: the input holds
// the vector and matrix default formats, a format and argument bytes, separated
// by NUL bytes. The format is cut after each conversion it holds, found by the
// printer's own rule, and each piece is printed with it_fprintf and one
// argument of the type its conversion takes, made from the argument bytes: an
// int, a double, a text, a pointer, a complex number, a vector or a matrix of
// a kind the printer can tell by its element size (sometimes not the one the
// letter names, for the kind warnings). A format that ends inside a
// conversion ends with the printer's message and status 1.
//
// Inputs with a run of more than four digits are passed over: a width or
// precision of that size asks for nothing but a great many blanks.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "harness.hpp"
#include "toolkit/io/io.h"

namespace {

// The argument bytes, read in order; zeros once they run out.
struct Bytes {
  const uint8_t *p;
  size_t n;
  void take(void *out, size_t k) {
    std::memset(out, 0, k);
    size_t m = k < n ? k : n;
    std::memcpy(out, p, m);
    p += m;
    n -= m;
  }
  uint8_t byte() {
    uint8_t b;
    take(&b, 1);
    return b;
  }
  int integer() {
    int x;
    take(&x, sizeof x);
    return x;
  }
  double real() {
    double x;
    take(&x, sizeof x);
    return x;
  }
};

vec make_vec(Bytes &in, int n) {
  vec v = vec_new(n);
  for (int i = 0; i < n; i++) v[i] = in.real();
  return v;
}
ivec make_ivec(Bytes &in, int n) {
  ivec v = ivec_new(n);
  for (int i = 0; i < n; i++) v[i] = in.integer();
  return v;
}
bvec make_bvec(Bytes &in, int n) {
  bvec v = bvec_new(n);
  for (int i = 0; i < n; i++) v[i] = in.byte();
  return v;
}
cvec make_cvec(Bytes &in, int n) {
  cvec v = cvec_new(n);
  for (int i = 0; i < n; i++) v[i] = cplx{in.real(), in.real()};
  return v;
}
vec *make_polys(Bytes &in, int n) {
  vec *v = static_cast<vec *>(__Vec_new(sizeof(vec), n));
  for (int i = 0; i < n; i++) v[i] = make_vec(in, in.byte() % 4);
  return v;
}

// The vector kinds, by element size; `polys` is a vector of polynomials.
enum VecKind { reals, ints, bytes, complexes, polys };

void *make_vector(Bytes &in, VecKind kind, int n) {
  switch (kind) {
  case reals: return make_vec(in, n);
  case ints: return make_ivec(in, n);
  case bytes: return make_bvec(in, n);
  case complexes: return make_cvec(in, n);
  case polys: return make_polys(in, n);
  }
  return nullptr;
}

void release_vector(void *v, VecKind kind) {
  if (kind == polys) {
    vec *p = static_cast<vec *>(v);
    for (int i = 0; i < vec_length(reinterpret_cast<vec>(p)); i++) vec_delete(p[i]);
  }
  vec_delete(static_cast<vec>(v));
}

// A matrix is an outer vector of rows of one kind.
void *make_matrix(Bytes &in, VecKind kind, int h, int w) {
  void **m = static_cast<void **>(__Vec_new(sizeof(void *), h));
  for (int i = 0; i < h; i++) m[i] = make_vector(in, kind, w);
  return m;
}

void release_matrix(void *m, VecKind kind) {
  void **rows = static_cast<void **>(m);
  for (int i = 0; i < vec_length(static_cast<vec>(m)); i++) release_vector(rows[i], kind);
  vec_delete(static_cast<vec>(m));
}

// The kind a letter names, or now and then another one the printer must
// refuse with its warning. A vector of doubles and a vector of polynomials
// have the same element size, so neither is ever passed for the other.
VecKind kind_for(char letter, Bytes &in) {
  uint8_t sel = in.byte();
  VecKind own = letter == 'P'                                     ? polys
                : letter == 'b'                                   ? bytes
                : letter == 'z'                                   ? complexes
                : letter == 'd' || letter == 'i' || letter == 'x' ? ints
                                                                  : reals;
  if (sel < 192) return own;
  VecKind other = VecKind(sel % 4);
  if (own == polys && other == reals) return polys;
  return other;
}

bool has_long_digit_run(std::string_view s) {
  int run = 0;
  for (char c : s) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run > 4) return true;
  }
  return false;
}

const char *letters_of(char marker) { return marker == '%' ? "sdxcfgpzP" : marker == '$' ? "idxbfgvzP" : "idxbfgmzP"; }

// One piece of the format (ending in its conversion, if any) with its argument.
void print_piece(FILE *out, const char *piece, char marker, char letter, Bytes &in) {
  if (marker == 0) return it_fprintf(out, piece);
  if (marker == '%') {
    switch (letter) {
    case 's': {
      char text[16];
      int n = in.byte() % sizeof text;
      for (int i = 0; i < n; i++) text[i] = char(in.byte() | 1);
      text[n] = '\0';
      return it_fprintf(out, piece, text);
    }
    case 'd':
    case 'x':
    case 'c': return it_fprintf(out, piece, in.integer());
    case 'f':
    case 'g': return it_fprintf(out, piece, in.real());
    case 'p': {
      void *p;
      in.take(&p, sizeof p);
      return it_fprintf(out, piece, p);
    }
    case 'z': return it_fprintf(out, piece, cplx{in.real(), in.real()});
    case 'P': {
      vec v = make_vec(in, in.byte() % 6);
      it_fprintf(out, piece, v);
      return vec_delete(v);
    }
    }
    return;
  }
  VecKind kind = kind_for(letter, in);
  if (marker == '$') {
    void *v = make_vector(in, kind, in.byte() % 9);
    it_fprintf(out, piece, v);
    return release_vector(v, kind);
  }
  int h = in.byte() % 4, w = in.byte() % 5;
  void *m = make_matrix(in, kind, h, w);
  it_fprintf(out, piece, m);
  release_matrix(m, kind);
}

// Prints the format piece by piece; `piece` has room for the whole format.
void print_format(FILE *out, const char *fmt, char *piece, Bytes &in) {
  const char *p = fmt, *start = fmt;
  while (*p) {
    char marker = *p;
    if (!std::strchr("%$#", marker)) {
      p++;
    } else if (p[1] == marker) {
      p += 2;
    } else {
      size_t body = std::strcspn(p + 1, letters_of(marker));
      if (p[1 + body] == '\0') break; // no conversion letter: the printer stops the program
      const char *end = p + body + 2;
      std::memcpy(piece, start, size_t(end - start));
      piece[end - start] = '\0';
      print_piece(out, piece, marker, end[-1], in);
      start = p = end;
    }
  }
  if (*start) print_piece(out, start, 0, 0, in);
}

FILE *sink() {
  static char buffer[1 << 16];
  static FILE *f = [] {
    FILE *s = std::fopen("/dev/null", "w");
    if (!s || std::setvbuf(s, buffer, _IOFBF, sizeof buffer) != 0) fuzz::fail("cannot open /dev/null\n");
    return s;
  }();
  return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view all(reinterpret_cast<const char *>(data), size);
  std::string parts[3];
  size_t at = 0;
  for (std::string &part : parts) {
    size_t nul = std::min(all.find('\0', at), all.size());
    part.assign(all.substr(at, nul - at));
    at = std::min(nul + 1, all.size());
  }
  const std::string &vec_fmt = parts[0], &mat_fmt = parts[1], &fmt = parts[2];
  for (const std::string &part : parts)
    if (has_long_digit_run(part)) return 0;

  // The defaults are process-wide: every input sets both, outside the run.
  it_set_vec_default_fmt(vec_fmt.empty() ? "%.3lf" : vec_fmt.c_str());
  it_set_mat_default_fmt(mat_fmt.empty() ? "$9.3lf" : mat_fmt.c_str());

  Bytes in{data + at, size - at};
  std::string piece(fmt.size() + 1, '\0');
  FILE *out = sink();
  fuzz::Outcome o = fuzz::run([&] { print_format(out, fmt.c_str(), piece.data(), in); });
  if (!o.returned) fuzz::expect_fatal(o, fuzz::last_diagnostic(), {"## it_vfprintf : unrecognized type ## "});
  return 0;
}
