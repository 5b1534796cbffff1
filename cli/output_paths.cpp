// The check of the output files' paths (output_paths.hpp). Files are told apart
// by device and inode, so that a symbolic or hard link to the input is caught
// as the input itself; the input read from standard input ("-") is compared
// when it is a regular file. Paths that name nothing yet cannot be the input.
#include "cli/output_paths.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// The file a path names (links followed), when it names one.
bool identity(const char *path, struct stat *st) { return stat(path, st) == 0; }

bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool ends_with(const char *s, const char *suffix) {
  size_t n = std::strlen(s), k = std::strlen(suffix);
  return n >= k && std::strcmp(s + n - k, suffix) == 0;
}

} // namespace

bool output_paths_ok(const RunOptions &o, char *message, size_t n) {
  struct Output {
    const char *name, *path;
    bool exists;
    struct stat st;
  };
  Output outs[] = {{"plot", o.plot, false, {}},
                   {"map", o.map, false, {}},
                   {"mask", o.mask, false, {}},
                   {"clean", o.clean, false, {}}};
  for (Output &out : outs) out.exists = out.path && identity(out.path, &out.st);
  for (size_t i = 0; i < std::size(outs); i++)
    for (size_t j = i + 1; j < std::size(outs); j++) {
      const Output &a = outs[i], &b = outs[j];
      if (!a.path || !b.path) continue;
      if (std::strcmp(a.path, b.path) == 0 || (a.exists && b.exists && same_file(a.st, b.st))) {
        std::snprintf(message, n, "options '--%s' and '--%s' name the same file '%s'", a.name, b.name, b.path);
        return false;
      }
    }
  if (o.plot && !ends_with(o.plot, ".svg")) {
    std::snprintf(message, n, "option '--plot' takes a file name ending in .svg, not '%s'", o.plot);
    return false;
  }
  if (o.map && !ends_with(o.map, ".png")) {
    std::snprintf(message, n, "option '--map' takes a file name ending in .png, not '%s'", o.map);
    return false;
  }
  // The --ignore file is read after the field: no output may replace it.
  if (o.ignore) {
    struct stat ignore_st;
    const bool ignore_stdin = std::strcmp(o.ignore, "-") == 0;
    const bool ignore_known =
        ignore_stdin ? fstat(0, &ignore_st) == 0 && S_ISREG(ignore_st.st_mode) : identity(o.ignore, &ignore_st);
    for (const Output &out : outs) {
      if (!out.path) continue;
      if (std::strcmp(out.path, o.ignore) == 0 || (ignore_known && out.exists && same_file(out.st, ignore_st))) {
        std::snprintf(message, n, "option '--%s' names the --ignore file: '%s'", out.name, out.path);
        return false;
      }
    }
  }
  struct stat input_st;
  const bool from_stdin = o.path && std::strcmp(o.path, "-") == 0;
  const bool input_known =
      o.path && (from_stdin ? fstat(0, &input_st) == 0 : identity(o.path, &input_st)) && S_ISREG(input_st.st_mode);
  if (!input_known) return true;
  for (const Output &out : outs) {
    if (!out.exists || !same_file(out.st, input_st)) continue;
    if (from_stdin)
      std::snprintf(message, n, "option '--%s' names the file standard input reads: '%s'", out.name, out.path);
    else std::snprintf(message, n, "option '--%s' names the input file: '%s'", out.name, out.path);
    return false;
  }
  return true;
}
