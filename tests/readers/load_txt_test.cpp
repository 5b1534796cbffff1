// The field loader: layouts and number forms, and the block reader held to the
// fscanf loader value for value and bit for bit on random and adversarial
// texts, including tokens that cross block boundaries.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/plain_forms.hpp"
#include "readers/field_reader.hpp"
#include "tests/cli/run_tool.hpp"

namespace {

// A path in the temporary directory that no other test process uses.
std::string temp_path(const std::string &name) {
  return testing::TempDir() + "/load_txt_" + std::to_string(getpid()) + "_" + name;
}

std::string write_file(const std::string &name, const std::string &text) {
  std::string path = temp_path(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// What read_field_columns gives on path: read as a regular file with the
// given threads and chunks of at least min_chunk bytes, or as a stream (a
// pipe fed by cat) when threads is 0.
FieldReading read_with(const std::string &path, int rows, int cols, int threads, long long min_chunk) {
  FieldReading r;
  if (threads == 0) {
    FILE *p = popen(("cat '" + path + "'").c_str(), "r");
    read_field_columns(fileno(p), rows, cols, 1, 0, &r);
    pclose(p);
  } else {
    int fd = open(path.c_str(), O_RDONLY);
    read_field_columns(fd, rows, cols, threads, min_chunk, &r);
    close(fd);
  }
  return r;
}

// Reads the file at path with the fscanf loader and with read_field_columns on
// 1, 2, 3 and 8 threads with chunks of every size down to a byte, and as a
// stream: the same number of values stored, each with the same bits in its
// column-order place, and the same failure with the same place.
void expect_same_reading(const std::string &path, int rows, int cols, const std::string &what) {
  mat a = mat_new(rows, cols);
  FILE *fa = std::fopen(path.c_str(), "r");
  ASSERT_TRUE(fa);
  int na = plain::read_field(fa, a);
  std::fclose(fa);
  struct Way {
    int threads;
    long long min_chunk;
  } ways[] = {{1, 0}, {1, 1}, {2, 1}, {3, 1}, {8, 1}, {8, 7}, {0, 0}};
  FieldReading first{};
  for (const Way &way : ways) {
    FieldReading r = read_with(path, rows, cols, way.threads, way.min_chunk);
    std::string how =
        what + " (threads " + std::to_string(way.threads) + ", chunk " + std::to_string(way.min_chunk) + ")";
    EXPECT_EQ(r.count, na) << how;
    EXPECT_EQ(r.end == FieldEnd::complete, na == rows * cols) << how;
    if (r.end == FieldEnd::complete && na == rows * cols) {
      for (int k = 0; k < na; k++) {
        double x = a[k / cols][k % cols], y = r.values[(k % cols) * rows + k / cols];
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "value " << k << ": " << x << " vs " << y << " in " << how;
      }
    }
    if (&way == ways) {
      first = r;
    } else {
      EXPECT_EQ(r.end, first.end) << how;
      if (r.end == FieldEnd::not_a_number || r.end == FieldEnd::too_long) {
        EXPECT_EQ(r.offset, first.offset) << how;
        EXPECT_EQ(r.line, first.line) << how;
        EXPECT_EQ(r.column, first.column) << how;
        EXPECT_EQ(std::string(r.word, size_t(r.word_bytes)), std::string(first.word, size_t(first.word_bytes))) << how;
      }
      vec_delete(r.values);
    }
  }
  vec_delete(first.values);
  mat_delete(a);
}

// What a forked child did: its exit status (-1 when a signal ended it) and
// what it wrote to standard output and standard error.
struct ChildRun {
  int status;
  std::string out, err;
};

// Writes text to fd, repeated times times (for ever when times < 0), then exits.
[[noreturn]] void feed_and_exit(int fd, const std::string &text, long long times) {
  signal(SIGPIPE, SIG_DFL);
  for (long long i = 0; times < 0 || i < times; i++)
    for (size_t done = 0; done < text.size();) {
      ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n <= 0) _exit(0);
      done += size_t(n);
    }
  _exit(0);
}

// Runs fn in a forked child with its standard output and error caught, its
// address space limited to as_limit bytes when that is not 0, and, when
// input is given, its standard input a pipe fed with input repeated times
// times (for ever when times < 0) by a process of its own.
ChildRun run_child(const std::function<void()> &fn, rlim_t as_limit = 0, const std::string *input = nullptr,
                   long long times = 1) {
  std::string out_path = temp_path("child_out.txt"), err_path = temp_path("child_err.txt");
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    if (input) {
      int fds[2];
      if (pipe(fds) != 0) _exit(90);
      if (fork() == 0) {
        close(fds[0]);
        feed_and_exit(fds[1], *input, times);
      }
      close(fds[1]);
      dup2(fds[0], 0);
    }
    if (as_limit) {
      struct rlimit lim = {as_limit, as_limit};
      setrlimit(RLIMIT_AS, &lim);
    }
    fn();
    std::fflush(nullptr);
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(out_path), slurp(err_path)};
}

// A refused file keeps its one line on standard output and says on standard
// error why and where, the same from a file on one or eight threads and from
// a stream.
TEST(LoadTxtFailure, SaysWhyAndWhere) {
  struct Case {
    std::string text;
    int rows, cols;
    std::string why;
  } cases[] = {
      {"1\t2\t3\n4\tx\t6\n", 2, 3, "line 2, column 3: \"x\" is not a number"},
      {"1 2\n\n  3 4x 5 6", 2, 3, "line 3, column 5: \"4x\" is not a number"},
      {"1,5 2,5\n", 1, 2, "line 1, column 1: \"1,5\" is not a number; numbers are separated by white space"},
      {"1;2;3", 1, 3, "line 1, column 1: \"1;2;3\" is not a number; numbers are separated by white space"},
      {"1 2-x 3", 1, 4, "line 1, column 3: \"2-x\" is not a number"},
      {"1 2 3 4 5", 2, 3, "the file holds 5 numbers; 2 x 3 = 6 are needed"},
      {"", 1, 1, "the file holds 0 numbers; 1 x 1 = 1 are needed"},
      {"1 2\n\xc3\xa9t\xc3\xa9 4", 1, 4, "line 2, column 1: \"\xc3\xa9t\xc3\xa9\" is not a number"},
      {"1 2 a\x01\"\\\xff\x7f", 1, 3, "line 1, column 5: \"a\\x01\\\"\\\\\\xFF\\x7F\" is not a number"},
      {"1 " + std::string(50, 'z') + " 3", 1, 3,
       "line 1, column 3: \"" + std::string(40, 'z') + "\"... is not a number"},
      {"1 " + std::string(1 << 20, '1') + "1 3", 1, 3,
       "line 1, column 3: \"" + std::string(40, '1') + "\"... is too long for a number (more than 1048576 characters)"},
  };
  for (const Case &c : cases) {
    std::string path = write_file("refused.txt", c.text);
    for (const char *threads : {"1", "8", "stream"}) {
      bool stream = std::string(threads) == "stream";
      ChildRun r = run_child(
          [&] {
            setenv("VEXARO_THREADS", stream ? "1" : threads, 1);
            load_field_columns(stream ? "-" : path.c_str(), c.rows, c.cols);
          },
          0, stream ? &c.text : nullptr);
      std::string shown = stream ? "-" : path;
      EXPECT_EQ(r.status, 1) << c.why << " " << threads;
      EXPECT_EQ(r.out, "load_TXT: Problem reading " + shown + "\n") << c.why << " " << threads;
      EXPECT_EQ(r.err, c.why + "\n") << threads;
    }
  }
}

// A number of exactly the longest length is read; one character more is refused.
TEST(LoadTxt, LongestNumberIsTakenOneMoreIsRefused) {
  std::string longest = "0." + std::string(field_max_number - 3, '0') + "5";
  ASSERT_EQ(longest.size(), size_t(field_max_number));
  for (int extra : {0, 1}) {
    std::string path = write_file(
        "longest.txt", "1 " + longest.substr(0, 2) + std::string(size_t(extra), '0') + longest.substr(2) + " 3");
    for (int threads : {0, 1, 3}) {
      FieldReading r = read_with(path, 1, 3, threads, 1);
      EXPECT_EQ(r.end, extra ? FieldEnd::too_long : FieldEnd::complete) << extra << " " << threads;
      if (!extra) {
        EXPECT_EQ(r.values[1], 0.0); // 5e-1048574 underflows
      }
      vec_delete(r.values);
    }
  }
}

// Under a limit on the address space, memory follows what the input holds:
// a short file with a huge declared size fails at once with the read failure,
// a huge number or an endless stream of digits is refused, and a field that
// cannot be had ends with the out-of-memory message.
TEST(LoadTxtFailure, MemoryFollowsTheInput) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space limit";
#endif
  const rlim_t limit = rlim_t(400) << 20;
  std::string small = write_file("small.txt", "1 2 3 4 5 6 7 8\n");
  for (int rows : {50000000, 2147483647}) {
    ChildRun r = run_child([&] { load_field_columns(small.c_str(), rows, 1); }, limit);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "load_TXT: Problem reading " + small + "\n");
    EXPECT_EQ(r.err,
              "the file holds 8 numbers; " + std::to_string(rows) + " x 1 = " + std::to_string(rows) + " are needed\n");
  }
  std::string digits = "1";
  ChildRun endless = run_child([&] { load_field_columns("-", 8, 8); }, limit, &digits, -1);
  EXPECT_EQ(endless.status, 1);
  EXPECT_EQ(endless.out, "load_TXT: Problem reading -\n");
  EXPECT_EQ(endless.err.substr(0, 23), "line 1, column 1: \"1111");
  EXPECT_NE(endless.err.find("is too long for a number"), std::string::npos);

  std::string huge = write_file("huge_number.txt", std::string(size_t(50) << 20, '0') + "500");
  ChildRun big = run_child([&] { load_field_columns(huge.c_str(), 1, 1); }, limit);
  EXPECT_EQ(big.status, 1);
  EXPECT_EQ(big.out, "load_TXT: Problem reading " + huge + "\n");
  EXPECT_NE(big.err.find("is too long for a number"), std::string::npos);

  // 60 million values arrive through a pipe, more than 400 MiB can hold.
  std::string zeros;
  for (int i = 0; i < 32768; i++) zeros += "0\n";
  ChildRun oom = run_child([&] { load_field_columns("-", 60000000, 1); }, limit, &zeros, 60000000 / 32768 + 1);
  EXPECT_EQ(oom.status, 1);
  EXPECT_EQ(oom.out, "");
  EXPECT_EQ(oom.err.rfind("vexaro: out of memory: cannot allocate ", 0), 0u) << oom.err;

  // The same for a file that holds all the values: the field is made whole.
  std::string many;
  for (int i = 0; i < 1000; i++) many += zeros;
  std::string path = write_file("many_zeros.txt", many);
  ChildRun whole = run_child([&] { load_field_columns(path.c_str(), 32768000, 1); }, rlim_t(150) << 20);
  EXPECT_EQ(whole.status, 1);
  EXPECT_EQ(whole.out, "");
  EXPECT_EQ(whole.err, "vexaro: out of memory: cannot allocate 262144064 bytes\n");
  std::remove(path.c_str());
  std::remove(huge.c_str());
}

// Standard input that is a regular file is read from where it stands, as a
// stream would be; a regular file that reports no size (the kernel's own) is
// read to its end.
TEST(LoadTxt, FilesReadFromWhereTheyStand) {
  std::string path = write_file("offset.txt", "junk 1 2\n3 4 x");
  for (int threads : {1, 3}) {
    FieldReading r;
    int fd = open(path.c_str(), O_RDONLY);
    lseek(fd, 5, SEEK_SET);
    read_field_columns(fd, 2, 2, threads, 1, &r);
    EXPECT_EQ(r.end, FieldEnd::complete);
    EXPECT_EQ(r.values[0], 1);
    EXPECT_EQ(r.values[3], 4);
    vec_delete(r.values);
    lseek(fd, 5, SEEK_SET);
    read_field_columns(fd, 1, 5, threads, 1, &r);
    EXPECT_EQ(r.end, FieldEnd::not_a_number);
    EXPECT_EQ(r.offset, 8);
    EXPECT_EQ(r.line, 2);
    EXPECT_EQ(r.column, 5);
    vec_delete(r.values);
    close(fd);
  }
  FILE *f = std::fopen("/proc/sys/kernel/pid_max", "r");
  double want = 0;
  ASSERT_TRUE(f && std::fscanf(f, "%lf", &want) == 1);
  std::fclose(f);
  mat m = load_TXT("/proc/sys/kernel/pid_max", 1, 1);
  EXPECT_EQ(m[0][0], want);
  mat_delete(m);
}

// "-" reads standard input; the values are those of the same text in a file.
TEST(LoadTxt, DashReadsStandardInput) {
  std::string text = "1\t2\t3\n4\t5\t6\n";
  ChildRun r = run_child(
      [] {
        vec v = load_field_columns("-", 2, 3);
        const double want[] = {1, 4, 2, 5, 3, 6};
        for (int i = 0; i < 6; i++)
          if (v[i] != want[i]) _exit(3);
        vec_delete(v);
        mat m = load_TXT("-", 1, 1); // the input is used up
        (void)m;
      },
      0, &text);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "load_TXT: Problem reading -\n");
  EXPECT_EQ(r.err, "the file holds 0 numbers; 1 x 1 = 1 are needed\n");
}

TEST(LoadTxt, LineStructurePlaysNoPart) {
  const char *layouts[] = {"1\t2\t3\n4\t5\t6\n", "1 2 3 4 5 6", "1\n2\n3\n4\n5\n6\n", "  1 2\n\n 3\t4 5 \n6 7 8 junk",
                           "1\r\n2\v3\f4 5 6x"};
  for (const char *text : layouts) {
    mat m = load_TXT(write_file("ok.txt", text).c_str(), 2, 3);
    ASSERT_EQ(mat_height(m), 2);
    ASSERT_EQ(mat_width(m), 3);
    for (int i = 0; i < 6; i++) EXPECT_EQ(m[i / 3][i % 3], i + 1) << text;
    mat_delete(m);
  }
}

TEST(LoadTxt, NumbersInEveryScanfForm) {
  mat m = load_TXT(write_file("forms.txt", "+1.5 -2e3 .25 0x10 inf -NaN 1e 0x.8p1 INFINITY 2e-").c_str(), 1, 10);
  double want[] = {1.5, -2000, 0.25, 16, INFINITY, NAN, 1, 1, INFINITY, 2};
  for (int j = 0; j < 10; j++) {
    if (std::isnan(want[j])) EXPECT_TRUE(std::isnan(m[0][j]) && std::signbit(m[0][j]));
    else EXPECT_EQ(m[0][j], want[j]) << j;
  }
  mat_delete(m);
}

TEST(LoadTxtDeath, ShortOrMalformedFileExitsWithItsMessage) {
  for (const char *text : {"1 2 3 4 5", "1 2 3 x 5 6", "1 2 3 0x 5 6", "1 2 nan(1) 4 5 6"}) {
    std::string path = write_file("bad.txt", text);
    EXPECT_EXIT(load_TXT(path.c_str(), 2, 3), testing::ExitedWithCode(1), "") << text;
  }
}

// Texts where the C library's reading is easy to get wrong: where a number
// ends, what is left for the next one, and the forms from_chars does not take.
TEST(LoadTxt, AdversarialTokensReadAsFscanfReadsThem) {
  const char *texts[] = {
      "1e 2",
      "1e+ 2",
      "1e-x 2",
      "1ex 2",
      "1E5e 2",
      "1e5.5 2",
      "1..2 3",
      "1.e5 2",
      "-.5 2",
      "- 2",
      "+ 2",
      ". 2",
      "-. 2",
      "+-1 2",
      "--1 2",
      "0x 2",
      "0xg 2",
      "0x. 2",
      "0x.p1 2",
      "0x1p 2",
      "0x1p+ 2",
      "0x1P-2 2",
      "-0x1.8p3 2",
      "+0X1e 2",
      "00x1 2",
      "0x+1 2",
      "0e 2",
      "0ex 2",
      "1p3 2",
      "inf 2",
      "infx 2",
      "infin 2",
      "infinity 2",
      "-Infinity 2",
      "+iNf 2",
      "nan 2",
      "-nan 2",
      "+NaN 2",
      "nan( 2",
      "nan(12) 2",
      "nanx 2",
      "na 2",
      "in 2",
      "1,5 2",
      "1e400 2",
      "-1e400 2",
      "1e-400 2",
      "4.9e-324 2",
      "2.4703282292062327e-324 2",
      "2.4703282292062328e-324 2",
      "1.7976931348623157e308 2",
      "1.7976931348623158e308 2",
      "1.797693134862315807937289714053e308 2",
      "0.000000000000000000000000000001 2",
      "9007199254740993 2",
      "9007199254740993.0000000000000000000001 2",
      "\xa0"
      "1 2",
      "1 2\xa0",
      "00000000000000000000000000001.5 2",
      "-0 -0.0",
      "0x0p-99999 1",
      "1e-99999999999999999999 2",
      "1e99999999999999999999 2",
      "123456789012345678901234567890 2",
      "0x0000000000000000000001.8p1 2",
      "0x.00000000000000000001p0 2",
      "0x1.fffffffffffff8p0 2",
      "0x20000000000000p0 2",
      "0x20000000000001p0 2",
      "0x123456789abcdef01p0 2",
      "0x1p-1074 2",
      "0x1p-1075 2",
      "0x3p-1076 2",
      "0x1.8p-1074 2",
      "0x1p1024 2",
      "0x1p1023 2",
      "-0x0p0 2",
      "0X1P+3 2",
      "+0x1p1 2",
      "1e22 2",
      "1e23 2",
      "9007199254740993e-22 2",
      "+.5 2",
      "+-1 2",
      "+nan 2",
      "-INFINITY 2",
      "infinityx 2",
  };
  for (const char *t : texts) {
    std::string text = t;
    std::string path = write_file("adv.txt", text);
    expect_same_reading(path, 1, 2, text);
    expect_same_reading(path, 1, 1, text);
  }
  // Texts with a NUL byte inside.
  for (std::string text : {std::string("1 \0 2", 5), std::string("1\0 2", 4), std::string("1 2\0", 4)}) {
    std::string path = write_file("nul.txt", text);
    expect_same_reading(path, 1, 2, "text with NUL");
  }
}

// Words longer than the stretch searched for white space at a chunk's start,
// so that chunks are cut inside a word: numbers run together ("1-1-1..."), a
// word that fails deep inside, and a run that ends in the last value needed.
TEST(LoadTxt, WordsLongerThanAChunkReadAsFscanfReadsThem) {
  std::string run;
  for (int i = 0; i < 40000; i++) run += "1-";
  const struct {
    std::string text;
    int cols;
  } cases[] = {
      {"5 " + run + "1 7 8", 40004},
      {"5 " + run + "1 7 8", 40002},
      {"5 " + run + "x 7 8", 40004},
      {"5 " + std::string(100000, '7') + " 6", 3},
      {"5 " + run.substr(0, 70000) + "e 7", 35003},
  };
  for (const auto &c : cases)
    expect_same_reading(write_file("long_words.txt", c.text), 1, c.cols, c.text.substr(0, 12));
}

// Everything the built tool writes for the field at path (standard output,
// then standard error) and its exit status, on the given number of threads.
std::string tool_run(const std::string &path, int rows, int cols, int threads) {
  setenv("VEXARO_THREADS", std::to_string(threads).c_str(), 1);
  ToolRun r = run_tool("'" + path + "' " + std::to_string(rows) + " " + std::to_string(cols) + " 0.05");
  unsetenv("VEXARO_THREADS");
  return r.out + "--- stderr\n" + r.err + "--- status " + std::to_string(r.status);
}

// The tool's whole output, failures included, is the same on 1, 2, 3 and 8
// threads for a field of several chunks: intact, with a bad word in the last
// value needed, just after it, and at the start, inside and at the end of the
// words around each chunk's nominal start.
TEST(LoadTxt, ToolOutputSameOnEveryThreadCount) {
  const int rows = 1000, cols = 1200, n = rows * cols;
  std::mt19937_64 g(5);
  std::normal_distribution<double> noise(0, 1);
  std::vector<std::string> words(size_t(n) + 3);
  for (std::string &w : words) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6f", noise(g));
    w = b;
  }
  words[12345] = "25.0";
  auto text_of = [&](const std::vector<std::string> &ws) {
    std::string t;
    for (size_t k = 0; k < ws.size(); k++) t += ws[k] + ((k + 1) % cols ? "\t" : "\n");
    return t;
  };
  std::string intact = text_of(words);
  // The word holding byte offset at.
  auto word_at = [&](size_t at) {
    size_t k = 0, o = 0;
    while (o + words[k].size() + 1 <= at) o += words[k++].size() + 1;
    return k;
  };
  std::vector<std::pair<std::string, size_t>> spoilt = {{"last needed", size_t(n) - 1}, {"just after", size_t(n)}};
  for (int chunk = 1; chunk <= 8; chunk++) {
    size_t k = word_at(size_t(chunk) << 20);
    for (size_t d : {size_t(0), size_t(1)}) spoilt.push_back({"around chunk " + std::to_string(chunk), k + d});
  }
  std::vector<std::string> texts = {intact};
  for (const auto &[where, k] : spoilt) {
    std::vector<std::string> ws = words;
    // Inside a word, "x" leaves a number before it: in the last value needed
    // that number is the value and the rest is never read.
    ws[k] = where.rfind("around", 0) == 0 ? ws[k].substr(0, 3) + "x" + ws[k].substr(3) : "x" + ws[k];
    texts.push_back(text_of(ws));
  }
  for (size_t i = 0; i < texts.size(); i++) {
    std::string path = write_file("tool_field.txt", texts[i]);
    std::string one = tool_run(path, rows, cols, 1);
    for (int threads : {2, 3, 8}) EXPECT_EQ(tool_run(path, rows, cols, threads), one) << i << " on " << threads;
    bool loads = i == 0 || spoilt[i - 1].first == "just after";
    EXPECT_NE(one.find(loads ? "--- status 0" : "--- status 1"), std::string::npos) << i << ": " << one.substr(0, 200);
  }
}

// One random token: mostly numbers in the many shapes "%lf" takes, sometimes
// a malformed or partial one unless clean.
std::string random_token(std::mt19937_64 &g, bool clean = false) {
  std::uniform_int_distribution<int> pick(0, clean ? 81 : 99);
  auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += char('0' + g() % 10);
    return s;
  };
  auto random_double = [&]() {
    uint64_t bits = g();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return std::isfinite(d) ? d : 1.0;
  };
  char buf[1400];
  int k = pick(g);
  if (k < 25) {
    std::snprintf(buf, sizeof buf, "%.17g", random_double());
  } else if (k < 40) {
    std::normal_distribution<double> noise(0, 1e3);
    std::snprintf(buf, sizeof buf, "%.*f", int(g() % 12), noise(g));
  } else if (k < 50) {
    // Near or exactly halfway between two neighbouring doubles.
    double a = std::ldexp(1.0 + double(g() % (1u << 30)) / (1u << 30), int(g() % 200) - 100);
    long double mid = ((long double)a + (long double)std::nextafter(a, 2 * a)) / 2;
    std::snprintf(buf, sizeof buf, "%.*Le", int(g() % 2 ? 40 : 1000), mid);
  } else if (k < 60) {
    std::string s = g() % 3 == 0 ? "-" : (g() % 5 == 0 ? "+" : "");
    s += digits(int(g() % 25));
    if (g() % 2) {
      s += '.';
      s += digits(int(g() % 25));
    }
    if (clean && s.find_first_of("0123456789") == std::string::npos) s += '0';
    if (g() % 2) {
      s += g() % 2 ? "e" : "E";
      int sg = int(g() % 3);
      if (sg) s += sg == 1 ? "+" : "-";
      s += digits(int(g() % 4));
    }
    return s;
  } else if (k < 70) {
    std::snprintf(buf, sizeof buf, g() % 2 ? "%a" : "%A", random_double());
  } else if (k < 75) {
    std::string s = "0.";
    s += digits(300 + int(g() % 600)) + "e" + std::to_string(int(g() % 40) - 20);
    return s;
  } else if (k < 82) {
    const char *special[] = {"inf",  "INF",  "Infinity", "-inf",   "+INFINITY", "nan", "NaN",
                             "-nan", "+nan", "4.9e-324", "1e-320", "1e309",     "-0",  "0x1p-1074"};
    return special[g() % (sizeof special / sizeof *special)];
  } else if (k < 85) {
    const char *bad[] = {"1e", "1e+", "0x", "0x.", "+", "-", ".", "x", "1,5", "nan(1)", "infin", "0x1p"};
    return bad[g() % (sizeof bad / sizeof *bad)];
  } else {
    return std::to_string(int64_t(g() % 2000001) - 1000000);
  }
  return buf;
}

// White space, or none at all unless clean (so that tokens run together).
std::string random_separator(std::mt19937_64 &g, bool clean = false) {
  static const char ws[] = " \t\n\r\v\f";
  std::string s;
  int n = !clean && g() % 20 == 0 ? 0 : 1 + int(g() % 3);
  for (int i = 0; i < n; i++) s += ws[g() % 6];
  return s;
}

TEST(LoadTxt, MatchesFscanfOnRandomTexts) {
  std::mt19937_64 g(2024);
  for (int trial = 0; trial < 1500; trial++) {
    int tokens = 1 + int(g() % 40);
    std::string text = g() % 4 == 0 ? random_separator(g) : "";
    for (int k = 0; k < tokens; k++) text += random_token(g) + random_separator(g);
    int cols = 1 + int(g() % 8);
    int rows = 1 + int(g() % (tokens / cols + 2));
    expect_same_reading(write_file("random.txt", text), rows, cols, "trial " + std::to_string(trial));
  }
}

// More than a few pieces of text, with numbers of every length and one token
// longer than a piece, so that tokens and separators cross piece boundaries.
TEST(LoadTxt, MatchesFscanfAcrossBlockBoundaries) {
  std::mt19937_64 g(99);
  std::string text;
  int count = 0;
  while (text.size() < (size_t(5) << 20)) {
    if (count == 20000) text += "1." + std::string(size_t(3) << 18, '3') + "e-1 ";
    else text += random_token(g, true) + random_separator(g, true) + (g() % 50 == 0 ? std::string(4000, ' ') : "");
    count++;
  }
  std::string path = write_file("blocks.txt", text);
  ASSERT_GT(count, 20000);
  expect_same_reading(path, count / 100, 100, "large text");
  expect_same_reading(path, 1, count + 5, "large text, too few values");
}

} // namespace
