// The array files of --mask and --clean (mask_arrays.hpp). FITS and TIFF are
// made in memory by their libraries (cfitsio's memory file, libtiff on a
// growing block: TIFF's directory is written after the data and seeks back)
// and then written to the stream in one piece, so that a pipe or a device
// takes them as well as a file; that costs the file's size in memory for
// the time of the write. NPY, PGM, PNG and text are written row by row.
// Every writer writes its samples little-endian where the format says so,
// whatever the machine's order.
#include "cli/mask_arrays.hpp"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fitsio.h>
#include <png.h>
#include <tiffio.h>

#include "readers/cfitsio_lazy.hpp"

namespace {

size_t sample_size(Sample s) { return s == Sample::u8 ? 1 : s == Sample::f32 ? 4 : 8; }

// The row's samples into little-endian order, in place.
void to_little_endian(Sample s, void *row, int cols) {
  if constexpr (std::endian::native == std::endian::little) return;
  const size_t size = sample_size(s);
  auto *p = static_cast<unsigned char *>(row);
  for (int c = 0; c < cols; c++, p += size)
    for (size_t i = 0; i < size / 2; i++) std::swap(p[i], p[size - 1 - i]);
}

bool put(std::FILE *f, const void *p, size_t n) {
  if (n == 0 || std::fwrite(p, 1, n, f) == n) return true;
  if (errno == 0) errno = EIO;
  return false;
}

// --- FITS through cfitsio ---

// A header card of a real number in its shortest form that reads back to
// the same double (cfitsio's own writes 15 digits), in FITS's fixed format:
// the value right-justified in columns 11 to 30, with a decimal point and
// an upper-case exponent.
std::string real_card(const char *key, double v, const char *comment) {
  char number[40];
  std::string value(number, std::to_chars(number, number + sizeof number, v).ptr);
  size_t e = value.find('e');
  if (e != std::string::npos) value[e] = 'E';
  if (value.find('.') == std::string::npos) value.insert(e == std::string::npos ? value.size() : e, ".0");
  std::string card = key;
  card.resize(8, ' ');
  card += "= ";
  if (value.size() < 20) card.append(20 - value.size(), ' ');
  card += value;
  card += " / ";
  card += comment;
  if (card.size() > 80) card.resize(80);
  return card;
}

// cfitsio's status as errno.
int fits_errno(int status) { return status == MEMORY_ALLOCATION ? ENOMEM : EIO; }

// --- TIFF through libtiff, on a block in memory ---

struct TiffMemory {
  std::vector<unsigned char> data;
  uint64_t at = 0;
  bool no_memory = false;
};

tsize_t tiff_read(thandle_t h, tdata_t buf, tsize_t n) {
  auto *m = static_cast<TiffMemory *>(h);
  if (m->at >= m->data.size()) return 0;
  const uint64_t k = std::min<uint64_t>(uint64_t(n), m->data.size() - m->at);
  std::memcpy(buf, m->data.data() + m->at, size_t(k));
  m->at += k;
  return tsize_t(k);
}

tsize_t tiff_write(thandle_t h, tdata_t buf, tsize_t n) {
  auto *m = static_cast<TiffMemory *>(h);
  try {
    if (m->at + uint64_t(n) > m->data.size()) m->data.resize(size_t(m->at + uint64_t(n)));
  } catch (const std::bad_alloc &) {
    m->no_memory = true;
    return -1;
  }
  std::memcpy(m->data.data() + m->at, buf, size_t(n));
  m->at += uint64_t(n);
  return n;
}

toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto *m = static_cast<TiffMemory *>(h);
  uint64_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->data.size() : 0;
  m->at = base + off;
  return m->at;
}

int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffMemory *>(h)->data.size(); }
int tiff_map(thandle_t, tdata_t *, toff_t *) { return 0; }
void tiff_unmap(thandle_t, tdata_t, toff_t) {}
// libtiff's messages would go to standard error; the caller says what
// failed. Whether one said that memory ran out is kept: libtiff has no
// status for it (its messages: "Out of memory", "No space for ...",
// "Cannot allocate ...", "Failed to allocate ..."), and the heap's ENOMEM
// may be overwritten by then.
bool tiff_no_memory = false;
void tiff_silent(const char *, const char *format, va_list ap) {
  const int err = errno;
  char text[256];
  std::vsnprintf(text, sizeof text, format, ap);
  for (const char *sign : {"memory", "Memory", "No space", "allocate"})
    if (std::strstr(text, sign)) tiff_no_memory = true;
  errno = err;
}
void tiff_ignore(const char *, const char *, va_list) {}

// Sets the process's libtiff handlers to silent ones for its lifetime.
class TiffQuiet {
 public:
  TiffQuiet() : error_(TIFFSetErrorHandler(tiff_silent)), warning_(TIFFSetWarningHandler(tiff_ignore)) {
    tiff_no_memory = false;
  }
  ~TiffQuiet() {
    TIFFSetErrorHandler(error_);
    TIFFSetWarningHandler(warning_);
  }
  TiffQuiet(const TiffQuiet &) = delete;
  TiffQuiet &operator=(const TiffQuiet &) = delete;

 private:
  TIFFErrorHandler error_, warning_;
};

// --- PNG through libpng ---

struct PngErrors {
  std::jmp_buf jump;
  bool no_memory = false;
};

[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
  auto *e = static_cast<PngErrors *>(png_get_error_ptr(png));
  if (std::strstr(message, "memory")) e->no_memory = true;
  std::longjmp(e->jump, 1);
}

void png_warned(png_structp, png_const_charp) {}

} // namespace

bool write_npy(std::FILE *f, Sample s, int rows, int cols, const RowFill &row) {
  const char *descr = s == Sample::u8 ? "|u1" : s == Sample::f32 ? "<f4" : "<f8";
  std::string header = std::string("{'descr': '") + descr + "', 'fortran_order': False, 'shape': (" +
                       std::to_string(rows) + ", " + std::to_string(cols) + "), }";
  // The magic, the version and the header's length take 10 bytes; the
  // header is padded with blanks and ends in a line end, so that the data
  // begin at a multiple of 64 bytes, as numpy writes it.
  const size_t total = (10 + header.size() + 1 + 63) / 64 * 64;
  header.append(total - 10 - header.size() - 1, ' ');
  header.push_back('\n');
  const size_t n = header.size();
  const unsigned char front[10] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0, uint8_t(n & 0xff), uint8_t(n >> 8)};
  if (!put(f, front, sizeof front) || !put(f, header.data(), n)) return false;
  std::vector<unsigned char> buf(size_t(cols) * sample_size(s));
  for (int r = 0; r < rows; r++) {
    row(r, buf.data());
    to_little_endian(s, buf.data(), cols);
    if (!put(f, buf.data(), buf.size())) return false;
  }
  return true;
}

bool write_fits(std::FILE *f, Sample s, int rows, int cols, const RowFill &row, const FitsCard *cards, int n_cards) {
  // cfitsio is loaded at its first use (readers/cfitsio_lazy.hpp); a load
  // that fails for want of memory reads as ENOMEM, any other as ELIBACC.
  char why[256] = "";
  const image::Cfitsio *fits = image::cfitsio(why, sizeof why);
  if (!fits) {
    errno = std::strstr(why, "memory") ? ENOMEM : ELIBACC;
    return false;
  }
  void *memory = nullptr;
  size_t memory_size = 0;
  fitsfile *fp = nullptr;
  int status = 0;
  fits->create_memfile(&fp, &memory, &memory_size, 0, std::realloc, &status);
  long axes[2] = {cols, rows};
  const int bitpix = s == Sample::u8 ? BYTE_IMG : s == Sample::f32 ? FLOAT_IMG : DOUBLE_IMG;
  const int type = s == Sample::u8 ? TBYTE : s == Sample::f32 ? TFLOAT : TDOUBLE;
  fits->create_img(fp, bitpix, 2, axes, &status);
  for (int k = 0; k < n_cards && status == 0; k++) {
    const FitsCard &c = cards[k];
    if (c.integer) {
      LONGLONG v = LONGLONG(c.value);
      fits->write_key(fp, TLONGLONG, c.key, &v, c.comment, &status);
    } else if (std::isfinite(c.value)) {
      const std::string card = real_card(c.key, c.value, c.comment);
      fits->write_record(fp, card.c_str(), &status);
    }
  }
  std::vector<unsigned char> buf(size_t(cols) * sample_size(s));
  for (int r = 0; r < rows && status == 0; r++) {
    row(r, buf.data());
    fits->write_img(fp, type, LONGLONG(r) * cols + 1, LONGLONG(cols), buf.data(), &status);
  }
  LONGLONG head = 0, data = 0, end = 0;
  if (status == 0) fits->get_hduaddrll(fp, &head, &data, &end, &status);
  int close_status = 0;
  if (fp) fits->close_file(fp, &close_status);
  if (status == 0) status = close_status;
  // A FITS file is whole blocks of 2880 bytes.
  const size_t size = size_t((end + 2879) / 2880 * 2880);
  bool ok = status == 0 && size <= memory_size;
  if (ok) ok = put(f, memory, size);
  else errno = fits_errno(status);
  std::free(memory);
  return ok;
}

bool write_tiff(std::FILE *f, Sample s, int rows, int cols, const RowFill &row) {
  TiffQuiet quiet;
  TiffMemory m;
  // A block the heap refuses inside libtiff leaves errno ENOMEM.
  errno = 0;
  const uint64_t bytes = uint64_t(rows) * uint64_t(cols) * sample_size(s);
  // The classic form's offsets are 32 bits; its directory follows the data.
  const char *mode = bytes > (uint64_t(1) << 32) - (uint64_t(1) << 24) ? "w8" : "w";
  TIFF *tif =
      TIFFClientOpen("clean", mode, &m, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map, tiff_unmap);
  if (!tif) {
    errno = m.no_memory || tiff_no_memory || errno == ENOMEM ? ENOMEM : EIO;
    return false;
  }
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(cols)) &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(rows)) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8 * sample_size(s))) &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1)) &&
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_IEEEFP)) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK)) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE)) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  std::vector<unsigned char> buf(size_t(cols) * sample_size(s));
  for (int r = 0; r < rows && ok; r++) {
    row(r, buf.data());
    ok = TIFFWriteScanline(tif, buf.data(), uint32_t(r), 0) == 1;
  }
  if (ok) ok = TIFFWriteDirectory(tif) == 1;
  const int err = errno;
  TIFFClose(tif);
  errno = err;
  ok = ok && !m.no_memory && !tiff_no_memory;
  if (!ok) {
    errno = m.no_memory || tiff_no_memory || errno == ENOMEM ? ENOMEM : EIO;
    return false;
  }
  return put(f, m.data.data(), m.data.size());
}

bool write_pgm(std::FILE *f, int rows, int cols, const RowFill &row) {
  const std::string header = "P5\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n255\n";
  if (!put(f, header.data(), header.size())) return false;
  std::vector<unsigned char> buf(static_cast<size_t>(cols));
  for (int r = 0; r < rows; r++) {
    row(r, buf.data());
    if (!put(f, buf.data(), buf.size())) return false;
  }
  return true;
}

bool write_palette_png(std::FILE *f, int rows, int cols, const RowFill &row, const uint8_t (*colours)[3],
                       int n_colours) {
  PngErrors errors;
  std::vector<png_color> palette(static_cast<size_t>(n_colours));
  for (int k = 0; k < n_colours; k++) palette[size_t(k)] = png_color{colours[k][0], colours[k][1], colours[k][2]};
  std::vector<unsigned char> buf(static_cast<size_t>(cols));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, png_failed, png_warned);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    errno = ENOMEM;
    return false;
  }
  if (setjmp(errors.jump)) {
    png_destroy_write_struct(&png, &info);
    errno = errors.no_memory ? ENOMEM : errno ? errno : EIO;
    return false;
  }
  // The limits that libpng keeps by default (a million pixels a side) are
  // for reading; every field's sides fit PNG's own.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(cols), png_uint_32(rows), 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette.data(), n_colours);
  png_write_info(png, info);
  for (int r = 0; r < rows; r++) {
    row(r, buf.data());
    png_write_row(png, buf.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool write_text(std::FILE *f, Sample s, int rows, int cols, const RowFill &row) {
  std::vector<unsigned char> buf(size_t(cols) * sample_size(s));
  std::string line;
  char number[64];
  for (int r = 0; r < rows; r++) {
    row(r, buf.data());
    line.clear();
    for (int c = 0; c < cols; c++) {
      if (c > 0) line.push_back(' ');
      char *end = number;
      if (s == Sample::u8) {
        end = std::to_chars(number, number + sizeof number, int(buf[size_t(c)])).ptr;
      } else {
        // A float32 sample is written as the double it converts to exactly,
        // so that reading the text gives the field's value again.
        double v;
        if (s == Sample::f32) {
          float x;
          std::memcpy(&x, buf.data() + 4 * size_t(c), 4);
          v = x;
        } else {
          std::memcpy(&v, buf.data() + 8 * size_t(c), 8);
        }
        end = std::to_chars(number, number + sizeof number, v).ptr;
      }
      line.append(number, end);
    }
    line.push_back('\n');
    if (!put(f, line.data(), line.size())) return false;
  }
  return true;
}
