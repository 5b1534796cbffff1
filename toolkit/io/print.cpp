// The formatted printer: one walk over the format that writes plain text,
// hands scalar conversions to the C library, prints vectors element by element
// and matrices row by row through element and row formats; and the four
// it_*printf entry points that gather their arguments for it.
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "../core.hpp"
#include "print.hpp"

namespace vx {
namespace {

const char scalar_letters[] = "sdxcfgpzP";
const char vector_letters[] = "idxbfgvzP";
const char matrix_letters[] = "idxbfgmzP";

[[noreturn]] void unrecognized_type() {
  std::fputs("## it_vfprintf : unrecognized type ## ", stderr);
  std::exit(1);
}

void scalar_conversion(FILE *out, std::string spec, PrintArgs &args) {
  switch (spec.back()) {
  case 's': put_text(out, spec, args.take_text()); break;
  case 'd':
  case 'c': put_int(out, spec, args.take_int()); break;
  case 'x':
    std::fputs("0x", out);
    put_int(out, spec, args.take_int());
    break;
  case 'f':
  case 'g': put_double(out, spec, args.take_double()); break;
  case 'p': put_pointer(out, spec, args.take_pointer()); break;
  case 'z': {
    cplx z = args.take_cplx();
    spec.back() = 'f';
    put_cplx(out, spec, z);
    break;
  }
  case 'P': {
    const double *coeffs = args.take_poly();
    spec.back() = 'f';
    put_poly(out, spec, coeffs);
    break;
  }
  }
}

// Formats one value the printer supplies through an element or row format, as
// a formatting call of its own.
void print_one(FILE *out, const std::string &fmt, PrintArgs &&one) { print_format(out, fmt.c_str(), one); }

// "[", each element through `put`, one blank between elements, "]".
template <class T, class Put> void print_elements(FILE *out, const T *v, Put put) {
  int n = length(v);
  std::fputc('[', out);
  for (int k = 0; k < n; k++) {
    if (k != 0) std::fputc(' ', out);
    put(v[k]);
  }
  std::fputc(']', out);
}

// A vector's kind is known only by the element size in its header (and, for
// a vector the printer supplies, by what it supplied); on a mismatch the
// warning is given and the caller's formatting call ends.
bool kind_fits(const PrintArgs &args, const void *v, size_t size, bool polys, const char *message) {
  if (args.is_kind(v, size, polys)) return true;
  it_warning("%s", message);
  return false;
}

const char integer_expected[] = "Incompatible formatting type in it_fprintf. Integer base type was expected\n";
const char byte_expected[] = "Incompatible formatting type in it_fprintf. Byte base type was expected\n";
const char double_expected[] = "Incompatible formatting type in it_fprintf. Double base type was expected\n";
const char complex_expected[] = "Incompatible formatting type in it_fprintf. Complex base type was expected\n";
const char polynomial_expected[] = "Incompatible formatting type in it_fprintf. Polynomial base type was expected\n";

// Returns false when the vector was of the wrong kind.
bool vector_conversion(FILE *out, std::string spec, PrintArgs &args) {
  spec[0] = '%';
  char letter = spec.back();
  switch (letter) {
  case 'd':
  case 'i':
  case 'x': {
    const int *v = args.take_vector(ivec_null);
    if (!kind_fits(args, v, sizeof(int), false, integer_expected)) return false;
    if (letter == 'i') spec.back() = 'd';
    print_elements(out, v, [&](int x) { print_one(out, spec, PrintArgs::of_int(x)); });
    return true;
  }
  case 'b': {
    const byte *v = args.take_vector(bvec_null);
    if (!kind_fits(args, v, sizeof(byte), false, byte_expected)) return false;
    spec.back() = 'd';
    print_elements(out, v, [&](byte x) { print_one(out, spec, PrintArgs::of_int(int(x))); });
    return true;
  }
  case 'f':
  case 'g':
  case 'v': {
    const double *v = args.take_vector(vec_null);
    if (!kind_fits(args, v, sizeof(double), false, double_expected)) return false;
    if (letter == 'v') spec = it_printf_vec_default_fmt;
    print_elements(out, v, [&](double x) { print_one(out, spec, PrintArgs::of_double(x)); });
    return true;
  }
  case 'z': {
    const cplx *v = args.take_vector(cvec_null);
    if (!kind_fits(args, v, sizeof(cplx), false, complex_expected)) return false;
    spec.back() = 'f';
    print_elements(out, v, [&](cplx z) { put_cplx(out, spec, z); });
    return true;
  }
  case 'P': {
    vec *v = args.take_vector(static_cast<vec *>(static_cast<void *>(vec_null)));
    if (!kind_fits(args, v, sizeof(vec), true, polynomial_expected)) return false;
    print_elements(out, v, [&](vec p) { print_one(out, spec, PrintArgs::of_vector(p)); });
    return true;
  }
  }
  return true;
}

// "[", each row through the row format, "\n " between rows, "]". A row of the
// wrong kind gives its warning and no output; the next row follows.
template <class T> void print_rows(FILE *out, const std::string &row_fmt, T *const *m) {
  int h = length(m);
  std::fputc('[', out);
  for (int i = 0; i < h; i++) {
    if (i != 0) std::fputs("\n ", out);
    if constexpr (std::is_same_v<T, vec>) print_one(out, row_fmt, PrintArgs::of_polys(m[i]));
    else print_one(out, row_fmt, PrintArgs::of_vector(m[i]));
  }
  std::fputc(']', out);
}

void matrix_conversion(FILE *out, std::string spec, PrintArgs &args) {
  spec[0] = '$';
  switch (spec.back()) {
  case 'i': spec.back() = 'd'; [[fallthrough]];
  case 'd':
  case 'x': print_rows(out, spec, args.take_matrix<int>()); break;
  case 'b': print_rows(out, spec, args.take_matrix<byte>()); break;
  case 'm': spec = it_printf_mat_default_fmt; [[fallthrough]];
  case 'f':
  case 'g': print_rows(out, spec, args.take_matrix<double>()); break;
  case 'z': print_rows(out, spec, args.take_matrix<cplx>()); break;
  case 'P': print_rows(out, spec, args.take_matrix<vec>()); break;
  }
}

} // namespace

bool PrintArgs::is_kind(const void *v, size_t size, bool polys) const {
  if (elem_size(v) != size) return false;
  return list_ || v != h_ || polys_ == polys;
}

const double *PrintArgs::take_poly() {
  if (list_) return va_arg(ap_, const double *);
  if (take(handle) && !polys_ && elem_size(h_) == sizeof(double)) return static_cast<const double *>(h_);
  return vec_null;
}

void print_format(FILE *out, const char *fmt, PrintArgs &args) {
  const char *p = fmt;
  while (*p != '\0') {
    size_t run = std::strcspn(p, "%$#");
    if (run != 0) {
      std::fwrite(p, 1, run, out);
      p += run;
      continue;
    }
    char marker = *p;
    if (p[1] == marker) {
      std::fputc(marker, out);
      p += 2;
      continue;
    }
    const char *letters = marker == '%' ? scalar_letters : marker == '$' ? vector_letters : matrix_letters;
    size_t body = std::strcspn(p + 1, letters);
    if (p[1 + body] == '\0') unrecognized_type();
    std::string spec(p, body + 2);
    p += body + 2;
    if (marker == '%') scalar_conversion(out, spec, args);
    else if (marker == '#') matrix_conversion(out, spec, args);
    else if (!vector_conversion(out, spec, args)) return;
  }
}

} // namespace vx

extern "C" {

void it_vfprintf(FILE *stream, const char *fmt, va_list ap) {
  try {
    vx::PrintArgs args(ap);
    vx::print_format(stream, fmt, args);
  } catch (const std::bad_alloc &) {
    vx::out_of_memory(" in it_vfprintf\n");
  }
}

void it_fprintf(FILE *stream, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  it_vfprintf(stream, fmt, ap);
  va_end(ap);
}

void it_vprintf(const char *fmt, va_list ap) { it_vfprintf(stdout, fmt, ap); }

void it_printf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  it_vfprintf(stdout, fmt, ap);
  va_end(ap);
}

} // extern "C"
