// The tool's memory on forged and truncated image headers: a file of a few
// kilobytes that declares a field of gigabytes is refused with status 1, and
// the process never holds more than the readers' allowance (16 MiB) beyond
// what a run on a tiny field holds.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string temp(const std::string &name) {
  return testing::TempDir() + "/image_memory_" + std::to_string(getpid()) + "_" + name;
}

std::string put(const std::string &name, const std::string &bytes) {
  std::string path = temp(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

struct Measured {
  int status;
  long peak_kib;
};

// The tool on path and alpha, its output thrown away; exit status and peak
// resident memory (the child's own).
Measured run_measured(const std::string &path) {
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execl(VEXARO_TOOL, VEXARO_TOOL, path.c_str(), "0.05", static_cast<char *>(nullptr));
    _exit(127);
  }
  int st = 0;
  struct rusage ru;
  wait4(pid, &st, 0, &ru);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, ru.ru_maxrss};
}

std::string be32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[i] = char(v >> (24 - 8 * i));
  return s;
}

std::string png_chunk(const std::string &type, const std::string &data) {
  std::string body = type + data;
  uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size())));
  return be32(uint32_t(data.size())) + body + be32(crc);
}

// A PNG of width x height grey 16-bit samples whose data are a few rows of
// zeros, deflated.
std::string forged_png(uint32_t width, uint32_t height) {
  std::string ihdr = be32(width) + be32(height) + std::string("\x10\x00\x00\x00\x00", 5);
  std::vector<unsigned char> raw(4096, 0), packed(8192);
  uLongf len = packed.size();
  compress(packed.data(), &len, raw.data(), raw.size());
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
         png_chunk("IDAT", std::string(reinterpret_cast<char *>(packed.data()), len)) + png_chunk("IEND", "");
}

std::string forged_fits(long long rows, long long cols, int bitpix) {
  std::string head;
  auto card = [&](const std::string &s) { head += s + std::string(80 - s.size(), ' '); };
  card("SIMPLE  =                    T");
  card("BITPIX  = " + std::string(20 - std::to_string(bitpix).size(), ' ') + std::to_string(bitpix));
  card("NAXIS   =                    2");
  card("NAXIS1  = " + std::string(20 - std::to_string(cols).size(), ' ') + std::to_string(cols));
  card("NAXIS2  = " + std::string(20 - std::to_string(rows).size(), ' ') + std::to_string(rows));
  card("END");
  head.resize(2880, ' ');
  return head + std::string(2880, '\0');
}

std::string forged_npy(const std::string &shape) {
  std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': " + shape + ", }";
  while ((10 + dict.size() + 1) % 64 != 0) dict += ' ';
  dict += '\n';
  std::string b = "\x93NUMPY\x01";
  b += '\0';
  b += char(dict.size());
  b += char(dict.size() >> 8);
  return b + dict + std::string(4096, '\0');
}

TEST(ImageMemory, ForgedHeadersTakeNoMoreThanTheAllowance) {
  std::string tiny = put("tiny.npy", forged_npy("(2, 2)"));
  Measured base = run_measured(tiny);
  ASSERT_EQ(base.status, 0);
  struct Case {
    std::string name, bytes;
  } cases[] = {
      {"a.npy", forged_npy("(40000, 40000)")},
      {"b.npy", forged_npy("(1, 2000000000)")},
      {"a.fits", forged_fits(40000, 40000, -64)},
      {"b.fits", forged_fits(2, 1000000000, 8)},
      {"a.pgm", "P5\n40000 40000\n65535\n" + std::string(4096, '\0')},
      {"a.png", forged_png(60000, 30000)},
      {"b.png", forged_png(4000, 4000)},
  };
  for (const Case &c : cases) {
    std::string path = put(c.name, c.bytes);
    Measured r = run_measured(path);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_LE(r.peak_kib, base.peak_kib + 16 * 1024) << c.name;
    std::remove(path.c_str());
  }
  std::remove(tiny.c_str());
}

} // namespace
