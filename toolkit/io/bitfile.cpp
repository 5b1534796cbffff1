// Bit files: a bvec of 0 and 1 values packed eight bits to a byte, most
// significant bit first (the toolkit's bit packing), with no length field.
// Every failure ends the program.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "../core.hpp"
#include "binfile.h"
#include "io.h"
#include "stream.hpp"

namespace vx {

// Only the lowest bit of each element is stored: the shared packing would
// spill higher bits into the neighbouring positions.
static void pack_lowest_bits(byte *buf, bvec v) {
  int n = length(v);
  bvec low = new_vec<byte>(n);
  for (int i = 0; i < n; i++) low[i] = byte(v[i] & 1u);
  bvec_pack(buf, low);
  release(low);
}

// The most bytes whose bits a bvec can count.
constexpr uint64_t max_bit_bytes = uint64_t(INT_MAX) / 8;

} // namespace vx

extern "C" {

bvec bvec_file_read_bits(const char *path, int bits) {
  FILE *f = std::fopen(path, vx::read_mode);
  if (!f) it_error("Unable to open file %s\n", path);
  // Asked for every bit, the file is read to its end, one byte past what a
  // bvec can count so that a larger file is noticed.
  uint64_t want = bits < 1 ? vx::max_bit_bytes + 1 : (uint64_t(bits) + 7) / 8;
  vx::Bytes buf;
  vx::read_bytes(f, want, buf);
  std::fclose(f);
  const char *failure = nullptr;
  if (bits < 1 && buf.size > vx::max_bit_bytes) failure = "Too many bits in file %s\n";
  else if (bits >= 1 && buf.size < want) failure = "Incorrect number of bits read from file %s\n";
  if (failure) {
    std::free(buf.data);
    buf.data = nullptr;
    it_error(failure, path);
  }
  if (bits < 1) bits = int(8 * buf.size);
  bvec v = vx::new_vec<byte>(bits);
  bvec_unpack(v, buf.data);
  return v;
}

void bvec_file_write_bits(const char *path, bvec v) {
  FILE *f = std::fopen(path, "w+b");
  if (!f) it_error("Unable to create the file %s\n", path);
  int n = vx::length(v);
  int bytes = int((int64_t(n) + 7) / 8);
  vx::Bytes buf;
  buf.data = static_cast<byte *>(vx::grow_or_stop(nullptr, size_t(bytes)));
  vx::pack_lowest_bits(buf.data, v);
  // An empty bit vector is an empty file, written successfully.
  size_t written = bytes == 0 ? 1 : std::fwrite(buf.data, size_t(bytes), 1, f);
  std::printf("bvec_length(v)   = %d\n", n);
  std::printf("bvec_length(buf) = %d\n", bytes);
  std::printf("return_code      = %d\n", int(written));
  // Data still buffered reaches the file only at the close, which can fail too.
  bool closed = std::fclose(f) == 0;
  if (written != 1 || !closed) {
    std::free(buf.data);
    buf.data = nullptr;
    it_error("Unable to write the file %s\n", path);
  }
}

} // extern "C"
