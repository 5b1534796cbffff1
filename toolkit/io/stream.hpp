// Internal helpers shared by the file formats: opening files with the
// toolkit's modes and its "cannot open" report, telling how many bytes a
// stream still holds, and reading a block of bytes in bounded chunks so that
// a size declared by a file is never allocated before the file shows it holds
// that much. Never installed.
#ifndef VEXARO_IO_STREAM_HPP
#define VEXARO_IO_STREAM_HPP

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "../vec.h"
#include "io.h"

namespace vx {

// Unit of growth when a stream cannot tell how much it holds.
constexpr size_t read_chunk = size_t(1) << 20;

// Largest element count that is allocated at its declared size even when the
// file turns out shorter (2^28); bigger ones must be backed by the file's
// contents.
constexpr int64_t trusted_elements = int64_t(1) << 28;
// Every row is an allocation of its own, so rows are bounded too (2^22 rows
// of their headers are about 200 MB): a forged size of many rows of width 0
// holds no element and must not make the reader allocate without limit.
constexpr int64_t trusted_rows = int64_t(1) << 22;

// Whether a new matrix of h rows and w columns may be made when the file holds
// `held` of its elements. There is always a row 0 with room for w elements, so
// that room counts as elements even when h is 0: a large matrix without
// elements can never be backed by the file, and is not made beyond the bounds.
inline bool may_make_matrix(int h, int w, int64_t held) {
  int64_t cells = int64_t(h) * int64_t(w);
  int64_t room = int64_t(h > 1 ? h : 1) * int64_t(w);
  bool trusted = room <= trusted_elements && int64_t(h) <= trusted_rows;
  return trusted || (cells > 0 && held >= cells);
}

// Files are opened for reading and update, and created for update; a file
// that cannot be opened is reported on standard output.
inline FILE *open_report(const char *path, const char *mode) {
  FILE *f = std::fopen(path, mode);
  if (!f) it_printf("Unable to open file %s\n", path);
  return f;
}
inline FILE *open_read(const char *path) { return open_report(path, "r+b"); }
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
  if (!r) {
    std::fprintf(stderr, "vexaro: out of memory: cannot allocate %zu bytes\n", bytes);
    std::exit(1);
  }
  return r;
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

// Reads up to `want` bytes, fewer when the stream ends first. The room grows
// with what arrives, so a forged size costs no more memory than the stream
// holds.
inline void read_bytes(FILE *f, uint64_t want, Bytes &out) {
  int64_t left = remaining(f);
  uint64_t room = want;
  if (left >= 0 && uint64_t(left) < room) room = uint64_t(left);
  if (left < 0 && room > read_chunk) room = read_chunk;
  out.data = static_cast<byte *>(grow_or_stop(out.data, size_t(room)));
  out.size = 0;
  for (;;) {
    out.size += std::fread(out.data + out.size, 1, size_t(room - out.size), f);
    if (out.size < room || room == want) return;
    if (!more_to_come(f)) return;
    room = room > want / 2 ? want : 2 * room;
    out.data = static_cast<byte *>(grow_or_stop(out.data, size_t(room)));
  }
}

} // namespace vx

#endif // VEXARO_IO_STREAM_HPP
