// The NPY reader: numpy's array file of versions 1 to 3, a 2-D array of one
// of the real dtypes (f8 f4 i1 u1 i2 u2 i4 u4 i8 u8, either byte order), in C
// or Fortran order. The header is a Python dict literal, read here by a small
// parser that takes only what numpy writes: the keys 'descr' (a dtype
// string), 'fortran_order' (True or False) and 'shape' (a tuple of two
// whole numbers), each once. A structured or object dtype, a pickle, or any
// other key is refused. The data follow the header and must all be there
// before anything is allocated for them.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "readers/image_samples.hpp"

namespace image {

namespace {

struct Header {
  std::string_view descr;
  bool fortran = false;
  long long shape[3] = {};
  int dims = -1;
  bool has_descr = false, has_order = false;
};

// A cursor over the header's text.
struct Text {
  const char *p, *end;
  void skip() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) p++;
  }
  bool eat(char c) {
    skip();
    if (p < end && *p == c) return p++, true;
    return false;
  }
  bool word(const char *w) {
    skip();
    size_t k = std::strlen(w);
    if (size_t(end - p) >= k && std::memcmp(p, w, k) == 0) return p += k, true;
    return false;
  }
  // A string in single or double quotes without escapes.
  bool string(std::string_view *s) {
    skip();
    if (p >= end || (*p != '\'' && *p != '"')) return false;
    char q = *p++;
    const char *b = p;
    while (p < end && *p != q) {
      if (*p == '\\') return false;
      p++;
    }
    if (p >= end) return false;
    *s = std::string_view(b, size_t(p - b));
    p++;
    return true;
  }
  bool number(long long *v) {
    skip();
    if (p >= end || *p < '0' || *p > '9') return false;
    long long x = 0;
    while (p < end && *p >= '0' && *p <= '9') {
      x = x * 10 + (*p++ - '0');
      if (x > LLONG_MAX / 10) return false;
    }
    *v = x;
    return true;
  }
};

// Parses the dict; false with the reason on a header numpy would not write.
bool parse_header(Text t, Header *h, const char **why) {
  *why = "its header is not a dict of 'descr', 'fortran_order' and 'shape'";
  if (!t.eat('{')) return false;
  bool has_shape = false;
  for (;;) {
    if (t.eat('}')) break;
    std::string_view key;
    if (!t.string(&key) || !t.eat(':')) return false;
    if (key == "descr") {
      if (h->has_descr) return false;
      h->has_descr = true;
      t.skip();
      if (t.p < t.end && (*t.p == '[' || *t.p == '(')) {
        *why = "its dtype is structured: only arrays of one real type are read";
        return false;
      }
      if (!t.string(&h->descr)) return false;
    } else if (key == "fortran_order") {
      if (h->has_order) return false;
      h->has_order = true;
      if (t.word("True")) h->fortran = true;
      else if (t.word("False")) h->fortran = false;
      else return false;
    } else if (key == "shape") {
      if (has_shape || !t.eat('(')) return false;
      has_shape = true;
      h->dims = 0;
      while (!t.eat(')')) {
        long long v;
        if (h->dims == 3 || !t.number(&v)) return false;
        h->shape[h->dims++] = v;
        if (!t.eat(',')) {
          if (!t.eat(')')) return false;
          break;
        }
      }
    } else {
      return false;
    }
    if (!t.eat(',')) {
      if (!t.eat('}')) return false;
      break;
    }
  }
  t.skip();
  if (t.p != t.end || !h->has_descr || !h->has_order || !has_shape) return false;
  return true;
}

// The sample kind and byte order of a dtype string; false when not read.
bool dtype_kind(std::string_view d, SampleKind *k, bool *big) {
  if (d.size() != 3) return false;
  char order = d[0], type = d[1], width = d[2];
  struct Entry {
    char type, width;
    SampleKind kind;
  } table[] = {
      {'f', '8', SampleKind::f64}, {'f', '4', SampleKind::f32}, {'i', '1', SampleKind::i8},
      {'u', '1', SampleKind::u8},  {'i', '2', SampleKind::i16}, {'u', '2', SampleKind::u16},
      {'i', '4', SampleKind::i32}, {'u', '4', SampleKind::u32}, {'i', '8', SampleKind::i64},
      {'u', '8', SampleKind::u64},
  };
  for (const Entry &e : table) {
    if (e.type != type || e.width != width) continue;
    bool one_byte = width == '1';
    if (order == '<') *big = false;
    else if (order == '>') *big = true;
    else if (order == '|' && one_byte) *big = false;
    else return false;
    *k = e.kind;
    return true;
  }
  return false;
}

} // namespace

ImageStatus read_npy(const unsigned char *b, size_t n, const ImageOptions &, ImageField *out, char *message,
                     size_t size) {
  if (n < 10) return refuse(message, size, "NPY file: it ends within its first 10 bytes");
  int major = b[6];
  if (major < 1 || major > 3)
    return refuse(message, size, "NPY file: version %d.%d is not read (1 to 3 are)", major, b[7]);
  size_t fixed = major == 1 ? 10 : 12;
  if (n < fixed) return refuse(message, size, "NPY file: it ends within its first %zu bytes", fixed);
  size_t header_len = major == 1 ? size_t(b[8]) | size_t(b[9]) << 8
                                 : size_t(b[8]) | size_t(b[9]) << 8 | size_t(b[10]) << 16 | size_t(b[11]) << 24;
  if (header_len > n - fixed)
    return refuse(message, size, "NPY file: its header of %zu bytes runs past the file's end", header_len);
  Text t{reinterpret_cast<const char *>(b + fixed), reinterpret_cast<const char *>(b + fixed + header_len)};
  Header h;
  const char *why = nullptr;
  if (!parse_header(t, &h, &why)) return refuse(message, size, "NPY file: %s", why);
  SampleKind kind;
  bool big = false;
  if (!dtype_kind(h.descr, &kind, &big))
    return refuse(message, size,
                  "NPY file: dtype '%.*s' is not read; the dtypes read are f8 f4 i1 u1 i2 u2 i4 u4 i8 u8 in "
                  "either byte order",
                  int(h.descr.size() > 40 ? 40 : h.descr.size()), h.descr.data());
  if (h.dims != 2) return refuse(message, size, "NPY file: the array has %d dimensions, not 2", h.dims);
  long long rows = h.shape[0], cols = h.shape[1];
  if (rows < 1 || cols < 1) return refuse(message, size, "NPY file: the array of %lld x %lld is empty", rows, cols);
  if (rows > INT_MAX || cols > INT_MAX || rows * cols > INT_MAX)
    return refuse(message, size, "NPY file: field of %lld x %lld values is too large", rows, cols);
  size_t e = sample_bytes(kind);
  size_t start = fixed + header_len;
  uint64_t need = uint64_t(rows) * uint64_t(cols) * e;
  if (need > n - start)
    return refuse(message, size, "NPY file: %lld x %lld values of %zu bytes need %llu bytes, the file holds %zu", rows,
                  cols, e, (unsigned long long)need, n - start);
  SampleLayout l;
  l.base = b + start;
  l.kind = kind;
  l.big_endian = big;
  if (h.fortran) l.row_step = e, l.col_step = e * size_t(rows);
  else l.row_step = e * size_t(cols), l.col_step = e;
  out->rows = int(rows);
  out->cols = int(cols);
  out->float_samples = is_float(kind);
  out->float32 = kind == SampleKind::f32;
  out->values = new_field_from(l, out->rows, out->cols);
  return ImageStatus::ok;
}

} // namespace image
