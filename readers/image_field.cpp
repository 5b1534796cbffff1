// The format of a field file told from its first bytes, and the reading of an
// image or array file: the whole regular file into one buffer (the field
// needs all of it, and a buffer that the reader owns cannot change under it
// as a mapping of the file could), then the format's reader over the bytes.
#include "readers/image_field.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/hugepages.hpp"
#include "engine/out_of_memory.hpp"
#include "engine/threads.hpp"
#include "readers/field_reader.hpp"
#include "readers/image_samples.hpp"

FieldFormat sniff_field_format(const unsigned char *b, size_t n) {
  auto starts = [&](const char *m, size_t k) { return n >= k && std::memcmp(b, m, k) == 0; };
  if (starts("SIMPLE  =", 9)) return FieldFormat::fits;
  if (starts("\x93NUMPY", 6)) return FieldFormat::npy;
  if (starts("\x89PNG\r\n\x1a\n", 8)) return FieldFormat::png;
  if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) return FieldFormat::tiff;
  if (n >= 3 && b[0] == 'P' && b[1] == '5' && (b[2] == ' ' || (b[2] >= '\t' && b[2] <= '\r'))) return FieldFormat::pgm;
  return FieldFormat::text;
}

const char *field_format_name(FieldFormat f) {
  switch (f) {
  case FieldFormat::text: return "text";
  case FieldFormat::fits: return "FITS";
  case FieldFormat::npy: return "NPY";
  case FieldFormat::png: return "PNG";
  case FieldFormat::tiff: return "TIFF";
  case FieldFormat::pgm: return "PGM";
  }
  return "text";
}

bool format_holds_nan(FieldFormat f, bool float_samples) {
  switch (f) {
  case FieldFormat::text:
  case FieldFormat::fits:
  case FieldFormat::npy: return true;
  case FieldFormat::tiff: return float_samples;
  default: return false;
  }
}

ImageStatus read_image_bytes(const unsigned char *bytes, size_t n, FieldFormat format, const ImageOptions &opts,
                             ImageField *out, char *message, size_t size) {
  *out = ImageField{};
  if (size > 0) message[0] = '\0';
  ImageStatus s = image::check_options(format, opts, message, size);
  if (s != ImageStatus::ok) return s;
  switch (format) {
  case FieldFormat::fits: s = image::read_fits(bytes, n, opts, out, message, size); break;
  case FieldFormat::npy: s = image::read_npy(bytes, n, opts, out, message, size); break;
  case FieldFormat::png: s = image::read_png(bytes, n, opts, out, message, size); break;
  case FieldFormat::tiff: s = image::read_tiff(bytes, n, opts, out, message, size); break;
  case FieldFormat::pgm: s = image::read_pgm(bytes, n, opts, out, message, size); break;
  case FieldFormat::text: return ImageStatus::text;
  }
  if (s == ImageStatus::ok) out->format = format;
  return s;
}

namespace {

// The file's bytes, released on destruction.
struct FileBytes {
  unsigned char *data = nullptr;
  size_t size = 0;
  ~FileBytes() { std::free(data); }
};

// The digits N of a path ending in "[N]", and the length of the path before
// it; false when it does not end so.
bool hdu_suffix(const char *path, size_t *stem, int *hdu) {
  size_t len = std::strlen(path);
  if (len < 4 || path[len - 1] != ']') return false;
  size_t open = len - 1;
  while (open > 0 && path[open - 1] >= '0' && path[open - 1] <= '9') open--;
  if (open == 0 || path[open - 1] != '[' || open == len - 1 || open - 1 == 0) return false;
  long long v = 0;
  for (size_t i = open; i < len - 1; i++) {
    v = v * 10 + (path[i] - '0');
    if (v > 1000000) return false;
  }
  *stem = open - 1;
  *hdu = int(v);
  return true;
}

ImageStatus system_failure(char *message, size_t size, int error) {
  if (size > 0) std::snprintf(message, size, "%s", std::strerror(error));
  return ImageStatus::cannot_open;
}

} // namespace

ImageStatus read_image_field(const char *path, const ImageOptions &opts_in, ImageField *out, char *message,
                             size_t size) {
  *out = ImageField{};
  if (size > 0) message[0] = '\0';
  ImageOptions opts = opts_in;
  bool from_stdin = std::strcmp(path, "-") == 0;
  int fd = from_stdin ? 0 : open(path, O_RDONLY | O_CLOEXEC);
  bool suffix = false;
  if (fd < 0 && errno == ENOENT) {
    // "file.fits[N]": HDU N of file.fits, read here rather than by cfitsio.
    size_t stem = 0;
    int hdu = -1;
    if (hdu_suffix(path, &stem, &hdu)) {
      std::string plain(path, stem);
      fd = open(plain.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        if (opts.hdu >= 0 && opts.hdu != hdu) {
          close(fd);
          return image::refuse(message, size, "--hdu %d and the name's [%d] pick different HDUs", opts.hdu, hdu);
        }
        opts.hdu = hdu;
        suffix = true;
      } else errno = ENOENT;
    }
  }
  if (fd < 0) return system_failure(message, size, errno);
  auto done = [&](ImageStatus s) {
    if (!from_stdin) close(fd);
    return s;
  };
  struct stat st;
  if (fstat(fd, &st) != 0) return done(system_failure(message, size, errno));
  // Only a regular file is looked at before it is read: the first bytes of a
  // pipe or a device, once read, would be lost to the text loader.
  if (!S_ISREG(st.st_mode)) {
    if (suffix) return done(image::refuse(message, size, "[N] picks an HDU of a FITS file"));
    return done(ImageStatus::text);
  }
  off_t begin = from_stdin ? lseek(fd, 0, SEEK_CUR) : 0;
  if (begin < 0 || begin > st.st_size) begin = 0;
  unsigned char head[16];
  ssize_t got = pread(fd, head, sizeof head, begin);
  if (got < 0) return done(system_failure(message, size, errno));
  FieldFormat f = sniff_field_format(head, size_t(got));
  if (suffix && f != FieldFormat::fits) return done(image::refuse(message, size, "[N] picks an HDU of a FITS file"));
  if (f == FieldFormat::text) return done(ImageStatus::text);

  FileBytes bytes;
  size_t want = size_t(st.st_size - begin);
  // On huge pages where the system has them: a frame's file spans tens of
  // megabytes, which 4 KiB pages would fault in thousands of times.
  bytes.data = static_cast<unsigned char *>(huge_block_alloc(want ? want : 1));
  if (!bytes.data) {
    if (!from_stdin) close(fd);
    out_of_memory_bytes(want);
  }
  // Large files are read in as many stretches as there are threads, side by
  // side: the copy out of the page cache and the faults of the buffer's pages
  // then take a share of the time each.
  constexpr size_t stretch_least = size_t(8) << 20;
  int workers = want >= 2 * stretch_least ? workers_for(want / stretch_least, 1) : 1;
  int errors[max_threads] = {};
  size_t got_bytes[max_threads] = {};
  parallel_for(workers, [&](int w) {
    size_t from = size_t(uint64_t(want) * w / workers), to = size_t(uint64_t(want) * (w + 1) / workers);
    size_t at = from;
    while (at < to) {
      ssize_t r = pread(fd, bytes.data + at, to - at, begin + off_t(at));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) errors[w] = errno;
      if (r <= 0) break; // an error, or the file shrank: what it holds now is read
      at += size_t(r);
    }
    got_bytes[w] = at - from;
  });
  for (int w = 0; w < workers; w++) {
    if (errors[w]) return done(system_failure(message, size, errors[w]));
    bytes.size += got_bytes[w];
    // A stretch cut short ends the file's bytes there.
    if (got_bytes[w] < size_t(uint64_t(want) * (w + 1) / workers) - size_t(uint64_t(want) * w / workers)) break;
  }
  if (!from_stdin) close(fd);
  return read_image_bytes(bytes.data, bytes.size, f, opts, out, message, size);
}

ImageStatus read_field_of_size(const char *path, int rows, int cols, const ImageOptions &opts, ImageField *out,
                               char *message, size_t size) {
  ImageStatus s = read_image_field(path, opts, out, message, size);
  if (s == ImageStatus::ok && (out->rows != rows || out->cols != cols)) {
    std::snprintf(message, size, "%s holds %d x %d values, not %d x %d (rows x columns)", path, out->rows, out->cols,
                  rows, cols);
    vec_delete(out->values);
    *out = ImageField{};
    return ImageStatus::refused;
  }
  if (s != ImageStatus::text) return s;
  if (opts.hdu >= 0 || opts.plane >= 0 || opts.channel >= 0)
    return image::refuse(message, size, "%s is text: --hdu, --plane and --channel apply to image files", path);
  bool from_stdin = std::strcmp(path, "-") == 0;
  int fd = from_stdin ? 0 : open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_failure(message, size, errno);
  FieldReading r;
  read_field_columns(fd, rows, cols, tool_threads(), 0, &r);
  if (!from_stdin) close(fd);
  if (r.end != FieldEnd::complete) {
    field_failure_text(&r, rows, cols, message, size);
    vec_delete(r.values);
    return ImageStatus::refused;
  }
  out->values = r.values;
  out->rows = rows;
  out->cols = cols;
  out->format = FieldFormat::text;
  out->float_samples = true;
  return ImageStatus::ok;
}
