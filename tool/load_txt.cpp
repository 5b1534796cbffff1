// The field loader: rows x cols numbers read in row order from a text file,
// separated by any white space, each number taken exactly as fscanf's "%lf"
// takes it. The file is read in blocks; short plain decimals are converted
// directly, other plain decimals go through std::from_chars, and every other
// form through a scanner that follows the C library's "%lf" rules and hands
// the text it took to strtod.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tool.h"

namespace {

constexpr size_t kBlock = size_t(1) << 16;
// A plain number is parsed in place when at least this many bytes follow its
// start (or the file ends first); otherwise the block is topped up first.
constexpr size_t kLookahead = 128;

// White space as the C locale's isspace has it.
bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(int c) { return unsigned(c - '0') < 10u; }
int to_lower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
bool is_xdigit(int c) { return is_digit(c) || unsigned(to_lower(c) - 'a') < 6u; }

// The file's bytes, a block at a time: buf[pos, end) is read but not consumed.
struct TextStream {
  FILE *f = nullptr;
  char *buf = nullptr;
  size_t cap = 0, pos = 0, end = 0;
  bool eof = false;
  bool failed = false; // no memory for a token longer than the buffer
};

// Moves the unconsumed bytes to the front and reads more behind them, growing
// the buffer when one token fills it. False when no byte was added.
bool refill(TextStream &s) {
  if (s.eof || s.failed) return false;
  if (s.pos > 0) {
    std::memmove(s.buf, s.buf + s.pos, s.end - s.pos);
    s.end -= s.pos;
    s.pos = 0;
  }
  if (s.end == s.cap) {
    char *grown = static_cast<char *>(std::realloc(s.buf, 2 * s.cap));
    if (!grown) {
      s.failed = true;
      return false;
    }
    s.buf = grown;
    s.cap *= 2;
  }
  size_t want = s.cap - s.end;
  size_t got = std::fread(s.buf + s.end, 1, want, s.f);
  s.end += got;
  if (got < want) s.eof = true; // end of file or a read error: nothing more comes
  return got > 0;
}

// The byte at offset k from the read position, or -1 past the end of input.
int peek(TextStream &s, size_t k) {
  while (s.pos + k >= s.end)
    if (!refill(s)) return -1;
  return static_cast<unsigned char>(s.buf[s.pos + k]);
}

// The C library's "%lf" on the text at the read position (white space already
// skipped): an optional sign, then "nan", "inf" or "infinity" in any case, or
// a decimal or "0x" hexadecimal number taken as far as it can still grow into
// one (so a trailing "e", "e+" or "p" is consumed), then strtod of the text
// taken. "nan(...)" is read as "nan" and leaves the parenthesis unread, as the
// C library does. False when the text taken is no number.
bool scan_value(TextStream &s, double *out) {
  std::string t;
  size_t k = 0;
  int c = peek(s, k);
  bool sign = false;
  if (c == '+' || c == '-') {
    t += char(c);
    sign = true;
    c = peek(s, ++k);
    if (c < 0) return false;
  }
  // Consumes the letters of word, in any case.
  auto word = [&](const char *w) {
    for (; *w; w++, k++) {
      int d = peek(s, k);
      if (to_lower(d) != *w) return false;
      t += char(d);
    }
    return true;
  };
  if (to_lower(c) == 'n') {
    if (!word("nan")) return false;
  } else if (to_lower(c) == 'i') {
    if (!word("inf")) return false;
    if (to_lower(peek(s, k)) == 'i' && !word("inity")) return false;
  } else {
    bool hex = false, got_digit = false, got_dot = false, got_exp = false;
    char exp_char = 'e';
    if (c == '0') {
      t += '0';
      c = peek(s, ++k);
      if (to_lower(c) == 'x') {
        t += char(c);
        hex = true;
        exp_char = 'p';
        c = peek(s, ++k);
      } else {
        got_digit = true;
      }
    }
    for (; c >= 0; c = peek(s, ++k)) {
      if (is_digit(c) || (hex && !got_exp && is_xdigit(c))) {
        t += char(c);
        got_digit = true;
      } else if (got_exp && t.back() == exp_char && (c == '+' || c == '-')) {
        t += char(c);
      } else if (got_digit && !got_exp && to_lower(c) == exp_char) {
        t += exp_char;
        got_exp = got_dot = true;
      } else if (!got_dot && c == '.') {
        t += '.';
        got_dot = true;
      } else {
        break;
      }
    }
    // Nothing but a sign, or a bare "0x", is no number.
    if (t.size() == size_t(sign) || (hex && t.size() == 2 + size_t(sign))) return false;
  }
  char *stop = nullptr;
  double v = std::strtod(t.c_str(), &stop);
  if (stop == t.c_str()) return false;
  *out = v;
  s.pos += k;
  return true;
}

// After a plain decimal that from_chars took, these bytes could still extend
// the C library's reading of it (an exponent without digits, or "0x").
bool may_extend(char c) { return c == 'e' || c == 'E' || c == 'x' || c == 'X'; }

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// v negated when neg, by flipping its sign bit: no branch on the sign, which
// in noise is a coin toss.
inline double with_sign(double v, bool neg) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits ^= uint64_t(neg) << 63;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The commonest shape, [-]digits[.digits] with at most 19 digits and white
// space after it, converted directly: the digits form an integer w and the
// value is w / 10^f for f fraction digits. When w <= 2^53 and f <= 22 both w
// and 10^f are doubles exactly, so the one correctly rounded division gives
// the correctly rounded value of the decimal, which is what strtod and
// from_chars give too. Any other shape returns false and is read by the
// general routes.
inline bool short_decimal(const char *p, const char *e, double *out, const char **stop) {
  const char *q = p;
  bool neg = *q == '-';
  q += neg;
  uint64_t w = 0;
  const char *d0 = q;
  while (q < e && is_digit(*q)) w = w * 10 + uint64_t(*q++ - '0');
  ptrdiff_t digits = q - d0, frac = 0;
  if (q < e && *q == '.') {
    const char *f0 = ++q;
    while (q < e && is_digit(*q)) w = w * 10 + uint64_t(*q++ - '0');
    frac = q - f0;
  }
  digits += frac;
  if (digits == 0 || digits > 19 || q == e || !is_space(static_cast<unsigned char>(*q))) return false;
  if (w > (uint64_t(1) << 53)) return false;
  *out = with_sign(double(w) / kPow10[frac], neg);
  *stop = q;
  return true;
}

// One value as fscanf's "%lf" reads it, with the white space before it. False
// at the end of input or when the text there is no number.
inline bool read_value(TextStream &s, double *out) {
  const char *p = s.buf + s.pos, *e = s.buf + s.end;
  for (;;) {
    while (p < e && is_space(static_cast<unsigned char>(*p))) p++;
    if (p < e) break;
    s.pos = s.end;
    if (!refill(s)) return false;
    p = s.buf + s.pos;
    e = s.buf + s.end;
  }
  if (size_t(e - p) < kLookahead && !s.eof) {
    s.pos = size_t(p - s.buf);
    refill(s);
    p = s.buf + s.pos;
    e = s.buf + s.end;
  }
  unsigned char c = *p;
  bool plain = is_digit(c) || c == '.' || (c == '-' && e - p > 1 && (is_digit(p[1]) || p[1] == '.'));
  if (plain) {
    const char *stop;
    if (short_decimal(p, e, out, &stop)) {
      s.pos = size_t(stop - s.buf);
      return true;
    }
    auto r = std::from_chars(p, e, *out);
    if (r.ec == std::errc() && (r.ptr < e ? !may_extend(*r.ptr) : s.eof)) {
      s.pos = size_t(r.ptr - s.buf);
      return true;
    }
  }
  s.pos = size_t(p - s.buf);
  return scan_value(s, out);
}

} // namespace

int read_field(FILE *f, mat m) {
  int rows = mat_height(m), cols = mat_width(m), count = 0;
  TextStream s;
  s.f = f;
  s.buf = static_cast<char *>(std::malloc(kBlock));
  s.cap = kBlock;
  if (s.buf) {
    for (int i = 0; i < rows; i++) {
      double *row = m[i];
      int j = 0;
      while (j < cols && read_value(s, &row[j])) j++;
      count += j;
      if (j < cols) break;
    }
  }
  std::free(s.buf);
  return count;
}

// A value that is missing (end of input, read error) or a token that is not a
// number ends the program: a field with unassigned elements is never analysed.
mat load_TXT(const char *path, int rows, int cols) {
  FILE *f = std::fopen(path, "r");
  if (!f) {
    std::printf("Problem while opening file %s\n", path);
    std::exit(1);
  }
  std::setvbuf(f, nullptr, _IONBF, 0); // the stream's own buffer would only add a copy
  mat m = mat_new(rows, cols);
  bool complete = read_field(f, m) == rows * cols;
  std::fclose(f);
  if (!complete) {
    std::printf("load_TXT: Problem reading %s\n", path);
    mat_delete(m);
    std::exit(1);
  }
  return m;
}

vec load_field_columns(const char *path, int rows, int cols) {
  mat field = load_TXT(path, rows, cols);
  vec values = column_values_new(field);
  mat_delete(field);
  return values;
}
