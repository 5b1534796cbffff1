// Parsing of outlier_sieve's command line. Options may stand anywhere before
// "--" as --name, --name=value or --name value; "-" alone and anything that
// starts like a negative number ("-1", "-.5") are arguments, so that a
// negative size still meets the sizes' own message. The bare four-argument
// call keeps its old behaviour, except that SizeX, SizeY and alpha must be
// written whole: "1e1" or "64abc" are refused instead of read as 1 and 64.
// Two arguments, file and alpha, read an image or array file with the sizes
// it declares; whether the file is one is known only when it is read.
#include "cli/options.hpp"
#include "cli/output_paths.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/grubbs_ends.hpp"
#include "engine/median_filter.hpp"

bool parse_whole_int(const char *s, int *out) {
  if (*s == '+') s++;
  if (*s == '\0') return false;
  long long v = 0;
  for (; *s != '\0'; s++) {
    if (*s < '0' || *s > '9') return false;
    v = v * 10 + (*s - '0');
    if (v > INT_MAX) return false;
  }
  *out = int(v);
  return true;
}

bool parse_whole_double(const char *s, double *out) {
  // strtod skips leading white space; a whole argument has none.
  if (*s == '\0' || *s == ' ' || (*s >= '\t' && *s <= '\r')) return false;
  char *end = nullptr;
  errno = 0;
  double v = std::strtod(s, &end);
  if (end == s || *end != '\0') return false;
  *out = v;
  return true;
}

namespace {

struct OptionSpec {
  const char *name; // long name without the dashes
  char short_name;  // 0 when none
  bool takes_value;
};

const OptionSpec option_table[] = {
    {"help", 'h', false}, {"version", 0, false}, {"json", 0, false},   {"trace", 0, false}, {"digits", 0, true},
    {"plot", 0, true},    {"map", 0, true},      {"mask", 0, true},    {"clean", 0, true},  {"ignore", 0, true},
    {"hdu", 0, true},     {"plane", 0, true},    {"channel", 0, true}, {"side", 0, true},   {"max-outliers", 0, true},
    {"test", 0, true},    {"critical", 0, true}, {"local", 0, true},   {"grow", 0, true},
};

// --hdu, --plane and --channel: a whole number from 0 (r, g and b name
// channels 0, 1 and 2).
bool parse_index(const char *s, bool colours, int *out) {
  if (colours && s[0] != '\0' && s[1] == '\0') {
    const char *names = "rgb";
    const char *at = std::strchr(names, s[0]);
    if (at) return *out = int(at - names), true;
  }
  return parse_whole_int(s, out) && *out <= 1000000;
}

// The test's choices: --side, --max-outliers, --test and --critical; false
// with the message when a value is not one of the option's.
bool read_choice(const char *name, const char *value, GrubbsChoices *c, char *message, size_t n) {
  auto is = [value](const char *v) { return std::strcmp(value, v) == 0; };
  if (std::strcmp(name, "side") == 0) {
    if (is("both") || is("high") || is("low")) {
      c->side = is("high") ? GrubbsSide::high : is("low") ? GrubbsSide::low : GrubbsSide::both;
      return true;
    }
    std::snprintf(message, n, "option '--side' takes high, low or both, not '%s'", value);
  } else if (std::strcmp(name, "max-outliers") == 0) {
    if (parse_whole_int(value, &c->max_outliers) && c->max_outliers >= 1) return true;
    std::snprintf(message, n, "option '--max-outliers' takes a whole number from 1 to 2147483647, not '%s'", value);
  } else if (std::strcmp(name, "test") == 0) {
    if (is("grubbs") || is("gesd")) {
      c->test = is("gesd") ? GrubbsTest::gesd : GrubbsTest::grubbs;
      return true;
    }
    std::snprintf(message, n, "option '--test' takes grubbs or gesd, not '%s'", value);
  } else {
    if (is("fixed") || is("in-play")) {
      c->critical = is("in-play") ? GrubbsCritical::in_play : GrubbsCritical::fixed;
      return true;
    }
    std::snprintf(message, n, "option '--critical' takes fixed or in-play, not '%s'", value);
  }
  return false;
}

// The generalized ESD test needs its cap; false with the message without it.
bool choices_complete(const RunOptions &o, char *message, size_t n) {
  if (o.choices.test != GrubbsTest::gesd || o.choices.max_outliers != 0) return true;
  std::snprintf(message, n, "--test gesd needs --max-outliers K, the most outliers it looks for");
  return false;
}

constexpr int max_digits = 17;

bool is_argument(const char *a) {
  if (a[0] != '-' || a[1] == '\0') return true;
  return (a[1] >= '0' && a[1] <= '9') || (a[1] == '.' && a[2] >= '0' && a[2] <= '9');
}

} // namespace

// Whether the test has a critical value at level alpha for a field of n
// values. An alpha so small that alpha / (2n) underflows, or that the
// t-quantile's square overflows, gives a NaN critical value, and the test
// would then keep every value whatever the field holds: such an alpha is
// refused as one outside (0, 1) is. The answer is the critical value's own
// formula for this n (GSL's quantile is not monotone that far out, so no one
// threshold on alpha would do). Fields of fewer than three values have no
// critical value at any level (nu = n - 2 < 1); that is not alpha's doing and
// is left to the test.
bool critical_value_finite(int n, double alpha, bool one_sided) {
  return n < 3 || std::isfinite(grubbs::critical_value_sided(n, alpha, one_sided));
}

CliAction parse_command_line(int argc, char **argv, RunOptions *o, char *message, size_t n) {
  const char *args[4] = {};
  int count = 0;
  bool any_option = false, options_end = false;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (options_end || is_argument(a)) {
      if (count < 4) args[count] = a;
      count++;
      continue;
    }
    any_option = true;
    if (std::strcmp(a, "--") == 0) {
      options_end = true;
      continue;
    }
    const OptionSpec *spec = nullptr;
    const char *value = nullptr;
    if (a[1] == '-') {
      const char *name = a + 2;
      const char *eq = std::strchr(name, '=');
      size_t len = eq ? size_t(eq - name) : std::strlen(name);
      for (const OptionSpec &s : option_table)
        if (std::strlen(s.name) == len && std::strncmp(s.name, name, len) == 0) spec = &s;
      if (!spec) {
        std::snprintf(message, n, "unknown option '%.*s'", int(len + 2), a);
        return CliAction::bad_option;
      }
      if (eq) {
        if (!spec->takes_value && std::strcmp(spec->name, "trace") != 0) {
          std::snprintf(message, n, "option '--%s' takes no value", spec->name);
          return CliAction::bad_option;
        }
        value = eq + 1;
      }
    } else {
      for (const OptionSpec &s : option_table)
        if (s.short_name != 0 && a[1] == s.short_name && a[2] == '\0') spec = &s;
      if (!spec) {
        std::snprintf(message, n, "unknown option '%s'", a);
        return CliAction::bad_option;
      }
    }
    if (spec->takes_value && !value) {
      if (i + 1 >= argc) {
        std::snprintf(message, n, "option '--%s' needs a value", spec->name);
        return CliAction::bad_option;
      }
      value = argv[++i];
    }
    // Help and version answer at once, as GNU programs do, whatever follows.
    if (std::strcmp(spec->name, "help") == 0) return CliAction::help;
    if (std::strcmp(spec->name, "version") == 0) return CliAction::version;
    if (std::strcmp(spec->name, "json") == 0) o->json = true;
    if (std::strcmp(spec->name, "trace") == 0) {
      // --trace takes a value only after '=': the next argument stays one.
      if (value && std::strcmp(value, "exact") != 0) {
        std::snprintf(message, n, "option '--trace' takes no value or the value 'exact', not '%s'", value);
        return CliAction::bad_option;
      }
      o->trace = true;
      o->trace_exact = value != nullptr;
    }
    if (std::strcmp(spec->name, "plot") == 0) o->plot = value;
    if (std::strcmp(spec->name, "map") == 0) o->map = value;
    if (std::strcmp(spec->name, "mask") == 0) o->mask = value;
    if (std::strcmp(spec->name, "clean") == 0) o->clean = value;
    if (std::strcmp(spec->name, "ignore") == 0) o->ignore = value;
    for (auto [name, field] :
         {std::pair{"hdu", &o->hdu}, std::pair{"plane", &o->plane}, std::pair{"channel", &o->channel}}) {
      if (std::strcmp(spec->name, name) != 0) continue;
      bool colours = field == &o->channel;
      if (!parse_index(value, colours, field)) {
        std::snprintf(message, n, "option '--%s' takes a whole number from 0%s, not '%s'", name,
                      colours ? " or r, g, b" : "", value);
        return CliAction::bad_option;
      }
    }
    const bool choice = std::strcmp(spec->name, "side") == 0 || std::strcmp(spec->name, "max-outliers") == 0 ||
                        std::strcmp(spec->name, "test") == 0 || std::strcmp(spec->name, "critical") == 0;
    if (choice && !read_choice(spec->name, value, &o->choices, message, n)) return CliAction::bad_option;
    if (std::strcmp(spec->name, "local") == 0) {
      int k = 0;
      if (!parse_whole_int(value, &k) || k < median_window_min || k > median_window_max || k % 2 == 0) {
        std::snprintf(message, n, "option '--local' takes an odd whole number from %d to %d, not '%s'",
                      median_window_min, median_window_max, value);
        return CliAction::bad_option;
      }
      o->local = k;
    }
    if (std::strcmp(spec->name, "grow") == 0 && !parse_whole_int(value, &o->grow)) {
      std::snprintf(message, n, "option '--grow' takes a whole number from 0, not '%s'", value);
      return CliAction::bad_option;
    }
    if (std::strcmp(spec->name, "digits") == 0) {
      int d = 0;
      if (!parse_whole_int(value, &d) || d < 1 || d > max_digits) {
        std::snprintf(message, n, "option '--digits' takes a whole number from 1 to %d, not '%s'", max_digits, value);
        return CliAction::bad_option;
      }
      o->digits = d;
    }
  }
  if (count != 4 && count != 2) {
    if (!any_option) return CliAction::bare_usage;
    std::snprintf(message, n, "expected 2 or 4 arguments (FILE alpha, or file.txt SizeX SizeY alpha), got %d", count);
    return CliAction::bad_option;
  }
  o->path = args[0];
  if (count == 2) {
    // The sizes come from the file, and with them the check that alpha
    // gives the test a critical value (run.cpp).
    if (!parse_whole_double(args[1], &o->alpha) || !(o->alpha > 0.0 && o->alpha < 1.0)) {
      std::snprintf(message, n, "alpha must lie strictly between 0 and 1");
      return CliAction::bad_argument;
    }
    if (!choices_complete(*o, message, n)) return CliAction::bad_setting;
    if (!output_paths_ok(*o, message, n)) return CliAction::bad_option;
    return CliAction::run;
  }
  if (!parse_whole_int(args[1], &o->rows) || !parse_whole_int(args[2], &o->cols) || o->rows <= 0 || o->cols <= 0) {
    std::snprintf(message, n, "SizeX and SizeY must be positive integers");
    return CliAction::bad_argument;
  }
  if (static_cast<long long>(o->rows) * o->cols > INT_MAX) {
    std::snprintf(message, n, "field of %d x %d values is too large", o->rows, o->cols);
    return CliAction::bad_argument;
  }
  if (!parse_whole_double(args[3], &o->alpha) || !(o->alpha > 0.0 && o->alpha < 1.0) ||
      !critical_value_finite(o->rows * o->cols, o->alpha, o->choices.side != GrubbsSide::both)) {
    std::snprintf(message, n, "alpha must lie strictly between 0 and 1");
    return CliAction::bad_argument;
  }
  if (!choices_complete(*o, message, n)) return CliAction::bad_setting;
  if (!output_paths_ok(*o, message, n)) return CliAction::bad_option;
  return CliAction::run;
}
