// Tests of the text readers: numbers, complex numbers, vectors and matrices of
// every kind, the constructors from text, and the messages and exit status of
// malformed texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/vectors.hpp"
#include "toolkit/io/parse.h"

namespace {

// A heap copy of exactly the text and its terminator, so that a read past the
// end shows under the address sanitizer.
class Text {
 public:
  // The copy takes n_ + 1 bytes so that the terminator comes along: "12" needs 3. Nothing lies
  // behind it in the block, so a reader that looks one character too far leaves the allocation.
  explicit Text(const char *s) : n_(std::strlen(s)), p_(new char[n_ + 1]) { std::memcpy(p_, s, n_ + 1); }
  ~Text() { delete[] p_; }
  // The destructor frees p_, so a copied Text would free the same block twice.
  Text(const Text &) = delete;
  Text &operator=(const Text &) = delete;
  // Positions returned by a reader must come from this pointer, because at() subtracts p_ from
  // them.
  const char *c() const { return p_; }
  // The offset of a returned position, -1 for none.
  long at(const char *q) const { return q ? long(q - p_) : -1; }

 private:
  // Must stay declared before p_: members are initialised in the order of their declaration, and
  // the size of p_'s block is computed from n_.
  size_t n_;
  char *p_;
};

// The elements of a vector as doubles; a complex element gives its real and
// imaginary parts.
std::vector<double> values(vec v) { return {v, v + vec_length(v)}; }
std::vector<double> values(ivec v) { return {v, v + ivec_length(v)}; }
std::vector<double> values(bvec v) { return {v, v + bvec_length(v)}; }
// Two numbers per element: (1+2i, -i) becomes {1, 2, 0, -1}. Expected lists for complex vectors
// and matrix rows are written in this flat form.
std::vector<double> values(cvec v) {
  std::vector<double> r;
  for (int i = 0; i < cvec_length(v); i++) r.insert(r.end(), {v[i].r, v[i].i});
  return r;
}
using vectors::drop;

using Rows = std::vector<std::vector<double>>;
// The height function is a parameter because each kind of matrix has its own. The values overloads
// must stand above this template: a pointer to a built-in type brings in no namespace for
// argument-dependent lookup, so later overloads would not be found. A matrix of height 0 gives an
// empty list.
template <class M, class H> Rows rows(M m, H height) {
  Rows r;
  for (int i = 0; i < height(m); i++) r.push_back(values(m[i]));
  return r;
}
Rows rows(mat m) { return rows(m, mat_height); }
Rows rows(imat m) { return rows(m, imat_height); }
Rows rows(bmat m) { return rows(m, bmat_height); }
Rows rows(cmat m) { return rows(m, cmat_height); }
// These join the overloads named by the using declaration, so the templates below can write
// drop(x) for either a vector or a matrix. Like values, they have to be declared before those
// templates.
void drop(mat m) { mat_delete(m); }
void drop(imat m) { imat_delete(m); }
void drop(bmat m) { bmat_delete(m); }
void drop(cmat m) { cmat_delete(m); }

// A regular expression matching the text literally.
std::string lit(const std::string &s) {
  std::string r;
  for (char c : s) {
    // Escapes the characters that a regular expression would interpret: "[1;2]" becomes "\[1;2\]".
    // Left bare, the brackets would mean one character out of a set, and the + of "+2j" a
    // repetition.
    if (std::strchr("\\^$.|?*+()[]{}", c)) r += '\\';
    r += c;
  }
  return r;
}
// A pattern for EXPECT_EXIT, which searches for it in the error output, hence the escaping. The
// newline at its end pins the end of the message: "in string 12" would not match an output that
// goes on with "a".
std::string error_line(const std::string &msg) { return lit("## IT Error : io:96 ##  " + msg + "\n"); }
// Plain text, not a pattern: it is compared for equality with the whole captured output, so both
// newlines count.
std::string warning_line(const std::string &msg) { return "## IT Warning : io:80 ##  " + msg + "\n\n"; }

// ---- scalars ----

struct ScalarCase {
  const char *text;
  // Held as a double for all three scalar kinds. Comparison is exact, so a float case has to give
  // the rounded value, double(0.1f) and not 0.1.
  double want;
  // Offset of the character at which the reader must stop, counted from the start of the text.
  long stop;
};

template <class T> void expect_scalars(const char *(*read)(const char *, T *), const std::vector<ScalarCase> &cases) {
  for (const ScalarCase &c : cases) {
    Text t(c.text);
    // No case expects -99, so a reader that returns the right position without storing a number
    // still fails.
    T x = T(-99);
    EXPECT_EQ(t.at(read(t.c(), &x)), c.stop) << c.text;
    EXPECT_EQ(double(x), c.want) << c.text;
  }
}

TEST(ReadScalar, NumbersEndAtTheirSeparator) {
  // A number of 103 characters whose value is still 1.5. It has a name because the table keeps
  // just the pointer from c_str(), which must stay valid until the cases have run.
  const std::string long_run = std::string(100, '0') + "1.5";
  // The reader takes the whole run of number characters, even where the value ends sooner: "1.2.3
  // x" gives 1.2 but stops at the blank, offset 5, and "2e" gives 2 with the bare exponent letter
  // consumed. A value too large for a double becomes infinity.
  expect_scalars<double>(it_read_double, {{"12", 12, 2},
                                          {long_run.c_str(), 1.5, 103},
                                          {"-3e2,", -300, 4},
                                          {"+.5]", 0.5, 3},
                                          {"7;8", 7, 1},
                                          {"1\n", 1, 1},
                                          {"2e\t", 2, 2},
                                          {"1.2.3 x", 1.2, 5},
                                          {"1e400", HUGE_VAL, 5}});
  expect_scalars<float>(it_read_float, {{"0.1 ", double(0.1f), 3}, {"-1e-3]", double(-1e-3f), 5}});
  // A sign inside the run is consumed but ends the value: "1-2" gives 1 and stops at 3. 4294967297
  // is 2^32 + 1, of which the low 32 bits remain, giving 1.
  expect_scalars<int>(it_read_int,
                      {{"42;", 42, 2}, {"-7 ", -7, 2}, {"+3", 3, 2}, {"1-2", 1, 3}, {"4294967297", 1, 10}});
}

struct DeathCase {
  std::function<void()> call;
  // The message without its prefix and without escapes; expect_deaths adds both through
  // error_line.
  std::string message;
};

// The call runs in a child process of the death test, so a program that ends there leaves the next
// cases to run. A call that returns instead of exiting with status 1 fails its case.
void expect_deaths(const std::vector<DeathCase> &cases) {
  for (const DeathCase &c : cases) EXPECT_EXIT(c.call(), testing::ExitedWithCode(1), error_line(c.message));
}

// A run that is not followed by a separator, or that converts to nothing,
// stops the program; no value is made up for it.
TEST(ReadScalarDeath, TextThatIsNotANumber) {
  // The inner lambda stores the pointer, not the characters, which is enough for the string
  // literals passed below. Nothing looks at x afterwards, since the reader is expected not to
  // return.
  auto dbl = [](const char *s) {
    return [s] {
      Text t(s);
      double x;
      it_read_double(t.c(), &x);
    };
  };
  auto flt = [](const char *s) {
    return [s] {
      Text t(s);
      float x;
      it_read_float(t.c(), &x);
    };
  };
  auto integer = [](const char *s) {
    return [s] {
      Text t(s);
      int x;
      it_read_int(t.c(), &x);
    };
  };
  // The message quotes the text from the bad number to the end, so ". 5" appears whole although
  // the run is just the point. An int is not cut short at a fraction: "1.5" is refused, with a
  // wording of its own.
  expect_deaths({{dbl("12a"), "Unable to read a double in string 12a"},
                 {dbl("e"), "Unable to read a double in string e"},
                 {dbl("+-"), "Unable to read a double in string +-"},
                 {dbl(". 5"), "Unable to read a double in string . 5"},
                 {dbl(""), "Unable to read a double in string "},
                 {flt("1x"), "Unable to read a float in string 1x"},
                 {flt("-"), "Unable to read a float in string -"},
                 {integer("1.5"), "Bad integer numbers in string 1.5"},
                 {integer("+"), "Bad integer numbers in string +"}});
}

// ---- complex numbers ----

struct CplxCase {
  const char *text;
  double r, i;
  long stop;
  std::string warning; // the whole standard error output, empty for none
};

TEST(ReadCplx, EveryForm) {
  // A blank ends the number, so "1 +2i" gives 1 and leaves +2i for the next read; a sign with
  // nothing behind it, as in "1+", is not consumed either. The exponent of an imaginary part may
  // carry a sign, as in "1+2e-3i", unlike that of a real number. An empty text stores 0 and moves
  // nowhere.
  const CplxCase cases[] = {
      {"3", 3, 0, 1, ""},
      {"-2.5", -2.5, 0, 4, ""},
      {"i", 0, 1, 1, ""},
      {"+i", 0, 1, 2, ""},
      {"-i", 0, -1, 2, ""},
      {"2i", 0, 2, 2, ""},
      {"-0.5i", 0, -0.5, 5, ""},
      {"1+2i", 1, 2, 4, ""},
      {"1-i", 1, -1, 3, ""},
      {"1e5+2i", 1e5, 2, 6, ""},
      {"1.5e3i]", 0, 1500, 6, ""},
      {"1+2e-3i", 1, 0.002, 7, ""},
      {" \t4,", 4, 0, 3, ""},
      {"1e-5", 1, 0, 2, ""}, // the exponent cannot carry a sign: 1e, then -5
      {"1 +2i", 1, 0, 1, ""},
      {"1+", 1, 0, 1, ""},
      {"", 0, 0, 0, ""},
      {"ix", 0, 1, 1, warning_line("Something nasty occured while reading the complex ix")},
      {"i;", 0, 1, 1, ""},
      {"1+.i", 1, 0, 4, warning_line("Something wrong happened while reading the complex. Unsafe result.")},
      {"ei", 0, 0, 2, warning_line("Something wrong happened while reading the complex. Unsafe result.")},
  };
  for (const CplxCase &c : cases) {
    Text t(c.text);
    cplx z = {-99, -99};
    // Each capture has to be closed by GetCapturedStderr before the next case opens another. Cases
    // with an empty warning thereby also check that the reader stays silent.
    testing::internal::CaptureStderr();
    long stop = t.at(it_read_cplx(t.c(), &z));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.text;
    EXPECT_EQ(stop, c.stop) << c.text;
    EXPECT_EQ(z.r, c.r) << c.text;
    EXPECT_EQ(z.i, c.i) << c.text;
  }
}

// These end the program, whereas "ix" above merely warns: after a number, a stray letter is fatal.
// The message starts at the token itself, so the blanks before "-2a" are missing from it.
TEST(ReadCplxDeath, TokenThatIsNotANumber) {
  auto cx = [](const char *s) {
    return [s] {
      Text t(s);
      cplx z;
      it_read_cplx(t.c(), &z);
    };
  };
  expect_deaths({{cx("1x"), "Unable to read a complex number in string 1x"},
                 {cx("  -2a"), "Unable to read a complex number in string -2a"}});
}

// ---- vectors ----

// A reader starts from the vector (9): a text that holds a matrix must leave it
// so (stop -1), any other text must replace its elements.
struct VecCase {
  const char *text;
  // For a complex vector this holds two numbers per element, as values gives them.
  std::vector<double> want;
  long stop;
};

template <class V, class Make>
void expect_vectors(const char *(*read)(const char *, V *), Make make, const std::vector<VecCase> &cases) {
  for (const VecCase &c : cases) {
    Text t(c.text);
    // A fresh vector for each case, since the reader may have changed the last one. It is passed
    // by address and then read and dropped through v, whatever v holds after the call.
    V v = make();
    EXPECT_EQ(t.at(read(t.c(), &v)), c.stop) << c.text;
    EXPECT_EQ(values(v), c.want) << c.text;
    drop(v);
  }
}

TEST(ReadVec, BracketAndLineForms) {
  // A newline or semicolon inside the brackets makes the text a matrix, even before the first
  // number, while without brackets it just ends the vector: "1 2\n3" stops at 4, behind the
  // newline. Stray letters and repeated commas are passed over. Numbers before an opening bracket
  // are dropped, so "9 [1 2]" gives (1, 2).
  expect_vectors(it_read_vec, [] { return vec_new_set(9, 1); },
                 {{"[1, 2.5 -3e2]", {1, 2.5, -300}, 13},
                  {"1 2 3", {1, 2, 3}, 5},
                  {"[]", {}, 2},
                  {"[1 2; 3 4]", {9}, -1},
                  {"[\n1 2]", {9}, -1},
                  {"1 2\n3", {1, 2}, 4},
                  {"1 2] 3", {1, 2}, 4},
                  {"x 1,,\t2 y", {1, 2}, 9},
                  {"abc", {}, 3},
                  {"9 [1 2]", {1, 2}, 7},
                  {"[1 2]\n[3; 4]", {1, 2}, 5},
                  {"[1 2", {}, 4}, // never closed: nothing read, the end of the text
                  {"[", {}, 1}});
  expect_vectors(it_read_fvec, [] { return vec_new_set(9, 1); },
                 {{"[0.1 1e-3]", {double(0.1f), double(1e-3f)}, 10}, {"[1 2\n3]", {9}, -1}});
  // A lone e is no part of an integer and is skipped like other letters.
  expect_vectors(it_read_ivec, [] { return ivec_new_set(9, 1); },
                 {{"[1 -2 +3]", {1, -2, 3}, 9}, {"1, e 2", {1, 2}, 6}, {"[1;2]", {9}, -1}});
  expect_vectors(it_read_bvec, [] { return bvec_new_set(9, 1); }, {{"7 8;", {7, 8}, 4}, {"[255, 0]", {255, 0}, 8}});
  // The rules for single complex numbers carry over to elements: "[1e-5]" holds two, 1 and -5, and
  // so does "[1 +2i]", because of the blank.
  expect_vectors(it_read_cvec,
                 [] {
                   return cvec_new_set(cplx{9, 0}, 1);
                 },
                 {{"[1+2i -i 3]", {1, 2, 0, -1, 3, 0}, 11},
                  {"[1e-5]", {1, 0, -5, 0}, 6},
                  {"[1 +2i]", {1, 0, 0, 2}, 7},
                  {"i, 2i; 5", {0, 1, 0, 2}, 6},
                  {"[i;i]", {9, 0}, -1}});
}

TEST(ReadBvec, OutOfRangeValuesWarnAndKeepTheirLowByte) {
  // The whole output is compared, so the 0, which is in range, must add no warning, and the other
  // two must come in the order of the elements.
  testing::internal::CaptureStderr();
  bvec v = bvec_new_string("[0 256 -1]");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning_line("Invalid byte value : 256. Casting to 0...") +
                                                        warning_line("Invalid byte value : -1. Casting to 255..."));
  EXPECT_EQ(values(v), (std::vector<double>{0, 0, 255}));
  bvec_delete(v);
}

// The constructors hand back a vector of their own that can grow.
TEST(NewString, Vectors) {
  vec v = vec_new_string("[1, 2.5 -3e2]");
  // The push returns the vector to go on with, so v is replaced before it is read and deleted.
  v = _vec_push(v, 4);
  EXPECT_EQ(values(v), (std::vector<double>{1, 2.5, -300, 4}));
  vec_delete(v);
  vec e = vec_new_string("[]");
  EXPECT_EQ(vec_length(e), 0);
  vec_delete(e);
  vec f = fvec_new_string("0.1");
  EXPECT_EQ(values(f), (std::vector<double>{double(0.1f)}));
  vec_delete(f);
  // The constructors accept the form without brackets too.
  ivec iv = ivec_new_string("1 2 3 4 5 6 7 8 9 10 11 12");
  EXPECT_EQ(ivec_length(iv), 12);
  EXPECT_EQ(iv[11], 12);
  ivec_delete(iv);
  cvec c = cvec_new_string("[1+2i -i 3]");
  EXPECT_EQ(values(c), (std::vector<double>{1, 2, 0, -1, 3, 0}));
  cvec_delete(c);
}

TEST(NewStringDeath, Vectors) {
  // Two sources of messages meet here. A text that holds a matrix is refused with the whole text
  // quoted, while a bad element is reported by the scalar reader from that element on, as in "2a
  // 3]". The text with %s and %d must come out unchanged, not be taken as a format. In "[1+2j]"
  // the 1 is read by itself, because no i closes the second part, and +2j then fails.
  expect_deaths({{[] { vec_new_string("[1 2; 3 4]"); }, "Unable to read a vector of double in string [1 2; 3 4]"},
                 {[] { fvec_new_string("[1\n2]"); }, "Unable to read a vector of float in string [1\n2]"},
                 {[] { ivec_new_string("[1;2]"); }, "Unable to read a vector of integers in string [1;2]"},
                 {[] { bvec_new_string("[1;2]"); }, "Unable to read a vector of bytes in string [1;2]"},
                 {[] { cvec_new_string("[1;2]"); }, "Unable to read a vector of complexes in string [1;2]"},
                 {[] { vec_new_string("[1 %s; %d]"); }, "Unable to read a vector of double in string [1 %s; %d]"},
                 {[] { vec_new_string("[1 2a 3]"); }, "Unable to read a double in string 2a 3]"},
                 {[] { fvec_new_string("[1x]"); }, "Unable to read a float in string 1x]"},
                 {[] { ivec_new_string("[1.5]"); }, "Bad integer numbers in string 1.5]"},
                 {[] { cvec_new_string("[1+2j]"); }, "Unable to read a complex number in string +2j]"}});
}

// ---- matrices ----

// A reader starts from a 2 x 2 matrix of 9s, which every text must replace.
struct MatCase {
  const char *text;
  // One inner list per row; an empty outer list stands for a matrix of height 0.
  Rows want;
  long stop;
};

template <class M, class Make>
void expect_matrices(const char *(*read)(const char *, M *), Make make, const std::vector<MatCase> &cases) {
  for (const MatCase &c : cases) {
    Text t(c.text);
    M m = make();
    // There is no -1 among the matrix cases: a text that holds no matrix ends the program, and is
    // tested through expect_deaths.
    EXPECT_EQ(t.at(read(t.c(), &m)), c.stop) << c.text;
    EXPECT_EQ(rows(m), c.want) << c.text;
    drop(m);
  }
}

TEST(ReadMat, RowsInEverySeparatorStyle) {
  const Rows four = {{1, 2}, {3, 4}};
  // The stop lies just behind the closing bracket of the matrix, which lets a caller read on from
  // there: "x [1 2; 3 4] y" stops at 12, before the blank and the y. The doubly nested text is the
  // exception, giving no rows and running to its end.
  expect_matrices(it_read_mat, [] { return mat_new_set(9, 2, 2); },
                  {{"[1 2; 3 4]", four, 10},
                   {"[[1 2] [3 4]]", four, 13},
                   {"[[1 2]\n[3 4]]", four, 13},
                   {"[[1 2];[3 4]]", four, 13},
                   {"[1 2\n3 4]", four, 9},
                   {"[1 2;]", {{1, 2}}, 6},
                   {"[]", {}, 2},
                   {"[[1 2; 3 4]]", {}, 12}, // a row that is itself a matrix ends the reading
                   {"x [1 2; 3 4] y", four, 12},
                   // brackets after the matrix belong to the next value, not to its rows
                   {"[1 2; 3 4] [5]", four, 10},
                   {"[1 2\n3 4]\n[5 6]", four, 9}});
  expect_matrices(it_read_fmat, [] { return mat_new_set(9, 2, 2); }, {{"[0.1; 2]", {{double(0.1f)}, {2}}, 8}});
  expect_matrices(it_read_imat, [] { return imat_new_set(9, 2, 2); }, {{"[1 -2\n+3 4]", {{1, -2}, {3, 4}}, 11}});
  expect_matrices(it_read_bmat, [] { return bmat_new_set(9, 2, 2); }, {{"[[1 2] [255 0]]", {{1, 2}, {255, 0}}, 15}});
  expect_matrices(it_read_cmat,
                  [] {
                    return cmat_new_set(cplx{9, 0}, 2, 2);
                  },
                  {{"[1+i, 2; -i 3]", {{1, 1, 2, 0}, {0, -1, 3, 0}}, 14}});
}

// An empty row is no row wherever it stands: after the last separator,
// between two rows (two semicolons, a blank line, a newline after a
// semicolon, "[]" among bracketed rows) or before the first; rows that are
// all empty leave the matrix empty, however many separators there are.
TEST(ReadMat, EmptyRows) {
  const Rows four = {{1, 2}, {3, 4}};
  // The stop still counts each skipped separator: "[;1 2;;;3 4]" has two rows but stops at 12, its
  // full length.
  expect_matrices(it_read_mat, [] { return mat_new_set(9, 2, 2); },
                  {{"[1 2; 3 4; ]", four, 12},
                   {"[1 2\n3 4\n]", four, 10},
                   {"[[1 2] [3 4] ]", four, 14},
                   {"[1 2;;3 4]", four, 10},
                   {"[1 2\n\n3 4]", four, 10},
                   {"[1 2;\n3 4]", four, 10},
                   {"[1 2;\n3 4;\n]", four, 12},
                   {"[\n1 2\n\n\n3 4\n]", four, 13},
                   {"[;1 2;;;3 4]", four, 12},
                   {"[[1 2] [] [3 4]]", four, 16},
                   {"[1;;]", {{1}}, 5},
                   {"[ ]", {}, 3},
                   {"[;]", {}, 3},
                   {"[;;\n; ]", {}, 7},
                   {"[[] [];]", {}, 8},
                   // the inner "]" that closes nothing leaves an empty row behind the row (1)
                   {"[[[1]]]", {{1}}, 7}});
  // Every kind reads its rows through the one template.
  expect_matrices(it_read_fmat, [] { return mat_new_set(9, 2, 2); }, {{"[0.5;;2]", {{0.5}, {2}}, 8}});
  expect_matrices(it_read_imat, [] { return imat_new_set(9, 2, 2); }, {{"[1 -2\n\n+3 4]", {{1, -2}, {3, 4}}, 12}});
  expect_matrices(it_read_bmat, [] { return bmat_new_set(9, 2, 2); }, {{"[1 2;\n255 0]", {{1, 2}, {255, 0}}, 12}});
  // A last row that holds nothing but a tab counts as empty, so two rows remain.
  expect_matrices(it_read_cmat, [] { return cmat_new_set(cplx{9, 0}, 2, 2); }, {{"[i; -i;\t]", {{0, 1}, {0, -1}}, 9}});
  expect_matrices(it_read_cmat, [] { return cmat_new_set(cplx{9, 0}, 2, 2); }, {{"[i;;-i]", {{0, 1}, {0, -1}}, 7}});
  mat f = mat_new_string("[1 2;;3 4]");
  EXPECT_EQ(rows(f), four);
  mat_delete(f);
  // With 100000 separators there are 100001 places for a row, none of which may add to the height.
  std::string many(100000, ';');
  mat m = mat_new_string(("[" + many + "]").c_str());
  EXPECT_EQ(mat_height(m), 0);
  mat_delete(m);
}

// Rows of unequal length are refused by every matrix reader and constructor,
// with the kind's matrix message and the whole text: a matrix whose width is
// row 0's length must have no shorter row. Empty rows between them change
// nothing.
TEST(ReadMatDeath, RowsOfUnequalLength) {
  // Row 0 has 20 elements and row 1 has one. Code that walked row 1 by the width of row 0 would
  // read 19 elements past its end.
  const std::string ragged = "[1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; 1]";
  // The int, byte and complex readers use this wording as well, although it says double; the float
  // one differs.
  const std::string dbl = "Unable to read a matrix of double in string ";
  expect_deaths({{[&] { mat_new_string(ragged.c_str()); }, dbl + ragged},
                 {[] { mat_new_string("[1 2; 3]"); }, dbl + "[1 2; 3]"},
                 {[] { mat_new_string("[1; 2 3]"); }, dbl + "[1; 2 3]"},
                 // an empty row between them leaves two rows of different widths
                 {[] { mat_new_string("[1 2;;3]"); }, dbl + "[1 2;;3]"},
                 {[] { mat_new_string("[1 2\n\n3 4 5]"); }, dbl + "[1 2\n\n3 4 5]"},
                 {[] { mat_new_string("[;1;\n2 3]"); }, dbl + "[;1;\n2 3]"},
                 {[] { mat_new_string("[[1 2] [] [3]]"); }, dbl + "[[1 2] [] [3]]"},
                 {[] { fmat_new_string("[1 2; 3]"); }, "Unable to read a matrix of float in string [1 2; 3]"},
                 {[] { imat_new_string("[1 2; 3]"); }, dbl + "[1 2; 3]"},
                 {[] { bmat_new_string("[1 2; 3]"); }, dbl + "[1 2; 3]"},
                 {[] { cmat_new_string("[1+i, 2; -i]"); }, dbl + "[1+i, 2; -i]"},
                 {[] {
                    // The readers are also called directly, without a constructor around them, to
                    // show that the refusal happens in the reader itself. The matrix is not
                    // deleted because the child process ends inside the call.
                    mat m = mat_new_void();
                    it_read_mat("[1 2; 3]", &m);
                  },
                  dbl + "[1 2; 3]"},
                 {[] {
                    mat m = mat_new_void();
                    it_read_fmat("[1; 2 3]", &m);
                  },
                  "Unable to read a matrix of float in string [1; 2 3]"},
                 {[] {
                    imat m = imat_new_void();
                    it_read_imat("[1 2; 3]", &m);
                  },
                  dbl + "[1 2; 3]"},
                 {[] {
                    bmat m = bmat_new_void();
                    it_read_bmat("[1 2; 3]", &m);
                  },
                  dbl + "[1 2; 3]"},
                 {[] {
                    cmat m = cmat_new_void();
                    it_read_cmat("[1 2; 3]", &m);
                  },
                  dbl + "[1 2; 3]"}});
}

TEST(NewString, MatricesGrowPastTheirFirstRoom) {
  std::string text = "[";
  // Each row ends in a semicolon, the last one too, so the text has an empty thirteenth row that
  // must not be counted.
  for (int i = 0; i < 12; i++) text += std::to_string(i) + " " + std::to_string(-i) + ";";
  text += "]";
  mat m = mat_new_string(text.c_str());
  // An ASSERT, because the next check indexes row 11 and would run out of the list if rows were
  // lost.
  ASSERT_EQ(mat_height(m), 12);
  EXPECT_EQ(rows(m)[11], (std::vector<double>{11, -11}));
  mat_delete(m);
  std::string row;
  // The blank behind the thirteenth number must not add an element. The same text serves as both
  // rows, which keeps their widths equal.
  for (int i = 0; i < 13; i++) row += std::to_string(i) + " ";
  std::string wide = "[" + row + ";" + row + "]";
  m = mat_new_string(wide.c_str());
  ASSERT_EQ(mat_height(m), 2);
  ASSERT_EQ(mat_width(m), 13);
  EXPECT_EQ(rows(m)[1][12], 12);
  mat_delete(m);
  // The vector constructor accepts this same text; here it becomes a matrix of one row and three
  // columns.
  cmat c = cmat_new_string("[1+2i -i 3]");
  EXPECT_EQ(rows(c), (Rows{{1, 2, 0, -1, 3, 0}}));
  cmat_delete(c);
  bmat b = bmat_new_string("[]");
  EXPECT_EQ(bmat_height(b), 0);
  bmat_delete(b);
}

TEST(NewStringDeath, Matrices) {
  // Unlike a vector, a matrix needs its brackets, opened and closed: a bare line, a missing last
  // bracket and an empty text are all refused, with the whole text quoted. A bad number is again
  // reported by the scalar reader, from "4a]" on.
  expect_deaths({{[] { mat_new_string("1 2"); }, "Unable to read a matrix of double in string 1 2"},
                 {[] { mat_new_string("[[1 2] [3 4]"); }, "Unable to read a matrix of double in string [[1 2] [3 4]"},
                 {[] { fmat_new_string("1 2"); }, "Unable to read a matrix of float in string 1 2"},
                 {[] { imat_new_string("[1 2"); }, "Unable to read a matrix of double in string [1 2"},
                 {[] { bmat_new_string("] 1 ["); }, "Unable to read a matrix of double in string ] 1 ["},
                 {[] { cmat_new_string(""); }, "Unable to read a matrix of double in string "},
                 {[] {
                    mat m = mat_new_void();
                    it_read_mat("1 2", &m);
                  },
                  "Unable to read a matrix of double in string 1 2"},
                 {[] { mat_new_string("[1 2; 3 4a]"); }, "Unable to read a double in string 4a]"}});
}

} // namespace
