// The field loader's text input: the bytes of a file descriptor read a piece
// at a time (sequentially, or from one stretch of a regular file by offset),
// one value at a time taken from them as fscanf's "%lf\t" takes it, the line
// and column count kept for the report of a refused file, and the lines the
// values fall into, kept for the warning that the sizes asked for do not
// match the file. The buffer
// holds at most one number's text beyond a piece, and a number longer than
// load::max_number characters is refused, so no input makes it grow further.
#ifndef VEXARO_READERS_LOAD_STREAM_HPP
#define VEXARO_READERS_LOAD_STREAM_HPP

#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/out_of_memory.hpp"
#include "readers/load_scan.hpp"

namespace load {

constexpr size_t max_number = size_t(1) << 20; // longest text of one number
constexpr size_t read_piece = size_t(1) << 18; // bytes asked of the system at a time
constexpr size_t lookahead = 128;              // a number shorter than this is parsed in place
constexpr size_t kept_before = 256;            // bytes kept before the read position, for reports
constexpr size_t max_buffer = size_t(1) << 21; // room for kept_before + max_number + 1 bytes

// Characters (bytes that do not continue a UTF-8 sequence) in [p, p + n).
inline long long count_chars(const char *p, size_t n) {
  long long k = 0;
  for (size_t i = 0; i < n; i++) k += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80;
  return k;
}

// Lines and columns of the text fed to it so far: line ends are '\n'.
struct LineCount {
  long long newlines = 0; // line ends seen
  long long chars = 0;    // characters after the last line end
  void feed(const char *p, size_t n) {
    const char *last = static_cast<const char *>(memrchr(p, '\n', n));
    if (!last) {
      chars += count_chars(p, n);
      return;
    }
    long long k = 0;
    for (const char *q = p; q <= last; q++) k += *q == '\n';
    newlines += k;
    chars = count_chars(last + 1, size_t(p + n - last - 1));
  }
};

// Bytes of fd: buf[pos, end) is read but not consumed; buf[0] is at input
// offset base. A positional stream reads [off, limit) of a regular file by
// offset; any other reads fd from where it stands.
struct TextStream {
  int fd = -1;
  bool positional = false;
  long long off = 0, limit = 0;
  char *buf = nullptr;
  size_t cap = 0, pos = 0, end = 0;
  long long base = 0;
  bool done = false;          // no byte follows buf[end)
  int error = 0;              // errno of a failed read
  LineCount *lines = nullptr; // when set, counts every byte dropped from the buffer
  long long start = 0;        // input offset of the last value begun
  bool line_end = false;      // a '\n' was passed since the last value taken

  bool owned = true; // buf came from the heap (not lent by reserve)

  TextStream() = default;
  TextStream(const TextStream &) = delete;
  TextStream &operator=(const TextStream &) = delete;
  ~TextStream() {
    if (owned) std::free(buf);
  }

  // Makes the buffer, if there is none yet: a worker's is made by the thread
  // that starts it, so that the worker itself allocates nothing in the
  // common case. room, when given, holds read_piece + 1 bytes that serve
  // instead (the caller keeps them beyond the stream's use).
  void reserve(char *room = nullptr) {
    if (buf) return;
    cap = read_piece;
    owned = room == nullptr;
    buf = room ? room : static_cast<char *>(std::malloc(cap + 1));
    if (!buf) out_of_memory_bytes(cap + 1);
  }

  // Starts on [from, to) of fd read by offset, or on fd as it stands when to < 0.
  void open(int descriptor, long long from, long long to) {
    fd = descriptor;
    positional = to >= 0;
    off = base = from;
    limit = to;
    pos = end = 0;
    done = false;
    error = 0;
    line_end = false;
    reserve();
  }

  // Passes over a UTF-8 byte order mark at the current position, which is
  // the input's start: editors write one, and it is no part of a number.
  void skip_byte_order_mark() {
    while (end - pos < 3 && refill()) {
    }
    if (end - pos >= 3 && std::memcmp(buf + pos, "\xEF\xBB\xBF", 3) == 0) {
      // Out of the buffer, so that neither offsets nor columns count it.
      std::memmove(buf + pos, buf + pos + 3, end - pos - 3);
      end -= 3;
    }
  }

  long long offset_of(size_t i) const { return base + (long long)i; }

  // Drops the consumed bytes but the last kept_before and reads more behind the rest,
  // growing the buffer when one number fills it. False when no byte was added.
  bool refill() {
    if (done) return false;
    size_t keep = pos < kept_before ? pos : kept_before, drop = pos - keep;
    if (drop > 0) {
      if (lines) lines->feed(buf, drop);
      std::memmove(buf, buf + drop, end - drop);
      end -= drop;
      pos -= drop;
      base += (long long)drop;
    }
    if (end == cap) {
      if (cap >= max_buffer) return false;
      char *grown = static_cast<char *>(owned ? std::realloc(buf, 2 * cap + 1) : std::malloc(2 * cap + 1));
      if (!grown) out_of_memory_bytes(2 * cap + 1);
      if (!owned) std::memcpy(grown, buf, end);
      owned = true;
      buf = grown;
      cap *= 2;
    }
    for (;;) {
      size_t want = cap - end;
      if (positional) {
        long long left = limit > off ? limit - off : 0;
        if ((long long)want > left) want = size_t(left);
      }
      if (want == 0) {
        done = true;
        return false;
      }
      ssize_t got = positional ? pread(fd, buf + end, want, off) : read(fd, buf + end, want);
      if (got > 0) {
        end += size_t(got);
        off += got;
        return true;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error = errno;
      done = true;
      return false;
    }
  }

  // True when the byte at pos is white space or the input ends there.
  bool at_separator() {
    if (pos == end && !refill()) return true;
    return is_space(static_cast<unsigned char>(buf[pos]));
  }
};

enum class Got { value, end, no_number, too_long };

// The general route for the number at s.pos: scans a window of at most
// max_number + 1 bytes, topping the buffer up while the answer depends on
// bytes not yet read, so that the decision, too_long included, never depends
// on where the pieces fell.
inline Got scan_in_window(TextStream &s, double *out) {
  for (;;) {
    char *p = s.buf + s.pos, *e = s.buf + s.end;
    bool window_cut = size_t(e - p) > max_number + 1;
    char *we = window_cut ? p + max_number + 1 : e;
    char *stop = nullptr;
    Scan r = scan_number(p, we, !window_cut && s.done, out, &stop);
    if (r == Scan::value) {
      if (size_t(stop - p) > max_number) return Got::too_long;
      s.pos = size_t(stop - s.buf);
      return Got::value;
    }
    if (r == Scan::no_number) return Got::no_number;
    if (window_cut) return Got::too_long;
    if (!s.refill() && !s.done) return Got::too_long; // the buffer is at its largest
  }
}

// One value as fscanf's "%lf" reads it, with the white space before it; s.start
// is set to where the value begins. On a failure the read position stays there.
inline Got read_value(TextStream &s, double *out) {
  const char *p = s.buf + s.pos, *e = s.buf + s.end;
  for (;;) {
    bool nl = false;
    while (p < e && is_space(static_cast<unsigned char>(*p))) nl |= *p++ == '\n';
    s.line_end |= nl;
    if (p < e) break;
    s.pos = s.end;
    if (!s.refill()) {
      s.start = s.offset_of(s.pos);
      return Got::end;
    }
    p = s.buf + s.pos;
    e = s.buf + s.end;
  }
  if (size_t(e - p) < lookahead && !s.done) {
    s.pos = size_t(p - s.buf);
    s.refill();
    p = s.buf + s.pos;
    e = s.buf + s.end;
  }
  s.pos = size_t(p - s.buf);
  s.start = s.offset_of(s.pos);
  // A '+' sign is read as none: from_chars takes no sign but '-'.
  const char *d = *p == '+' && e - p > 1 ? p + 1 : p;
  unsigned char c = *d;
  bool plain = is_digit(c) || c == '.' || (c == '-' && d == p && e - p > 1 && (is_digit(p[1]) || p[1] == '.'));
  // "0x" goes straight to the hexadecimal reading.
  const char *m = d + (c == '-');
  if (plain && e - m > 1 && *m == '0' && (m[1] | 0x20) == 'x') plain = false;
  const char *stop;
  if (plain) {
    if (short_decimal(d, e, out, &stop)) {
      s.pos = size_t(stop - s.buf);
      return Got::value;
    }
    DecimalRead r = decimal_from_chars(d, e, out);
    if (r.ok && (r.ptr < e ? !may_extend(*r.ptr) : s.done)) {
      if (size_t(r.ptr - p) > max_number) return Got::too_long;
      s.pos = size_t(r.ptr - s.buf);
      return Got::value;
    }
  }
  if (short_special(p, e, out, &stop)) {
    s.pos = size_t(stop - s.buf);
    return Got::value;
  }
  return scan_in_window(s, out);
}

// A value of the shapes short_decimal and short_special take, the decimals
// also with a '+' sign, followed by white space inside [p, e).
inline bool short_value(const char *p, const char *e, double *out, const char **stop) {
  if (short_decimal(p, e, out, stop)) return true;
  if (*p == '+' && e - p > 1 && (is_digit(p[1]) || p[1] == '.') && short_decimal(p + 1, e, out, stop)) return true;
  return short_special(p, e, out, stop);
}

struct NoLineEnd {
  void operator()() const {}
};

// Reads values of the commonest shapes (short_value's) straight from the
// buffer, handing each to put, until budget are read or a value of another
// shape (or the buffer's end) comes; returns how many were read. Each value
// ends at white space inside the buffer, so it is the whole word and is
// exactly what read_value would give; the rest is left to read_value. Before
// a value that a '\n' precedes (since the last value taken, s.line_end
// included), line_end() is called; a '\n' passed after the last value read
// is left in s.line_end.
template <class Put, class LineEnd = NoLineEnd>
inline long long read_short_run(TextStream &s, long long budget, Put put, LineEnd line_end = {}) {
  const char *p = s.buf + s.pos, *e = s.buf + s.end;
  long long n = 0;
  bool nl = s.line_end;
  while (n < budget) {
    while (p < e && is_space(static_cast<unsigned char>(*p))) nl |= *p++ == '\n';
    double v;
    const char *stop;
    if (p == e || !short_value(p, e, &v, &stop)) break;
    if (nl) line_end(), nl = false;
    put(v);
    n++;
    p = stop;
  }
  s.line_end = nl;
  s.pos = size_t(p - s.buf);
  return n;
}

// Passes over the white space at s.pos, refilling, and tells whether a byte
// that is not white space follows; a '\n' passed is left in s.line_end. It
// reads no further than that byte, so an endless stream is not waited for.
inline bool more_follows(TextStream &s) {
  for (;;) {
    const char *p = s.buf + s.pos, *e = s.buf + s.end;
    bool nl = false;
    while (p < e && is_space(static_cast<unsigned char>(*p))) nl |= *p++ == '\n';
    s.line_end |= nl;
    s.pos = size_t(p - s.buf);
    if (p < e) return true;
    if (!s.refill()) return false;
  }
}

// How the values of a reading fall into lines. A line end is noted at the
// index of the value it precedes; a line is the values between two line
// ends, and a line without values (a blank one) is none. Kept apart for each
// stretch of the input read on its own and joined in the input's order.
struct LineShape {
  long long first_end = -1, last_end = -1; // the first and last line ends noted, -1 for none
  long long lines = 0;                     // lines between them that hold values
  long long width = 0;                     // the values of the first of those
  bool mixed = false;                      // another holds a different number

  void note(long long k) {
    if (first_end < 0) first_end = k;
    else add_lines(k - last_end, 1, false);
    last_end = k;
  }
  void add_lines(long long count, long long many, bool differ) {
    if (count == 0) return;
    if (lines == 0) width = count;
    else if (count != width) mixed = true;
    mixed = mixed || differ;
    lines += many;
  }
  // Adds the shape of the stretch that follows this one.
  void join(const LineShape &b) {
    if (b.first_end < 0) return;
    note(b.first_end);
    add_lines(b.width, b.lines, b.mixed);
    last_end = b.last_end;
  }
};

} // namespace load

#endif // VEXARO_READERS_LOAD_STREAM_HPP
