// Tests of the formatted printer and the diagnostics: the conversion language
// on a table of formats and arguments, scalar specifications against the C
// library's own output, the default formats, the kind warnings and the paths
// that end the process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "toolkit/io/io.h"

namespace {

// Everything one call writes to a stream, caught in memory.
std::string captured(const std::function<void(FILE *)> &print) {
  char *buf = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buf, &size);
  print(f);
  // Closing flushes the stream and settles buf and size, so both are read only after this; the
  // buffer then belongs to the caller and is freed below.
  std::fclose(f);
  // Built from the length, not from a terminator, so a null byte written by "%c" with 0 stays in
  // the text and can be compared.
  std::string s(buf, size);
  std::free(buf);
  return s;
}

// Gives the expected text for the scalar tests by running the C library's own formatter on the
// same specification. The arguments are variadic, so a caller must pass exactly the type the
// specification names: "%lld" needs a long long here, though the tested printer takes an int for
// it.
std::string library(const char *spec, ...) {
  va_list ap;
  va_start(ap, spec);
  char *buf = nullptr;
  int n = vasprintf(&buf, spec, ap);
  va_end(ap);
  std::string s(buf, n < 0 ? 0 : size_t(n));
  std::free(buf);
  return s;
}

// Owns the containers a test builds and restores the default formats.
class Printer : public ::testing::Test {
 protected:
  // The default formats are shared by the whole process, so they go back to their initial texts
  // here; otherwise a test that sets one would change what "$v" and "#m" print in later tests.
  void TearDown() override {
    it_set_vec_default_fmt("%.3lf");
    it_set_mat_default_fmt("$9.3lf");
    for (vec v : vecs) vec_delete(v);
    ivec_delete(iv);
    ivec_delete(iempty);
    bvec_delete(bv);
    cvec_delete(cv);
    vec_delete(empty);
    mat_delete(m);
    imat_delete(im);
    bmat_delete(bm);
    cmat_delete(cm);
    mat_delete(m0);
    // Only the outer arrays are freed here. polys[0] came from make and went with vecs, polys[1]
    // is the vector empty, and poly_rows[0] is polys itself, so deleting the elements too would
    // free them twice.
    if (polys) vec_delete(reinterpret_cast<vec>(polys));
    if (poly_rows) vec_delete(reinterpret_cast<vec>(poly_rows));
  }
  // Registers each vector in vecs, which TearDown empties. A test can therefore call this in the
  // middle of an argument list, as the "%.1P" case does, and keep no pointer to delete.
  vec make(std::initializer_list<double> xs) {
    vec v = vec_new(int(xs.size()));
    int k = 0;
    for (double x : xs) v[k++] = x;
    vecs.push_back(v);
    return v;
  }
  // The values are picked to show misreadings: 255 and 200 would come out negative as signed
  // bytes, negative ints show all 32 bits in hexadecimal, and cv mixes a zero, a full complex
  // number and one with a negative imaginary part. The containers of size or height 0 cover the
  // empty forms.
  void SetUp() override {
    const int is[] = {1, -2};
    iv = ivec_init(ivec_new(2), is, 2);
    iempty = ivec_new(0);
    const byte bs[] = {0, 255};
    bv = bvec_init(bvec_new(2), bs, 2);
    cv = cvec_new(3);
    cv[0] = cplx{1, 1};
    cv[1] = cplx{0, 0};
    cv[2] = cplx{-1, -0.5};
    empty = vec_new(0);
    m = mat_new(2, 2);
    m[0][0] = 1, m[0][1] = 2, m[1][0] = 3, m[1][1] = 4;
    im = imat_new(2, 2);
    im[0][0] = 1, im[0][1] = 255, im[1][0] = -3, im[1][1] = 16;
    bm = bmat_new(1, 2);
    bm[0][0] = 7, bm[0][1] = 200;
    cm = cmat_new(2, 1);
    cm[0][0] = cplx{0, 2}, cm[1][0] = cplx{3, 0};
    m0 = mat_new(0, 3);
    // A vector of two polynomials, and a matrix of one such row.
    polys = static_cast<vec *>(__Vec_new(sizeof(vec), 2));
    // The elements are handles, not copies: the second polynomial shares the fixture's empty
    // vector.
    polys[0] = make({1, 0, -2});
    polys[1] = empty;
    poly_rows = static_cast<vec **>(__Vec_new(sizeof(vec *), 1));
    poly_rows[0] = polys;
  }
  std::vector<vec> vecs;
  ivec iv = nullptr, iempty = nullptr;
  bvec bv = nullptr;
  cvec cv = nullptr;
  vec empty = nullptr;
  mat m = nullptr, m0 = nullptr;
  imat im = nullptr;
  bmat bm = nullptr;
  cmat cm = nullptr;
  vec *polys = nullptr;
  vec **poly_rows = nullptr;
};

TEST_F(Printer, ConversionLanguage) {
  // Variadic arguments of different types cannot be stored in a table, so each row holds a
  // callable that makes the whole call; what only labels a failure.
  struct Case {
    const char *what;
    std::function<void(FILE *)> print;
    const char *expected;
  };
  vec v12 = make({1, 2});
  // An unsupported specification is still scanned up to the next letter the printer knows, takes
  // one argument and is printed as it stands. In "%u items %d" the scan passes u, i, t, e and m
  // and stops at the s, which uses up "text", so "%d" gets 7. In the same way "%*d", "%2$d" and
  // "%nd" each swallow the 5. Among the supported ones, "%hhd" keeps the low byte of 300, 300 -
  // 256 = 44, and "%#x" shows the printer's own 0x in front of the library's.
  const Case cases[] = {
      {"doubled %", [](FILE *f) { it_fprintf(f, "100%% done"); }, "100% done"},
      {"doubled $ and #", [](FILE *f) { it_fprintf(f, "$$ and ##"); }, "$ and #"},
      {"%x", [](FILE *f) { it_fprintf(f, "%x", 255); }, "0xff"},
      {"%04x", [](FILE *f) { it_fprintf(f, "%04x", 255); }, "0x00ff"},
      {"%#x keeps both prefixes", [](FILE *f) { it_fprintf(f, "%#x", 255); }, "0x0xff"},
      {"%s %d %c", [](FILE *f) { it_fprintf(f, "<%s|%d|%c>", "ab", -7, 'Q'); }, "<ab|-7|Q>"},
      {"%lf and %g", [](FILE *f) { it_fprintf(f, "%lf %g", 2.5, 1e-5); }, "2.500000 1e-05"},
      {"length letters take an int", [](FILE *f) { it_fprintf(f, "%ld %hhd %lx", -3, 300, 255); }, "-3 44 0xff"},
      {"%Lf takes a double", [](FILE *f) { it_fprintf(f, "%.2Lf", 1.25); }, "1.25"},
      {"%z zero",
       [](FILE *f) {
         // A complex zero prints as a bare 0, without the decimals a real value gets.
         it_fprintf(f, "%z", cplx{0, 0});
       },
       "0"},
      {"%z real",
       [](FILE *f) {
         // A zero imaginary part is left out altogether, sign and i included.
         it_fprintf(f, "%z", cplx{3, 0});
       },
       "3.000000"},
      {"%z imaginary",
       [](FILE *f) {
         // With no real part the sign is still written, even for a positive value.
         it_fprintf(f, "%z", cplx{0, 2});
       },
       "+2.000000i"},
      {"%z both",
       [](FILE *f) {
         it_fprintf(f, "%z", cplx{1, -2});
       },
       "1.000000-2.000000i"},
      {"%.1z",
       [](FILE *f) {
         // The precision applies to each part that is printed.
         it_fprintf(f, "%.1z", cplx{0, -1.5});
       },
       "-1.5i"},
      {"%P empty", [&](FILE *f) { it_fprintf(f, "%P", empty); }, "(0)"},
      {"%.1P", [&](FILE *f) { it_fprintf(f, "%.1P", make({5})); }, "(5.0)"},
      {"%P terms", [&](FILE *f) { it_fprintf(f, "%P", polys[0]); }, "(1.000000 + 0.000000*X^1 + -2.000000*X^2)"},
      {"$d empty", [&](FILE *f) { it_fprintf(f, "$d", iempty); }, "[]"},
      {"$d", [&](FILE *f) { it_fprintf(f, "$3d", iv); }, "[  1  -2]"},
      {"$i", [&](FILE *f) { it_fprintf(f, "$i", iv); }, "[1 -2]"},
      {"$x", [&](FILE *f) { it_fprintf(f, "$x", iv); }, "[0x1 0xfffffffe]"},
      {"$b", [&](FILE *f) { it_fprintf(f, "$b", bv); }, "[0 255]"},
      {"$f", [&](FILE *f) { it_fprintf(f, "$.2f", v12); }, "[1.00 2.00]"},
      {"$v", [&](FILE *f) { it_fprintf(f, "$v", v12); }, "[1.000 2.000]"},
      {"$v ignores flags and width", [&](FILE *f) { it_fprintf(f, "$-12v", v12); }, "[1.000 2.000]"},
      {"$z", [&](FILE *f) { it_fprintf(f, "$.1z", cv); }, "[1.0+1.0i 0 -1.0-0.5i]"},
      {"$P", [&](FILE *f) { it_fprintf(f, "$.0P", polys); }, "[(1 + 0*X^1 + -2*X^2) (0)]"},
      {"#f", [&](FILE *f) { it_fprintf(f, "#f", m); }, "[[1.000000 2.000000]\n [3.000000 4.000000]]"},
      {"#m", [&](FILE *f) { it_fprintf(f, "#m", m); }, "[[    1.000     2.000]\n [    3.000     4.000]]"},
      {"#i", [&](FILE *f) { it_fprintf(f, "#i", im); }, "[[1 255]\n [-3 16]]"},
      {"#x", [&](FILE *f) { it_fprintf(f, "#x", im); }, "[[0x1 0xff]\n [0xfffffffd 0x10]]"},
      {"#b", [&](FILE *f) { it_fprintf(f, "#b", bm); }, "[[7 200]]"},
      {"#z", [&](FILE *f) { it_fprintf(f, "#.0z", cm); }, "[[+2i]\n [3]]"},
      {"#P", [&](FILE *f) { it_fprintf(f, "#.0P", poly_rows); }, "[[(1 + 0*X^1 + -2*X^2) (0)]]"},
      {"height 0", [&](FILE *f) { it_fprintf(f, "#f", m0); }, "[]"},
      {"several conversions", [&](FILE *f) { it_fprintf(f, "n=%d v=$d s=%s", 2, iv, "end"); }, "n=2 v=[1 -2] s=end"},
      {"a specification runs on to its letter", [](FILE *f) { it_fprintf(f, "%u items %d", "text", 7); }, "%u items 7"},
      {"a * width reads no argument of its own", [](FILE *f) { it_fprintf(f, "%*d|%d", 5, 7); }, "%*d|7"},
      {"no positional arguments", [](FILE *f) { it_fprintf(f, "%2$d|%d", 5, 7); }, "%2$d|7"},
      {"no %n", [](FILE *f) { it_fprintf(f, "%nd|%d", 5, 7); }, "%nd|7"},
  };
  for (const Case &c : cases) EXPECT_EQ(captured(c.print), c.expected) << c.what;
}

// Every scalar specification the C library can take with the argument is
// handed through whole, whatever its length.
TEST(PrinterScalars, MatchTheCLibrary) {
  // A repeated minus flag changes nothing, so this means "%-6d|" and gives 5 followed by five
  // spaces and the bar. At over 300 characters it checks that a long specification is not cut.
  const std::string long_flags = "%" + std::string(300, '-') + "6d|";
  // The leading zeros leave the precision at 3, so 2.0 prints as 2.000 however long the
  // specification is.
  const std::string long_precision = "%." + std::string(150, '0') + "3f";
  const char *int_specs[] = {"%d", "%+5d", "%-5d|", "%05d", "% d", "%.3d", "%hd", "%hhd", "%c"};
  // The values include 0, which "%c" writes as a null byte, and 300, which "%hhd" and "%c" reduce
  // to 44.
  for (const char *spec : int_specs)
    for (int x : {0, 42, -42, 65, 300})
      EXPECT_EQ(captured([&](FILE *f) { it_fprintf(f, spec, x); }), library(spec, x)) << spec << " " << x;
  // Kept out of the loop because the two sides need different argument types: an int for the
  // printer and a long long for the library.
  EXPECT_EQ(captured([](FILE *f) { it_fprintf(f, "%lld", -9); }), library("%lld", -9LL));
  // The 0x goes in front of the finished field, padding included: 255 through "%8.4x" gives 0x,
  // four spaces and 00ff.
  for (int x : {0, 255, -1})
    for (const char *spec : {"%x", "%8.4x", "%-4x|", "%hhx"})
      EXPECT_EQ(captured([&](FILE *f) { it_fprintf(f, spec, x); }), "0x" + library(spec, x)) << spec;
  // With "%f" the value 1e300 needs 301 digits before the point, so these cases also cover output
  // far longer than its specification.
  const char *double_specs[] = {"%f", "%.2f", "%10.3f", "%-10.1f|", "%+g", "%.10g", "%#g", "%.0f"};
  for (const char *spec : double_specs)
    for (double x : {0.0, -1.5, 3.14159265358979, 1e300, 1e-7})
      EXPECT_EQ(captured([&](FILE *f) { it_fprintf(f, spec, x); }), library(spec, x)) << spec;
  for (const char *spec : {"%s", "%8s|", "%-8s|", "%.2s"})
    EXPECT_EQ(captured([&](FILE *f) { it_fprintf(f, spec, "word"); }), library(spec, "word")) << spec;
  // An address differs from run to run, so the expected text is made from the same pointer instead
  // of being written out.
  int local = 0;
  EXPECT_EQ(captured([&](FILE *f) { it_fprintf(f, "%p", static_cast<void *>(&local)); }),
            library("%p", static_cast<void *>(&local)));
  EXPECT_EQ(captured([&](FILE *f) { it_fprintf(f, long_flags.c_str(), 5); }), library(long_flags.c_str(), 5));
  EXPECT_EQ(captured([&](FILE *f) { it_fprintf(f, long_precision.c_str(), 2.0); }),
            library(long_precision.c_str(), 2.0));
}

// The defaults are the texts the setters were last given, of any length.
TEST_F(Printer, DefaultFormats) {
  vec v = make({1, 2});
  EXPECT_STREQ(it_printf_vec_default_fmt, "%.3lf");
  EXPECT_STREQ(it_printf_mat_default_fmt, "$9.3lf");
  // The matrix default is a format for one row, hence its leading $. Changing it must leave "$v"
  // on the vector default, which the second check below confirms.
  it_set_mat_default_fmt("$5.1f");
  EXPECT_EQ(captured([&](FILE *f) { it_fprintf(f, "#m", m); }), "[[  1.0   2.0]\n [  3.0   4.0]]");
  EXPECT_EQ(captured([&](FILE *f) { it_fprintf(f, "$v", v); }), "[1.000 2.000]");

  // Literal text around the conversion is part of the element format, so it is repeated for each
  // element, with one space between elements.
  const std::string long_fmt = "<%.2f " + std::string(60, '~') + ">";
  it_set_vec_default_fmt(long_fmt.c_str());
  EXPECT_EQ(it_printf_vec_default_fmt, long_fmt);
  const std::string one = "<1.00 " + std::string(60, '~') + ">", two = "<2.00 " + std::string(60, '~') + ">";
  EXPECT_EQ(captured([&](FILE *f) { it_fprintf(f, "$v", v); }), "[" + one + " " + two + "]");

  // A setter given the text it holds keeps it.
  it_set_vec_default_fmt(it_printf_vec_default_fmt);
  // A setter that released its old text before copying the new one would have read freed memory in
  // the call above.
  EXPECT_EQ(it_printf_vec_default_fmt, long_fmt);
}

// An element or row format gets one value: conversions past it, or of another
// sort, get a zero (or an empty vector or matrix) instead of reading memory.
TEST_F(Printer, ElementFormatsReadOnlyTheirValue) {
  vec v = make({1.5, 2.5});
  // The element goes to the first "%.1f" alone. For 1.5 the second one prints 0.0, "%d" prints 0
  // and "$f" prints an empty vector, which makes 1.5/0.0/0/[].
  it_set_vec_default_fmt("%.1f/%.1f/%d/$f");
  EXPECT_EQ(captured([&](FILE *f) { it_fprintf(f, "$v", v); }), "[1.5/0.0/0/[] 2.5/0.0/0/[]]");
  // Each row is supplied as a vector, which a matrix conversion does not accept, so "#f" prints an
  // empty matrix once per row.
  it_set_mat_default_fmt("#f");
  EXPECT_EQ(captured([&](FILE *f) { it_fprintf(f, "#m", m); }), "[[]\n []]");
}

// Reads what a call writes to standard error.
std::string stderr_of(const std::function<void()> &call) {
  // Only one capture of standard error can be active at a time, so call must not start another.
  // The printed text goes to a memory stream through captured and does not mix with the warnings.
  testing::internal::CaptureStderr();
  call();
  return testing::internal::GetCapturedStderr();
}

TEST_F(Printer, WrongVectorKindWarnsAndEndsTheCall) {
  struct Case {
    const char *fmt;
    // An untyped pointer lets one table hold vectors of every kind; the kind reported in the
    // warning is found by the printer at run time.
    const void *arg;
    const char *base;
  };
  const Case cases[] = {
      {"$f", iv, "Double"},  {"$v", iv, "Double"}, {"$d", m[0], "Integer"}, {"$i", bv, "Integer"},
      {"$x", cv, "Integer"}, {"$b", iv, "Byte"},   {"$z", m[0], "Complex"}, {"$P", iv, "Polynomial"},
  };
  for (const Case &c : cases) {
    std::string out;
    std::string err = stderr_of([&] {
      // The text and the "%d" after the bad conversion show whether the call goes on: only "A "
      // may come out, so everything behind the mismatch is dropped.
      out = captured([&](FILE *f) { it_fprintf(f, (std::string("A ") + c.fmt + " B %d").c_str(), c.arg, 5); });
    });
    EXPECT_EQ(out, "A ") << c.fmt;
    EXPECT_EQ(err, std::string("## IT Warning : io:80 ##  Incompatible formatting type in it_fprintf. ") + c.base +
                       " base type was expected\n\n")
        << c.fmt;
  }
}

// A matrix goes on after a row of the wrong kind, and so does its format.
TEST_F(Printer, WrongRowKindWarnsPerRow) {
  std::string out;
  // Unlike a single vector of the wrong kind, a bad row prints nothing and the matrix keeps its
  // brackets and line break. The rest of the format runs too, and 5 reaching "%d" shows that the
  // arguments are still in step.
  std::string err = stderr_of([&] { out = captured([&](FILE *f) { it_fprintf(f, "#d end %d", m, 5); }); });
  EXPECT_EQ(out, "[\n ] end 5");
  const std::string warning =
      "## IT Warning : io:80 ##  Incompatible formatting type in it_fprintf. Integer base type was expected\n\n";
  EXPECT_EQ(err, warning + warning);
}

// An element of a vector of polynomials and a row of a mat are vectors of
// doubles, a row of a matrix of polynomials is a vector of polynomials: an
// element or row format never takes one for the other (which would read
// doubles as handles), nor reads an int row as doubles.
TEST_F(Printer, SuppliedVectorsKeepTheirKind) {
  const std::string poly_expected =
      "## IT Warning : io:80 ##  Incompatible formatting type in it_fprintf. Polynomial base type was expected\n\n";
  struct Case {
    const char *fmt, *mat_fmt;
    std::function<void(FILE *)> print;
    const char *out;
    int warnings;
  };
  // In the first two cases each polynomial prints a % and is then refused by "$P", because it is a
  // vector of doubles: two elements, two warnings. The "$P" row format fails once for each row of
  // m. In the last case "%P" finds no doubles in an int row and prints the empty polynomial, (0),
  // without a warning.
  const Case cases[] = {
      {"$%$P", nullptr, [&](FILE *f) { it_fprintf(f, "$%$P end", polys); }, "[% %] end", 2},
      {"#%$P", nullptr, [&](FILE *f) { it_fprintf(f, "#%$P end", poly_rows); }, "[[% %]] end", 2},
      {"#m with $P rows", "$P", [&](FILE *f) { it_fprintf(f, "#m end", m); }, "[\n ] end", 2},
      {"#$%P of an imat", nullptr, [&](FILE *f) { it_fprintf(f, "#$%P end", im); }, "[$(0)\n $(0)] end", 0},
  };
  for (const Case &c : cases) {
    // Set on every pass, so the "$P" of one case does not carry over into the next.
    it_set_mat_default_fmt(c.mat_fmt ? c.mat_fmt : "$9.3lf");
    std::string out;
    std::string err = stderr_of([&] { out = captured(c.print); });
    EXPECT_EQ(out, c.out) << c.fmt;
    std::string warnings;
    // A count of 0 leaves the expected text empty, which also checks that nothing at all was
    // written to standard error.
    for (int k = 0; k < c.warnings; k++) warnings += poly_expected;
    EXPECT_EQ(err, warnings) << c.fmt;
  }
}

TEST_F(Printer, WarningMessagesGoThroughThePrinter) {
  // The "$d" is expanded, so the message accepts the printer's whole conversion language; the
  // prefix and the final newline are added around it.
  EXPECT_EQ(stderr_of([&] { it_warning("v = $d, %s", iv, "done"); }), "## IT Warning : io:80 ##  v = [1 -2], done\n");
}

TEST(PrinterStdout, ItPrintfWritesToStandardOutput) {
  testing::internal::CaptureStdout();
  it_printf("%d%%", 50);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "50%");
}

// Sends the ordinary output to the null device, since the death test matches standard error only.
// When the format is refused the process ends inside it_fprintf and the fclose is not reached.
void printf_to_null(const char *fmt) {
  FILE *f = std::fopen("/dev/null", "w");
  it_fprintf(f, fmt, 1, 2);
  std::fclose(f);
}

TEST(PrinterDeath, UnrecognizedTypeEndsTheProcess) {
  // Each format runs out before a letter the printer knows. "%u item" is the counterpart of "%u
  // items" above, which is accepted only because of its final s.
  for (const char *fmt : {"abc %", "%5", "$", "size $5.2", "#", "%u item"})
    EXPECT_EXIT(printf_to_null(fmt), testing::ExitedWithCode(1),
                testing::Eq(std::string("## it_vfprintf : unrecognized type ## ")))
        << fmt;
}

TEST(DiagnosticsDeath, ErrorExitsWithStatusOne) {
  // The caller's newline is kept and another is added, hence the two at the end.
  EXPECT_EXIT(it_error("bad value %d\n", 3), testing::ExitedWithCode(1),
              testing::Eq(std::string("## IT Error : io:96 ##  bad value 3\n\n")));
}

TEST(DiagnosticsDeath, FailedAssertionAborts) {
  // The expression contains a %, so this also checks that it is printed as plain text and not read
  // as a format.
  EXPECT_EXIT(__it_assert(0, "src.c", 12, "n % 2 == 0"), testing::KilledBySignal(SIGABRT),
              testing::Eq(std::string("## IT Assert : src.c:12 ##  n % 2 == 0\n")));
  int n = 3;
  // The macro supplies the file, the line and the text of the expression; the pattern leaves the
  // directory and line number open so that edits to this file do not break it.
  EXPECT_EXIT(it_assert(n > 5), testing::KilledBySignal(SIGABRT),
              "## IT Assert : .*printer_test.cpp:[0-9]+ ##  n > 5\n");
  // An assertion that holds must return and stay silent, both as a direct call and through the
  // macro.
  EXPECT_EQ(stderr_of([] {
              __it_assert(1, "src.c", 12, "fine");
              it_assert(2 > 1);
            }),
            "");
}

} // namespace
