// The check of the pictures' paths (output_paths.hpp). Files are told apart
// by device and inode, so that a symbolic or hard link to the input is caught
// as the input itself; the input read from standard input ("-") is compared
// when it is a regular file. Paths that name nothing yet cannot be the input.
#include "cli/output_paths.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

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
  struct stat plot_st, map_st, input_st;
  const bool plot_exists = o.plot && identity(o.plot, &plot_st);
  const bool map_exists = o.map && identity(o.map, &map_st);
  if (o.plot && o.map &&
      (std::strcmp(o.plot, o.map) == 0 || (plot_exists && map_exists && same_file(plot_st, map_st)))) {
    std::snprintf(message, n, "options '--plot' and '--map' name the same file '%s'", o.map);
    return false;
  }
  if (o.plot && !ends_with(o.plot, ".svg")) {
    std::snprintf(message, n, "option '--plot' takes a file name ending in .svg, not '%s'", o.plot);
    return false;
  }
  if (o.map && !ends_with(o.map, ".png")) {
    std::snprintf(message, n, "option '--map' takes a file name ending in .png, not '%s'", o.map);
    return false;
  }
  const bool from_stdin = o.path && std::strcmp(o.path, "-") == 0;
  const bool input_known =
      o.path && (from_stdin ? fstat(0, &input_st) == 0 : identity(o.path, &input_st)) && S_ISREG(input_st.st_mode);
  if (!input_known) return true;
  struct Output {
    const char *name, *path;
    bool exists;
    const struct stat *st;
  };
  for (const Output &out : {Output{"plot", o.plot, plot_exists, &plot_st}, Output{"map", o.map, map_exists, &map_st}}) {
    if (!out.exists || !same_file(*out.st, input_st)) continue;
    if (from_stdin)
      std::snprintf(message, n, "option '--%s' names the file standard input reads: '%s'", out.name, out.path);
    else std::snprintf(message, n, "option '--%s' names the input file: '%s'", out.name, out.path);
    return false;
  }
  return true;
}
