// The report's buffered writer and its number formatting. Integers and
// shortest doubles come from std::to_chars. The six decimals of %lf come from
// an exact integer path for every double below 2^53 in magnitude, and from
// std::to_chars in fixed form with precision 6 for the rest; both give the
// correctly rounded decimal (ties to even) that glibc's printf gives in the
// default rounding mode, with the same sign, "inf" and "nan" texts.
#include "cli/out_buffer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/out_of_memory.hpp"
#include "engine/threads.hpp"

void out_init(OutBuffer *b, int fd) {
  b->fd = fd;
  b->error = 0;
  b->used = 0;
  b->text = nullptr;
}

void out_init_text(OutBuffer *b, std::string *text) {
  out_init(b, -1);
  b->text = text;
}

bool out_flush(OutBuffer *b) {
  if (b->text) {
    or_out_of_memory("the report's text", [&] { b->text->append(b->data, b->used); });
    b->used = 0;
    return true;
  }
  const char *p = b->data;
  size_t left = b->used;
  b->used = 0;
  while (left > 0 && b->error == 0) {
    ssize_t n = ::write(b->fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      b->error = errno;
    } else if (n == 0) {
      b->error = EIO;
    } else {
      p += n;
      left -= size_t(n);
    }
  }
  return b->error == 0;
}

void out_put(OutBuffer *b, const char *s, size_t n) {
  while (n > 0) {
    if (b->used == out_capacity) out_flush(b);
    size_t take = out_capacity - b->used < n ? out_capacity - b->used : n;
    std::memcpy(b->data + b->used, s, take);
    b->used += take;
    s += take;
    n -= take;
  }
}

void out_int(OutBuffer *b, int v) {
  char *p = out_room(b, 16);
  b->used = size_t(std::to_chars(p, p + 16, v).ptr - b->data);
}

namespace {

// The six digits of f (below 10^6), zero-padded, at p.
void six_digits(char *p, uint32_t f) {
  for (int i = 5; i >= 0; i--) {
    p[i] = char('0' + f % 10);
    f /= 10;
  }
}

} // namespace

// For |v| < 2^53, v = m * 2^-s exactly with m < 2^53 and s >= 0, so
// v * 10^6 = m * 10^6 / 2^s, and m * 10^6 < 2^73 fits in 128 bits: the
// quotient and remainder of that division are exact, and rounding the
// quotient by the remainder against 2^(s - 1), ties to the even quotient,
// gives the correctly rounded count of millionths that printf prints. For
// s >= 75 the numerator is below 2^73 <= 2^(s - 2), under half of 2^s, so the
// count is 0.
char *format_fixed6(char *p, double v) {
  double a = std::fabs(v);
  if (!(a < 0x1p53)) return std::to_chars(p, p + out_number_room, v, std::chars_format::fixed, 6).ptr;
  if (std::signbit(v)) *p++ = '-';
  uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  int biased = int(bits >> 52);
  uint64_t m = bits & ((uint64_t(1) << 52) - 1);
  int s;
  if (biased == 0) {
    s = 1074;
  } else {
    m |= uint64_t(1) << 52;
    s = 1075 - biased;
  }
  unsigned __int128 q = 0;
  if (s == 0) {
    q = (unsigned __int128)m * 1000000u;
  } else if (s < 75) {
    unsigned __int128 num = (unsigned __int128)m * 1000000u;
    q = num >> s;
    unsigned __int128 rem = num - (q << s);
    unsigned __int128 half = (unsigned __int128)1 << (s - 1);
    if (rem > half || (rem == half && (q & 1))) q++;
  }
  uint64_t whole;
  uint32_t frac;
  if (uint64_t(q >> 64) == 0) { // the common case, without a 128-bit division
    whole = uint64_t(q) / 1000000u;
    frac = uint32_t(uint64_t(q) % 1000000u);
  } else {
    whole = uint64_t(q / 1000000u);
    frac = uint32_t(q % 1000000u);
  }
  p = std::to_chars(p, p + 24, whole).ptr;
  *p++ = '.';
  six_digits(p, frac);
  return p + 6;
}

void out_fixed(OutBuffer *b, double v) {
  char *p = out_room(b, out_number_room);
  b->used = size_t(format_fixed6(p, v) - b->data);
}

void out_general(OutBuffer *b, double v, int digits) {
  char *p = out_room(b, out_number_room);
  b->used = size_t(std::to_chars(p, p + out_number_room, v, std::chars_format::general, digits).ptr - b->data);
}

void out_shortest(OutBuffer *b, double v) {
  char *p = out_room(b, out_number_room);
  b->used = size_t(std::to_chars(p, p + out_number_room, v).ptr - b->data);
}

namespace {

// Each round gives every worker a block of items to format into text of its
// own; the blocks are then written in order. A block holds about a quarter
// of a megabyte of text, sized from what the items took so far, so that
// rounds stay few and their text small whatever an item's length.
void write_items(OutBuffer *b, int count, void (*item)(OutBuffer *b, int k, const void *context), const void *context) {
  constexpr size_t block_text = size_t(1) << 18;
  const int workers = count >= (1 << 14) ? tool_threads() : 1;
  if (workers <= 1) {
    for (int k = 0; k < count; k++) item(b, k, context);
    return;
  }
  struct Part {
    std::string text;
    OutBuffer buf;
  };
  struct Job {
    std::vector<std::unique_ptr<Part>> parts;
    void (*item)(OutBuffer *, int, const void *);
    const void *context;
    int first, block, count;
    size_t room; // a block's text, about, and a buffer's worth more
  } job{{}, item, context, 0, 4096, count, block_text + out_capacity};
  for (int w = 0; w < workers; w++) job.parts.push_back(std::make_unique<Part>());
  double bytes = 0, items = 0;
  while (job.first < count) {
    parallel_for(workers, [&j = job](int w) {
      Part &p = *j.parts[size_t(w)];
      p.text.clear();
      p.text.reserve(j.room);
      out_init_text(&p.buf, &p.text);
      const int64_t lo = std::min<int64_t>(j.count, j.first + int64_t(w) * j.block);
      const int64_t hi = std::min<int64_t>(j.count, lo + j.block);
      for (int64_t k = lo; k < hi; k++) j.item(&p.buf, int(k), j.context);
      out_flush(&p.buf);
    });
    const int64_t done = std::min<int64_t>(count, job.first + int64_t(workers) * job.block);
    for (const std::unique_ptr<Part> &p : job.parts) {
      out_put(b, p->text.data(), p->text.size());
      bytes += double(p->text.size());
    }
    items += double(done - job.first);
    job.first = int(done);
    job.block = int(std::clamp(double(block_text) / std::max(1.0, bytes / items), 256.0, double(1 << 16)));
  }
}

} // namespace

// The standard containers of the rounds end the program with the
// out-of-memory message when the heap cannot supply them.
void out_items(OutBuffer *b, int count, void (*item)(OutBuffer *b, int k, const void *context), const void *context) {
  or_out_of_memory("the report's text", [&] { write_items(b, count, item, context); });
}
