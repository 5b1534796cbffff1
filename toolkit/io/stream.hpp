// Internal helpers shared by the file formats: the one rule on how much a
// reader may allocate for a size its input declares, opening files with the
// toolkit's modes and its "cannot open" report, telling how many bytes a
// stream still holds, and reading a block of bytes in bounded steps so that
// a declared size is never allocated before the input shows it holds that
// much. Never installed.
#ifndef VEXARO_IO_STREAM_HPP
#define VEXARO_IO_STREAM_HPP

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../core.hpp"
#include "../vec.h"
#include "io.h"

namespace vx {

// The rule every reader keeps: it allocates for what its input has shown, and
// at most this much more (16 MiB). A size declared by a header or a record is
// a claim; only the bytes that arrive are a fact. The fuzz build sets a
// smaller allowance through VEXARO_READ_ALLOWANCE, so that the inputs at and
// beyond it, which the fuzzer makes all the time, cost it little: the rule is
// the same at every scale.
#ifndef VEXARO_READ_ALLOWANCE
#define VEXARO_READ_ALLOWANCE (uint64_t(16) << 20)
#endif
constexpr uint64_t read_allowance = VEXARO_READ_ALLOWANCE;

// First room, and least growth, when a stream cannot tell how much it holds:
// 1 MiB, or the allowance when that is smaller.
constexpr size_t read_chunk = read_allowance < (uint64_t(1) << 20) ? size_t(read_allowance) : size_t(1) << 20;

// Bytes the containers take for a new matrix of h rows with room for w
// elements of e bytes each: the outer vector (with at least one slot) and as
// many rows, each a block of its own with a 40-byte head.
inline uint64_t matrix_bytes(size_t e, int h, int w) {
  uint64_t rows = h > 1 ? uint64_t(h) : 1;
  return (8 * rows + 40) + rows * (uint64_t(e) * uint64_t(w > 0 ? w : 0) + 40);
}

// Whether a new matrix of h rows and w columns of e-byte elements may be made
// when the input has shown its first k elements (row after row). What pads a
// short input (the missing elements, the rows made only for them, a row 0
// whose room nothing fills) may take at most read_allowance; a complete input
// passes whatever its size, since then nothing is padding. A matrix without
// elements is all padding, so many rows of width 0 or a row 0 of a great
// width are refused too.
inline bool may_make_matrix(size_t e, int h, int w, uint64_t k) {
  uint64_t shown = 0;
  if (k > 0 && w > 0) {
    uint64_t rows = (k + uint64_t(w) - 1) / uint64_t(w);
    shown = 40 + 48 * rows + uint64_t(e) * k;
  }
  return matrix_bytes(e, h, w) <= shown + read_allowance;
}

// Files are opened for reading only, so that a pipe's end is seen (a reader
// that also held the write end of a FIFO would wait for itself) and a
// read-only file can be read; they are created for update. A file that cannot
// be opened is reported on standard output.
inline FILE *open_report(const char *path, const char *mode) {
  FILE *f = std::fopen(path, mode);
  if (!f) it_printf("Unable to open file %s\n", path);
  return f;
}
inline constexpr const char read_mode[] = "rb";
inline FILE *open_read(const char *path) { return open_report(path, read_mode); }
inline FILE *open_create(const char *path) { return open_report(path, "w+b"); }

// Bytes between the stream's position and the end of a regular file; -1 when
// the stream cannot tell (a pipe, a terminal, a memory stream).
inline int64_t remaining(FILE *f) {
  int fd = fileno(f);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  long pos = std::ftell(f);
  if (pos < 0) return -1;
  return st.st_size > pos ? int64_t(st.st_size) - pos : 0;
}

// Heap memory that a reader cannot do without: a failure ends the program
// the way the containers do.
inline void *grow_or_stop(void *p, size_t bytes) {
  void *r = std::realloc(p, bytes ? bytes : 1);
  if (!r) vx::out_of_memory(": cannot allocate %zu bytes\n", bytes);
  return r;
}

// n copies of x at p, spread by doubling copies: the padding of a short
// input can be as large as the allowance, and a few block copies fill it
// faster than a loop over its elements.
template <class T> void fill_elems(T *p, size_t n, T x) {
  if (n == 0) return;
  p[0] = x;
  for (size_t done = 1; done < n; done *= 2) std::memcpy(p + done, p, (n - done < done ? n - done : done) * sizeof(T));
}

// A block of bytes read from a stream; it owns its memory.
struct Bytes {
  byte *data = nullptr;
  size_t size = 0;
  Bytes() = default;
  Bytes(const Bytes &) = delete;
  Bytes &operator=(const Bytes &) = delete;
  ~Bytes() { std::free(data); }
};

// Whether the stream holds at least one more byte; the stream is left as it was.
inline bool more_to_come(FILE *f) {
  int c = std::fgetc(f);
  if (c == EOF) return false;
  std::ungetc(c, f);
  return true;
}

// Reads up to `want` bytes, fewer when the stream ends first. The room is
// what a regular file says it holds, or grows with what arrives: by at most
// read_allowance beyond the bytes read, so that a forged size costs no more
// memory than the stream holds plus the allowance. (A file that holds more
// than it says, as the files of /proc do, grows the same way.)
inline void read_bytes(FILE *f, uint64_t want, Bytes &out) {
  int64_t left = remaining(f);
  uint64_t room = want;
  if (left >= 0 && uint64_t(left) < room) room = uint64_t(left);
  if (left < 0 && room > read_chunk) room = read_chunk;
  out.data = static_cast<byte *>(grow_or_stop(out.data, size_t(room)));
  out.size = 0;
  for (;;) {
    out.size += std::fread(out.data + out.size, 1, size_t(room - out.size), f);
    if (out.size < room || room == want || !more_to_come(f)) {
      // The room the stream did not fill is given back before anything is
      // made from the bytes.
      if (out.size < room) out.data = static_cast<byte *>(grow_or_stop(out.data, out.size));
      return;
    }
    uint64_t step = room < read_chunk ? read_chunk : room > read_allowance ? read_allowance : room;
    room = want - room < step ? want : room + step;
    out.data = static_cast<byte *>(grow_or_stop(out.data, size_t(room)));
  }
}

} // namespace vx

#endif // VEXARO_IO_STREAM_HPP
