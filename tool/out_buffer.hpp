// A buffered writer for the tool's reports: numbers formatted with the bytes
// that printf's %d, %lf and %.*g give, and shortest round-trip doubles, all
// gathered in one block and written to a file descriptor in large pieces. The
// first failed write is kept, so a report that could not be written is known
// at the end.
#ifndef VEXARO_TOOL_OUT_BUFFER_HPP
#define VEXARO_TOOL_OUT_BUFFER_HPP

#include <cstddef>
#include <cstring>

// Room kept free behind the bytes held, enough for any one number: %lf of
// the largest double has 309 integer digits.
constexpr size_t kOutNumberRoom = 400;
constexpr size_t kOutCapacity = size_t(1) << 16;

struct out_buffer {
  int fd;         // where the bytes go
  int error;      // errno of the first failed write, 0 while none failed
  size_t used;    // bytes held in data
  char data[kOutCapacity];
};

void out_init(out_buffer *b, int fd);
// Writes the bytes held; false when this or an earlier write failed.
bool out_flush(out_buffer *b);

// Makes room for n bytes (n at most kOutNumberRoom) and returns where they go.
inline char *out_room(out_buffer *b, size_t n) {
  if (kOutCapacity - b->used < n) out_flush(b);
  return b->data + b->used;
}

void out_put(out_buffer *b, const char *s, size_t n);
inline void out_str(out_buffer *b, const char *s) { out_put(b, s, std::strlen(s)); }
inline void out_char(out_buffer *b, char c) {
  *out_room(b, 1) = c;
  b->used++;
}

// The bytes of printf("%d", v).
void out_int(out_buffer *b, int v);
// The bytes of printf("%lf", v).
void out_fixed(out_buffer *b, double v);
// The bytes of printf("%.*g", digits, v).
void out_general(out_buffer *b, double v, int digits);
// The shortest text that reads back to v's bits (finite v; "inf", "-inf",
// "nan" or "-nan" otherwise).
void out_shortest(out_buffer *b, double v);

// Writes the text of %lf for v at p (kOutNumberRoom bytes there) and returns
// its end; the formatter behind out_fixed, open for tests.
char *format_fixed6(char *p, double v);

#endif // VEXARO_TOOL_OUT_BUFFER_HPP
