// Fuzz target of the binary record readers: record after record is read from
// one stream with the readers into a vector of a given length (vec_fread and
// kin), the readers into a new vector (vec_new_fread and kin), the matrix
// readers (mat_new_fread and kin) and the readers from memory (vec_sread,
// ivec_sread). The input's first byte chooses the stream (odd: a file, even: a
// memory stream, which cannot tell its size) and the number of program bytes
// that follow (up to 15; with none, the readers take turns); each program byte
// names a reader and, for the readers into a given vector, its length. The
// rest is the stream's content. Every result must be consistent with what the
// reader says it read, and no reader may take more memory than the readers'
// allowance grants a stream of this size, whatever its records declare.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "harness.hpp"
#include "toolkit/io/binfile.h"

namespace {

constexpr int reader_count = 16;

// The size of the stream, for the memory bound of every reader.
size_t stream_size = 0;

// The record's length field at the stream's position, and the position.
struct Peek {
  long at;
  int n;
  bool ok;
};
Peek peek(FILE *f) {
  Peek p{std::ftell(f), 0, false};
  p.ok = std::fread(&p.n, sizeof p.n, 1, f) == 1;
  std::fseek(f, p.at, SEEK_SET);
  return p;
}

template <class T>
const char *into_given(FILE *f, int (*read)(FILE *, T *), T *(*make)(int), void (*release)(T *), int len) {
  T *v = make(len);
  Peek p = peek(f);
  int r = read(f, v);
  const char *problem = nullptr;
  if (r != 0 && r != 1) problem = "a vector reader gave a result other than 0 or 1";
  if (r == 1 && (!p.ok || p.n != len)) problem = "a vector reader took a record of another length";
  release(v);
  return problem;
}

template <class T> const char *into_new(FILE *f, T *(*read)(FILE *), void (*release)(T *), int (*length)(T *)) {
  Peek p = peek(f);
  T *v = fuzz::bounded("a new vector reader", stream_size, [&] { return read(f); });
  const char *problem = nullptr;
  if (v && (!p.ok || length(v) != p.n)) problem = "a new vector does not have its record's length";
  if (v) release(v);
  return problem;
}

template <class T>
const char *matrix(FILE *f, T **(*read)(FILE *), void (*release)(T **), int (*height)(T **), int (*width)(T **)) {
  Peek p = peek(f);
  int w = 0;
  if (p.ok) {
    long at = std::ftell(f);
    std::fseek(f, 4, SEEK_CUR);
    if (std::fread(&w, sizeof w, 1, f) != 1) w = -1;
    std::fseek(f, at, SEEK_SET);
  }
  T **m = fuzz::bounded("a matrix reader", stream_size, [&] { return read(f); });
  const char *problem = nullptr;
  if (m && (height(m) != p.n || (p.n > 0 && width(m) != w))) problem = "a matrix does not have its record's sizes";
  if (m) release(m);
  return problem;
}

// The elements of the record at the stream's position, copied from a buffer
// that holds as many bytes as the vector has room for.
template <class T>
const char *from_memory(FILE *f, int (*read)(const void *, T *), T *(*make)(int), void (*release)(T *), int len) {
  long at = std::ftell(f);
  std::vector<unsigned char> buf(4 + size_t(len) * sizeof(T), 0);
  size_t got = std::fread(buf.data(), 1, buf.size(), f);
  std::fseek(f, at, SEEK_SET);
  if (got < 4) return nullptr;
  T *v = make(len);
  int n;
  std::memcpy(&n, buf.data(), 4);
  int r = read(buf.data(), v);
  // The record's bytes; nothing for a negative count or one whose record
  // would take more bytes than an int counts.
  int64_t record = 4 + int64_t(n) * int64_t(sizeof(T));
  bool refused = n < 0 || record > INT32_MAX;
  const char *problem = nullptr;
  if (r != (refused ? 0 : record)) problem = "a memory reader gave the wrong size";
  int copied = refused ? 0 : len < n ? len : n;
  if (copied > 0 && std::memcmp(v, buf.data() + 4, size_t(copied) * sizeof(T)) != 0)
    problem = "a memory reader copied other elements";
  release(v);
  std::fseek(f, long(at + 4 + (n > 0 && n <= len ? long(n) * long(sizeof(T)) : 0)), SEEK_SET);
  return problem;
}

const char *step(FILE *f, int reader, int len) {
  switch (reader) {
  case 0: return into_given(f, vec_fread, vec_new, vec_delete, len);
  case 1: return into_given(f, fvec_fread, vec_new, vec_delete, len);
  case 2: return into_given(f, ivec_fread, ivec_new, ivec_delete, len);
  case 3: return into_given(f, bvec_fread, bvec_new, bvec_delete, len);
  case 4: return into_given(f, cvec_fread, cvec_new, cvec_delete, len);
  case 5: return into_new(f, vec_new_fread, vec_delete, vec_length);
  case 6: return into_new(f, fvec_new_fread, vec_delete, vec_length);
  case 7: return into_new(f, ivec_new_fread, ivec_delete, ivec_length);
  case 8: return into_new(f, bvec_new_fread, bvec_delete, bvec_length);
  case 9: return into_new(f, cvec_new_fread, cvec_delete, cvec_length);
  case 10: return matrix(f, mat_new_fread, mat_delete, mat_height, mat_width);
  case 11: return matrix(f, bmat_new_fread, bmat_delete, bmat_height, bmat_width);
  case 12: return matrix(f, imat_new_fread, imat_delete, imat_height, imat_width);
  case 13: return matrix(f, cmat_new_fread, cmat_delete, cmat_height, cmat_width);
  case 14: return from_memory(f, vec_sread, vec_new, vec_delete, len);
  default: return from_memory(f, ivec_sread, ivec_new, ivec_delete, len);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const bool file = data[0] & 1;
  size_t nprog = (data[0] >> 1) % 16;
  if (1 + nprog > size) nprog = size - 1;
  const uint8_t *prog = data + 1;
  const uint8_t *content = data + 1 + nprog;
  const size_t length = size - 1 - nprog;
  if (length == 0) return 0;

  stream_size = length;
  FILE *f = file ? std::fopen(fuzz::input_path(content, length), "rb")
                 : fmemopen(const_cast<uint8_t *>(content), length, "rb");
  if (!f) fuzz::fail("cannot open the input stream\n");
  const char *problem = nullptr;
  fuzz::Outcome o = fuzz::run([&] {
    for (int k = 0; k < 16 && !problem; k++) {
      long at = std::ftell(f);
      if (at < 0 || size_t(at) >= length) break;
      int reader = nprog ? prog[k % nprog] % reader_count : k % reader_count;
      int len = nprog ? prog[k % nprog] / reader_count : 1 + k % 3;
      problem = step(f, reader, len);
    }
  });
  std::fclose(f);
  if (!o.returned) fuzz::expect_fatal(o, fuzz::last_diagnostic(), {"vexaro: out of memory"});
  if (problem) fuzz::fail("%s\n", problem);
  return 0;
}
