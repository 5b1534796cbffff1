// Tests of how the file readers open their files: every reader that takes a
// path (PNM, WAV, bit files) must see the end of a FIFO that its writer
// closed, as when a file is given as /dev/stdin of a pipe, and must read a
// file that nobody may write to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "files.hpp"
#include "toolkit/io/binfile.h"
#include "toolkit/io/pnm.h"
#include "toolkit/io/wav.h"

namespace {

using files::Bytes;
using files::bytes_of;

// A short 2-channel, 16-bit WAV file: its header asks for 4 instants, its
// data part holds 1.
Bytes short_wav() {
  Bytes b = bytes_of("RIFF");
  auto put = [&b](unsigned x, int n) {
    for (int k = 0; k < n; k++) b.push_back((unsigned char)(x >> (8 * k)));
  };
  put(52, 4);
  for (const char *t : {"WAVE", "fmt "}) b.insert(b.end(), t, t + 4);
  put(16, 4), put(1, 2), put(2, 2), put(8000, 4), put(32000, 4), put(4, 2), put(16, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put(16, 4);
  put(7, 2), put(0xFFF9, 2);
  return b;
}

// What a reader makes of a file; the test passes when it returns true.
struct Case {
  const char *name;
  Bytes bytes;
  std::function<bool(const char *)> read;
};

std::vector<Case> cases() {
  const Bytes pgm = bytes_of("P5\n4 4\n255\nABCDE");
  const Bytes wav = short_wav();
  return {
      {"mat_pgm_read", pgm,
       [](const char *p) {
         mat m = mat_pgm_read(p);
         bool ok = m && mat_height(m) == 4 && mat_width(m) == 4 && m[1][0] == 'E' && m[3][3] == -1;
         if (m) mat_delete(m);
         return ok;
       }},
      {"imat_pgm_read", pgm,
       [](const char *p) {
         imat m = imat_pgm_read(p);
         bool ok = m && imat_height(m) == 4 && m[0][0] == 'A' && m[1][1] == -1;
         if (m) imat_delete(m);
         return ok;
       }},
      {"pnm_info", pgm,
       [](const char *p) {
         char type;
         int w = 0, h = 0, max = 0;
         return pnm_info(p, &type, &w, &h, &max, nullptr, 0) == 1 && type == '5' && w == 4 && max == 255;
       }},
      {"pnm_type", pgm, [](const char *p) { return pnm_type(p) == '5'; }},
      {"pnm_info, header cut short", bytes_of("P5\n4"),
       [](const char *p) {
         char type;
         int w = 0, h = 0, max = 0;
         return pnm_info(p, &type, &w, &h, &max, nullptr, 0) == 1 && w == 4 && max == 0;
       }},
      {"wav_info", wav,
       [](const char *p) {
         int c = 0, r = 0, b = 0, s = 0;
         return wav_info(p, &c, &r, &b, &s) == 1 && c == 2 && r == 8000 && b == 16 && s == 4;
       }},
      {"wav_info, header cut short", Bytes(wav.begin(), wav.begin() + 22),
       [](const char *p) {
         int c = 9, r = 9, b = 9, s = 9;
         return wav_info(p, &c, &r, &b, &s) == 1 && c == 0 && r == 0;
       }},
      {"mat_wav_read", wav,
       [](const char *p) {
         mat m = mat_wav_read(p);
         bool ok = m && mat_height(m) == 2 && mat_width(m) == 1 && m[0][0] == 7 && m[1][0] == -7;
         if (m) mat_delete(m);
         return ok;
       }},
      {"imat_wav_read", wav,
       [](const char *p) {
         imat m = imat_wav_read(p);
         bool ok = m && imat_height(m) == 2 && imat_width(m) == 1 && m[1][0] == -7;
         if (m) imat_delete(m);
         return ok;
       }},
      {"bvec_file_read_bits, every bit", Bytes{0xB1, 0xC0},
       [](const char *p) {
         bvec v = bvec_file_read_bits(p, 0);
         bool ok = bvec_length(v) == 16 && v[0] == 1 && v[1] == 0 && v[8] == 1;
         bvec_delete(v);
         return ok;
       }},
      {"bvec_file_read_bits, 10 bits", Bytes{0xB1, 0xC0},
       [](const char *p) {
         bvec v = bvec_file_read_bits(p, 10);
         bool ok = bvec_length(v) == 10 && v[9] == 1;
         bvec_delete(v);
         return ok;
       }},
  };
}

class Opening : public files::TempDir {};

// The reader runs in a child process; a second thread there opens the FIFO
// for writing, writes the bytes and closes it. A reader that held a write end
// of its own would wait for ever: the alarm ends the child then, and the case
// fails instead of hanging the suite.
TEST_F(Opening, FifosEndWhenTheirWriterCloses) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    std::string p = path("fifo");
    ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
    EXPECT_EXIT(
        {
          alarm(10);
          std::thread writer([&] {
            int fd = open(p.c_str(), O_WRONLY);
            if (fd < 0) std::_Exit(5);
            size_t done = 0;
            while (done < c.bytes.size()) {
              ssize_t r = write(fd, c.bytes.data() + done, c.bytes.size() - done);
              if (r <= 0) break;
              done += size_t(r);
            }
            close(fd);
          });
          bool ok = c.read(p.c_str());
          writer.join();
          std::_Exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    unlink(p.c_str());
  }
}

// A file of mode 0444 is read by its owner and by others. Run as root, whom
// no mode stops, the child reads it as the unprivileged user nobody, so the
// case still tells whether the reader asked for write access.
TEST_F(Opening, ReadOnlyFilesAreRead) {
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    std::string p = path("read-only");
    files::spit(p, c.bytes);
    ASSERT_EQ(chmod(p.c_str(), 0444), 0);
    EXPECT_EXIT(
        {
          if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(4);
          std::_Exit(c.read(p.c_str()) ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    unlink(p.c_str());
  }
}

} // namespace
