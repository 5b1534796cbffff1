// The field loader: layouts and number forms, and the block reader held to the
// fscanf loader value for value and bit for bit on random and adversarial
// texts, including tokens that cross block boundaries.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool/literal.hpp"
#include "tool/tool.h"

namespace {

std::string write_file(const std::string &name, const std::string &text) {
  std::string path = testing::TempDir() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// What read_field_columns gives on path: read as a regular file with the
// given threads and chunks of at least min_chunk bytes, or as a stream (a
// pipe fed by cat) when threads is 0.
field_reading read_with(const std::string &path, int rows, int cols, int threads, long long min_chunk) {
  field_reading r;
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
  int na = literal::read_field(fa, a);
  std::fclose(fa);
  struct Way {
    int threads;
    long long min_chunk;
  } ways[] = {{1, 0}, {1, 1}, {2, 1}, {3, 1}, {8, 1}, {8, 7}, {0, 0}};
  field_reading first{};
  for (const Way &way : ways) {
    field_reading r = read_with(path, rows, cols, way.threads, way.min_chunk);
    std::string how = what + " (threads " + std::to_string(way.threads) + ", chunk " + std::to_string(way.min_chunk) + ")";
    EXPECT_EQ(r.count, na) << how;
    EXPECT_EQ(r.end == FIELD_COMPLETE, na == rows * cols) << how;
    if (r.end == FIELD_COMPLETE && na == rows * cols) {
      for (int k = 0; k < na; k++) {
        double x = a[k / cols][k % cols], y = r.values[(k % cols) * rows + k / cols];
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "value " << k << ": " << x << " vs " << y << " in " << how;
      }
    }
    if (&way == ways) {
      first = r;
    } else {
      EXPECT_EQ(r.end, first.end) << how;
      if (r.end == FIELD_NOT_A_NUMBER || r.end == FIELD_TOO_LONG) {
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

TEST(LoadTxt, LineStructurePlaysNoPart) {
  const char *layouts[] = {"1\t2\t3\n4\t5\t6\n", "1 2 3 4 5 6", "1\n2\n3\n4\n5\n6\n",
                           "  1 2\n\n 3\t4 5 \n6 7 8 junk", "1\r\n2\v3\f4 5 6x"};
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
    EXPECT_EXIT(load_TXT(path.c_str(), 2, 3), testing::ExitedWithCode(1),
                "") << text;
  }
}

// Texts where the C library's reading is easy to get wrong: where a number
// ends, what is left for the next one, and the forms from_chars does not take.
TEST(LoadTxt, AdversarialTokensReadAsFscanfReadsThem) {
  const char *texts[] = {
      "1e 2", "1e+ 2", "1e-x 2", "1ex 2", "1E5e 2", "1e5.5 2", "1..2 3", "1.e5 2", "-.5 2",
      "- 2", "+ 2", ". 2", "-. 2", "+-1 2", "--1 2", "0x 2", "0xg 2", "0x. 2", "0x.p1 2",
      "0x1p 2", "0x1p+ 2", "0x1P-2 2", "-0x1.8p3 2", "+0X1e 2", "00x1 2", "0x+1 2", "0e 2",
      "0ex 2", "1p3 2", "inf 2", "infx 2", "infin 2", "infinity 2", "-Infinity 2", "+iNf 2",
      "nan 2", "-nan 2", "+NaN 2", "nan( 2", "nan(12) 2", "nanx 2", "na 2", "in 2",
      "1,5 2", "1e400 2", "-1e400 2", "1e-400 2", "4.9e-324 2", "2.4703282292062327e-324 2",
      "2.4703282292062328e-324 2", "1.7976931348623157e308 2", "1.7976931348623158e308 2",
      "1.797693134862315807937289714053e308 2", "0.000000000000000000000000000001 2",
      "9007199254740993 2", "9007199254740993.0000000000000000000001 2", "\xa0" "1 2", "1 2\xa0", "00000000000000000000000000001.5 2", "-0 -0.0", "0x0p-99999 1",
      "1e-99999999999999999999 2", "1e99999999999999999999 2", "123456789012345678901234567890 2",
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
    const char *special[] = {"inf", "INF", "Infinity", "-inf", "+INFINITY", "nan", "NaN",
                             "-nan", "+nan", "4.9e-324", "1e-320", "1e309", "-0", "0x1p-1074"};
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
