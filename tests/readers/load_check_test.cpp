// The loader's account of a file against the sizes asked for: the lines its
// values fall into, whether it goes on after the values needed, the warning
// made of them, and the byte order mark passed over at the input's start;
// the same on every path (one thread or several, chunks down to a byte, a
// stream), on tables of layouts and on random texts held to a line-by-line
// reference.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "readers/field_reader.hpp"

namespace {

std::string write_file(const std::string &name, const std::string &text) {
  std::string path = testing::TempDir() + "/load_check_" + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The ways a file is read: threads and least chunk size, threads 0 being a
// stream (a pipe fed by cat).
struct Way {
  int threads;
  long long min_chunk;
};
const Way ways[] = {{1, 0}, {1, 1}, {3, 1}, {8, 2}, {4, 0}, {0, 0}};

std::string how(const Way &w) {
  return w.threads == 0 ? std::string("stream")
                        : std::to_string(w.threads) + " threads, chunks of " + std::to_string(w.min_chunk);
}

FieldReading read_with(const std::string &path, int rows, int cols, const Way &w) {
  FieldReading r;
  if (w.threads == 0) {
    FILE *p = popen(("cat '" + path + "'").c_str(), "r");
    read_field_columns(fileno(p), rows, cols, 1, 0, &r);
    pclose(p);
  } else {
    int fd = open(path.c_str(), O_RDONLY);
    read_field_columns(fd, rows, cols, w.threads, w.min_chunk, &r);
    close(fd);
  }
  return r;
}

std::string mismatch(const FieldReading &r, int rows, int cols) {
  char buf[512];
  field_mismatch_text(&r, rows, cols, buf, sizeof buf);
  return buf;
}

TEST(LoadCheck, WarnsWhenTheFileDoesNotMatchTheSizes) {
  const std::string goes_on_6 =
      "the file goes on after the first SizeX x SizeY = 2 x 3 = 6 numbers, and the rest is not read";
  const std::string swapped =
      "the file holds 2 lines of 3 numbers, but SizeX x SizeY = 3 x 2 asks for 3 rows of 2 numbers";
  struct Case {
    const char *text;
    int rows, cols;
    std::string warning;
  } cases[] = {
      // matching, however the lines end
      {"1 2 3\n4 5 6\n", 2, 3, ""},
      {"1 2 3\n4 5 6", 2, 3, ""},
      {"1 2 3\n4 5 6\n\n\n \t\n", 2, 3, ""},
      {"\n\n1\t2\t3\r\n\r\n4\t5\t6\t\r\n", 2, 3, ""},
      {"1 2 3\n\t4 5 6\n\t7 8 9\n\t1 2 3\n", 4, 3, ""},
      // layouts that tell nothing of the sizes: one line, one value a line,
      // lines of different lengths
      {"1 2 3 4 5 6\n", 2, 3, ""},
      {"1\n2\n3\n4\n5\n6\n", 2, 3, ""},
      {"1 2 3 4\n5 6\n", 2, 3, ""},
      {"1 2\n3 4\n5 6 7\n", 2, 3,
       "the file holds 2 lines of 2 numbers, but SizeX x SizeY = 2 x 3 asks for 2 rows of 3 numbers; the file goes on "
       "after the first 6 numbers, and the rest is not read"},
      // swapped sizes
      {"1 2 3\n4 5 6\n", 3, 2, swapped},
      {"1 2 3\n\n4 5 6\n\n", 3, 2, swapped},
      {"1 2 3\n4 5 6", 3, 2, swapped},
      {"1 2 3\n\t4 5 6\n\t", 3, 2, swapped},
      {"1 2 3\n4 5 6\n", 1, 6,
       "the file holds 2 lines of 3 numbers, but SizeX x SizeY = 1 x 6 asks for 1 row of 6 numbers"},
      {"1 2 3\n4 5 6\n", 6, 1,
       "the file holds 2 lines of 3 numbers, but SizeX x SizeY = 6 x 1 asks for 6 rows of 1 number"},
      // more than the values needed
      {"1 2 3\n4 5 6\n7\n", 2, 3, goes_on_6},
      {"1 2 3\n4 5 6 x", 2, 3, goes_on_6},
      {"1 2 3\n4 5 6\n\n   -", 2, 3, goes_on_6},
      {"1 2 3\n4 5 6 7 8 9\n", 2, 3, goes_on_6},
      // both: the lines read are of 3, the rest is left
      {"1 2 3\n4 5 6\n7 8 9\n", 3, 2,
       swapped + "; the file goes on after the first 6 numbers, and the rest is not read"},
      // the last line read goes on after the sixth value: it is no line of
      // the reading, and the lines before it match
      {"1 2\n3 4\n5 6 7\n", 3, 2,
       "the file goes on after the first SizeX x SizeY = 3 x 2 = 6 numbers, and the rest is not read"},
      // a byte order mark is no part of the first line
      {"\xEF\xBB\xBF"
       "1 2 3\n4 5 6\n",
       2, 3, ""},
      {"\xEF\xBB\xBF"
       "1 2 3\n4 5 6\n",
       3, 2, swapped},
  };
  for (const Case &c : cases) {
    std::string path = write_file("case.txt", c.text);
    for (const Way &w : ways) {
      FieldReading r = read_with(path, c.rows, c.cols, w);
      ASSERT_EQ(r.end, FieldEnd::complete) << c.text << " on " << how(w);
      EXPECT_EQ(mismatch(r, c.rows, c.cols), c.warning) << c.text << " on " << how(w);
      vec_delete(r.values);
    }
  }
}

// A word that holds two numbers ("4-5", as fscanf reads it) counts as its
// values, also where a chunk stops at it and the sequential reading takes
// over after the line end before it.
TEST(LoadCheck, WordsOfTwoNumbersCountAsTheirValues) {
  struct Case {
    const char *text;
    int rows, cols;
    bool more;
    long long lines, width;
  } cases[] = {
      {"1 2 3\n4-5 6\n7 8 9\n10 11\n", 3, 3, true, 3, 3},
      {"1 2 3\n\t4-5 6\n7 8 9\n", 3, 3, false, 3, 3},
      {"1 2 3 4\n5-6 7 8\n10 11 12 13 14\n", 2, 4, true, 2, 4},
      {"1 2 3 4\n5-6 7 8 9\n10\n", 2, 4, true, 1, 4},
  };
  for (const Case &c : cases) {
    std::string path = write_file("two.txt", c.text);
    for (const Way &w : ways) {
      FieldReading r = read_with(path, c.rows, c.cols, w);
      ASSERT_EQ(r.end, FieldEnd::complete) << c.text << " on " << how(w);
      EXPECT_EQ(r.more_input, c.more) << c.text << " on " << how(w);
      EXPECT_EQ(r.lines, c.lines) << c.text << " on " << how(w);
      EXPECT_EQ(r.line_width, c.width) << c.text << " on " << how(w);
      vec_delete(r.values);
    }
  }
}

// A reading that fails is told by its own message alone.
TEST(LoadCheck, NoWarningForAFailedReading) {
  std::string path = write_file("short.txt", "1 2 3\n4 5\n");
  for (const Way &w : ways) {
    FieldReading r = read_with(path, 3, 2, w);
    EXPECT_EQ(r.end, FieldEnd::short_input) << how(w);
    EXPECT_EQ(mismatch(r, 3, 2), "") << how(w);
    vec_delete(r.values);
  }
}

// The values after a byte order mark are those of the text without it, and a
// refused word is placed as in that text; only the first mark is passed over,
// and a part of one is a word like any other.
TEST(LoadCheck, ByteOrderMarkAtTheStartIsPassedOver) {
  const std::string mark = "\xEF\xBB\xBF";
  for (const Way &w : ways) {
    FieldReading r = read_with(write_file("bom.txt", mark + "1.5\t-2\n3 4\n"), 2, 2, w);
    ASSERT_EQ(r.end, FieldEnd::complete) << how(w);
    EXPECT_EQ(std::vector<double>(r.values, r.values + 4), (std::vector<double>{1.5, 3, -2, 4})) << how(w);
    vec_delete(r.values);
    r = read_with(write_file("bom_bad.txt", mark + "1 2 x\n"), 1, 3, w);
    EXPECT_EQ(r.end, FieldEnd::not_a_number) << how(w);
    EXPECT_EQ(r.line, 1) << how(w);
    EXPECT_EQ(r.column, 5) << how(w);
    EXPECT_EQ(r.offset, 4) << how(w);
    vec_delete(r.values);
    r = read_with(write_file("bom_twice.txt", mark + mark + "1\n"), 1, 1, w);
    EXPECT_EQ(r.end, FieldEnd::not_a_number) << how(w);
    EXPECT_EQ(std::string(r.word, size_t(r.word_bytes)), mark + "1") << how(w);
    vec_delete(r.values);
    r = read_with(write_file("bom_part.txt",
                             "\xEF\xBB"
                             "1\n"),
                  1, 1, w);
    EXPECT_EQ(r.end, FieldEnd::not_a_number) << how(w);
    EXPECT_EQ(r.column, 1) << how(w);
    vec_delete(r.values);
    r = read_with(write_file("bom_only.txt", mark), 1, 1, w);
    EXPECT_EQ(r.end, FieldEnd::short_input) << how(w);
    EXPECT_EQ(r.count, 0) << how(w);
    vec_delete(r.values);
  }
}

// What the lines of text say for a reading of n values, line by line: the
// lines holding values among the first n (a last one that goes on past the
// n-th value not counted), their common width (0 when they differ), and
// whether a word follows the n-th.
struct Shape {
  long long lines = 0, width = 0;
  bool more = false;
};
Shape reference_shape(const std::string &text, long long n) {
  Shape s;
  bool mixed = false;
  long long taken = 0, words_total = 0;
  std::istringstream in(text);
  std::string line;
  bool open = true;
  while (std::getline(in, line)) {
    std::istringstream ws(line);
    std::string word;
    long long w = 0;
    while (ws >> word) w++;
    words_total += w;
    if (!open || w == 0) continue;
    if (taken + w > n) {
      open = false;
      continue;
    }
    if (s.lines == 0) s.width = w;
    else if (w != s.width) mixed = true;
    s.lines++;
    taken += w;
    if (taken == n) open = false;
  }
  s.more = words_total > n;
  if (mixed) s.width = 0;
  return s;
}

// Random texts of mostly even lines, with blank lines, runs of blanks, tabs,
// carriage returns and words that the short forms do not take, cut at random
// counts of values: every way gives the reference's lines, width and
// whether more follows.
TEST(LoadCheck, LinesMatchALineByLineReadingOnRandomTexts) {
  std::mt19937_64 g(27);
  const char *words[] = {"1", "-2.5", "3e1", "0x1p3", "nan", "123456789012345678901234", "0x1.fffffffffffffp0", "+.5"};
  const char *gaps[] = {" ", "\t", "  ", " \t "};
  // Line ends with white space after them put a '\n' inside a run of white
  // space, where a chunk may end.
  const char *ends[] = {"\n", "\r\n", " \n", "\n\n", "\t\n \n", "\n\t", "\n  ", "\r\n\r\n "};
  for (int round = 0; round < 100; round++) {
    int width = 1 + int(g() % 6), lines = 1 + int(g() % 9);
    std::string text = g() % 5 == 0 ? "\n" : "";
    long long total = 0;
    for (int l = 0; l < lines; l++) {
      int w = g() % 6 == 0 ? 1 + int(g() % 6) : width;
      for (int k = 0; k < w; k++) {
        if (k) text += gaps[g() % 4];
        text += words[g() % 8];
      }
      total += w;
      if (l + 1 < lines || g() % 2) text += ends[g() % 8];
    }
    long long n = 1 + (long long)(g() % uint64_t(total));
    if (g() % 2) n = total;
    // n as rows x cols with cols the common width when that divides it
    int cols = n % width == 0 ? width : 1, rows = int(n / cols);
    Shape want = reference_shape(text, n);
    std::string path = write_file("random.txt", text);
    for (const Way &w : ways) {
      FieldReading r = read_with(path, rows, cols, w);
      ASSERT_EQ(r.end, FieldEnd::complete) << text;
      EXPECT_EQ(r.more_input, want.more) << text << " n " << n << " on " << how(w);
      EXPECT_EQ(r.lines, want.lines) << text << " n " << n << " on " << how(w);
      EXPECT_EQ(r.line_width, want.width) << text << " n " << n << " on " << how(w);
      vec_delete(r.values);
    }
  }
}

} // namespace
