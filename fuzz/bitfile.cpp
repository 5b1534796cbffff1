// Fuzz target of the bit-file reader: the first two bytes are the number of
// bits asked for (a signed 16-bit number; below 1 asks for every bit), the rest
// is the file. The bits must be those of the file, most significant first; a
// file with fewer bits ends with the reader's message and status 1. The reader
// may take no more memory than the readers' bound for a file of this size.
#include <cstdint>
#include <cstring>
#include <string>

#include "harness.hpp"
#include "toolkit/io/binfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  int16_t asked;
  std::memcpy(&asked, data, 2);
  const uint8_t *file = data + 2;
  const size_t bytes = size - 2;
  const char *path = fuzz::input_path(file, bytes);
  const char *problem = nullptr;
  fuzz::Outcome o = fuzz::run([&] {
    bvec v = fuzz::bounded("bvec_file_read_bits", bytes, [&] { return bvec_file_read_bits(path, asked); });
    int n = bvec_length(v);
    if (n != (asked < 1 ? int(8 * bytes) : asked)) problem = "the bit vector has the wrong length";
    for (int i = 0; i < n && !problem; i++)
      if (v[i] != ((file[i / 8] >> (7 - i % 8)) & 1)) problem = "a bit differs from the file's";
    bvec_delete(v);
  });
  if (problem) fuzz::fail("%s\n", problem);
  if (!o.returned) {
    std::string message = std::string("## IT Error : io:96 ##  Incorrect number of bits read from file ") + path + "\n";
    fuzz::expect_fatal(o, fuzz::last_diagnostic(), {message});
  }
  return 0;
}
