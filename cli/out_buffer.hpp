// A buffered writer for the tool's reports: numbers formatted with the bytes
// that printf's %d, %lf and %.*g give, and shortest round-trip doubles, all
// gathered in one block and written to a file descriptor in large pieces. The
// first failed write is kept, so a report that could not be written is known
// at the end.
#ifndef VEXARO_CLI_OUT_BUFFER_HPP
#define VEXARO_CLI_OUT_BUFFER_HPP

#include <cstddef>
#include <cstring>
#include <string>

// Room kept free behind the bytes held, enough for any one number: %lf of
// the largest double has 309 integer digits.
constexpr size_t out_number_room = 400;
constexpr size_t out_capacity = size_t(1) << 16;

struct OutBuffer {
  int fd;            // where the bytes go
  int error;         // errno of the first failed write, 0 while none failed
  size_t used;       // bytes held in data
  std::string *text; // when not null, the bytes go here instead of to fd
  char data[out_capacity];
};

void out_init(OutBuffer *b, int fd);
// A buffer whose bytes are appended to *text.
void out_init_text(OutBuffer *b, std::string *text);
// Writes the bytes held; false when this or an earlier write failed.
bool out_flush(OutBuffer *b);

// Makes room for n bytes (n at most out_number_room) and returns where they go.
inline char *out_room(OutBuffer *b, size_t n) {
  if (out_capacity - b->used < n) out_flush(b);
  return b->data + b->used;
}

void out_put(OutBuffer *b, const char *s, size_t n);
inline void out_str(OutBuffer *b, const char *s) { out_put(b, s, std::strlen(s)); }
inline void out_char(OutBuffer *b, char c) {
  *out_room(b, 1) = c;
  b->used++;
}

// The bytes of printf("%d", v).
void out_int(OutBuffer *b, int v);
// The bytes of printf("%lf", v).
void out_fixed(OutBuffer *b, double v);
// The bytes of printf("%.*g", digits, v).
void out_general(OutBuffer *b, double v, int digits);
// The shortest text that reads back to v's bits (finite v; "inf", "-inf",
// "nan" or "-nan" otherwise).
void out_shortest(OutBuffer *b, double v);

// The bytes of item(b, k, context) for k = 0 .. count - 1, in that order.
// Long lists are formatted on the tool's threads, a block of items each,
// and written in order.
void out_items(OutBuffer *b, int count, void (*item)(OutBuffer *b, int k, const void *context), const void *context);

// Writes the text of %lf for v at p (out_number_room bytes there) and returns
// its end; the formatter behind out_fixed, open for tests.
char *format_fixed6(char *p, double v);

#endif // VEXARO_CLI_OUT_BUFFER_HPP
