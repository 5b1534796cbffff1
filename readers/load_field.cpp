// Reading the field: rows x cols numbers from a file descriptor into column
// order. A stream is read once, sequentially, into a field that grows with the
// values. A regular file is split at white space into chunks; a first pass
// counts each chunk's words (runs of bytes that are not white space), which
// gives every chunk the index of its first value, and the second pass parses
// the chunks in parallel straight into place. A word that is not exactly one
// number (no number, too long, or two numbers run together as in "1-2") makes
// its chunk stop there: everything before it is exact, and the sequential
// reading takes over from that word to the end, so the result, failure
// included, is the sequential reading's. When the words are fewer than the
// values needed, the file is read sequentially into a growing field, so a
// short file fails without a field of its declared size ever being made.
// Plain form (the tests' reference): plain::read_field in plain_forms.hpp,
// fscanf's "%lf\t" per value and "\n" after each row.
//
// Beside the values, a complete reading tells how they fall into lines and
// whether the input goes on after the last value needed, for the warning that
// the sizes asked for do not match the file. Each stretch read on its own (a
// chunk, the sequential reading) notes the line ends it passes at the index
// of the value they precede, while it skips the white space before that value
// anyway; the stretches' shapes are joined in the input's order. Beyond the
// last value needed, only the white space up to the next other byte is read.
// A UTF-8 byte order mark at the input's start is passed over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/out_of_memory.hpp"
#include "engine/threads.hpp"
#include "readers/field_reader.hpp"
#include "readers/load_place.hpp"
#include "readers/load_stream.hpp"
#include "toolkit/core.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

using load::Got;
using load::is_space;
using load::LineShape;
using load::Placer;
using load::TextStream;

constexpr long long default_min_chunk = 1 << 20;
constexpr long long max_chunk = 64LL << 20;
constexpr long long boundary_search = 1 << 16; // white space looked for past a chunk's nominal start
constexpr int word_chars = 40;
constexpr size_t word_view = 4 * word_chars + 8; // bytes looked at to describe a word

// Bits set in x (the machine's baseline has no popcount instruction).
inline int bits_set(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return int((x * 0x0101010101010101ULL) >> 56);
}

// Number of words beginning in [p, p + n), given whether the byte before p
// was white space (updated to the last byte's).
long long count_words(const char *p, size_t n, bool *space_before) {
  long long words = 0;
  size_t i = 0;
  uint64_t prev = *space_before ? 1 : 0;
#ifdef __SSE2__
  const __m128i blank = _mm_set1_epi8(' '), nine = _mm_set1_epi8(9), bias = _mm_set1_epi8(char(0x80));
  const __m128i five = _mm_set1_epi8(char(5 ^ 0x80));
  for (; i + 64 <= n; i += 64) {
    uint64_t m = 0;
    for (int k = 0; k < 4; k++) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 16 * k));
      __m128i sp = _mm_cmpeq_epi8(x, blank);
      __m128i ctl = _mm_cmplt_epi8(_mm_xor_si128(_mm_sub_epi8(x, nine), bias), five);
      m |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_or_si128(sp, ctl)))) << (16 * k);
    }
    // A word begins at a byte that is not white space after one that is.
    uint64_t starts = ~m & ((m << 1) | prev);
    words += bits_set(starts);
    prev = m >> 63;
  }
#endif
  for (; i < n; i++) {
    uint64_t s = is_space(static_cast<unsigned char>(p[i]));
    words += (!s) & prev;
    prev = s;
  }
  *space_before = prev != 0;
  return words;
}

// The first white-space byte in [from, to) of fd, or -1.
long long first_space(int fd, long long from, long long to, char *buf, size_t size) {
  while (from < to) {
    size_t want = size_t(to - from) < size ? size_t(to - from) : size;
    ssize_t got = pread(fd, buf, want, from);
    if (got <= 0) return -1;
    for (ssize_t i = 0; i < got; i++)
      if (is_space(static_cast<unsigned char>(buf[i]))) return from + i;
    from += got;
  }
  return -1;
}

// Fills out's account of the lines and of what follows the last value (the
// n-th) of a complete reading, from the joined shape of the values read:
// more tells whether a byte that is not white space follows, newline_after
// whether a '\n' stands before it. A last line that the input continues
// after the n-th value is no line of the reading.
void finish_shape(LineShape shape, bool more, bool newline_after, long long n, FieldReading *out) {
  if (newline_after || !more) shape.note(n);
  out->more_input = more;
  out->lines = shape.lines;
  out->line_width = shape.mixed ? 0 : shape.width;
}

// Reads values sequentially from s into p from index k on until n are placed
// or the reading fails; fills out's end and count, and notes the line ends
// into shape.
void read_on(TextStream &s, Placer &p, long long k, long long n, FieldReading *out, LineShape &shape) {
  double v;
  Got g = Got::value;
  auto line_end = [&] { shape.note(p.next); };
  while (k < n) {
    k += load::read_short_run(
        s, n - k, [&](double x) { p.put(x); }, line_end);
    if (k == n || (g = load::read_value(s, &v)) != Got::value) break;
    if (s.line_end) line_end(), s.line_end = false;
    p.put(v);
    k++;
  }
  p.flush();
  out->count = k;
  if (k == n) out->end = FieldEnd::complete;
  else if (g == Got::no_number) out->end = FieldEnd::not_a_number;
  else if (g == Got::too_long) out->end = FieldEnd::too_long;
  else if (s.error) out->end = FieldEnd::read_error, out->error = s.error;
  else out->end = FieldEnd::short_input;
}

// The end of a sequential reading from s: what follows its last value.
void finish_on(TextStream &s, const LineShape &shape, long long n, FieldReading *out) {
  if (out->end != FieldEnd::complete) return;
  bool more = load::more_follows(s);
  finish_shape(shape, more, s.line_end, n, out);
}

// The word at the failure: its first bytes (at most word_chars characters),
// whether it goes on and whether it holds a list separator, from the bytes
// [p, e) that begin with it.
void describe_word(const char *p, const char *e, FieldReading *out) {
  const char *q = p;
  int chars = 0, bytes = 0;
  while (q < e && !is_space(static_cast<unsigned char>(*q))) {
    bool lead = (static_cast<unsigned char>(*q) & 0xC0) != 0x80;
    if (lead && chars == word_chars) break;
    chars += lead;
    if (bytes < int(sizeof out->word)) out->word[bytes++] = *q;
    q++;
  }
  out->word_bytes = bytes;
  out->word_cut = q < e && !is_space(static_cast<unsigned char>(*q));
  out->word_has_separator = false;
  for (const char *r = p; r < e && !is_space(static_cast<unsigned char>(*r)); r++)
    if (*r == ',' || *r == ';') out->word_has_separator = true;
}

// Fills in where the failure of a stream lies, from the bytes still held:
// the word begins at the failing text or before it, among the kept bytes.
void place_stream_failure(TextStream &s, const load::LineCount &dropped, FieldReading *out) {
  if (out->end != FieldEnd::not_a_number && out->end != FieldEnd::too_long) return;
  size_t at = s.pos;
  while (at > 0 && s.pos - at < load::kept_before && !is_space(static_cast<unsigned char>(s.buf[at - 1]))) at--;
  // Enough of the word to describe it, as for a file.
  size_t back = s.pos - at;
  while (s.end - (s.pos - back) < word_view && s.refill()) {
  }
  at = s.pos - back;
  load::LineCount lc = dropped;
  lc.feed(s.buf, at);
  out->offset = s.offset_of(at);
  out->line = lc.newlines + 1;
  out->column = lc.chars + 1;
  describe_word(s.buf + at, s.buf + (s.end - at < word_view ? s.end : at + word_view), out);
}

// The same for a regular file whose input begins at offset begin, read again:
// the word begins at the failing text or up to kept_before bytes before it, as for
// a stream.
void place_file_failure(int fd, long long begin, long long at, FieldReading *out) {
  if (out->end != FieldEnd::not_a_number && out->end != FieldEnd::too_long) return;
  char back[load::kept_before];
  long long from = at - begin > (long long)load::kept_before ? at - (long long)load::kept_before : begin;
  ssize_t got = pread(fd, back, size_t(at - from), from);
  long long start = at;
  if (got == at - from)
    while (start > from && !is_space(static_cast<unsigned char>(back[start - 1 - from]))) start--;
  load::LineCount lc;
  char piece[1 << 16];
  for (long long o = begin; o < start;) {
    size_t want = size_t(start - o) < sizeof piece ? size_t(start - o) : sizeof piece;
    ssize_t n = pread(fd, piece, want, o);
    if (n <= 0) break;
    lc.feed(piece, size_t(n));
    o += n;
  }
  out->offset = start - begin;
  out->line = lc.newlines + 1;
  out->column = lc.chars + 1;
  char word[word_view];
  ssize_t n = pread(fd, word, sizeof word, start);
  describe_word(word, word + (n > 0 ? n : 0), out);
}

// Sequential reading of fd (as a stream, or [from, to) of a regular file by
// offset) into a field that grows with the values.
void read_growing(int fd, long long from, long long to, int rows, int cols, FieldReading *out) {
  TextStream s;
  load::LineCount dropped;
  s.open(fd, from, to);
  if (to < 0) {
    s.lines = &dropped;
    s.skip_byte_order_mark(); // a file's is passed over before it comes here
  }
  Placer p;
  p.start(nullptr, rows, cols, 0);
  LineShape shape;
  shape.note(0);
  read_on(s, p, 0, (long long)rows * cols, out, shape);
  finish_on(s, shape, (long long)rows * cols, out);
  out->values = p.field;
  if (out->end == FieldEnd::complete) out->values = vx::set_length(out->values, int(out->count));
  if (to < 0) place_stream_failure(s, dropped, out);
  else place_file_failure(fd, from, s.start, out);
}

// One chunk of a regular file: [begin, end), the words in it, the index of its
// first value, and where its parse stopped short of them.
struct Chunk {
  long long begin = 0, end = 0;
  bool cut = false; // end lies inside a word
  long long words = -1;
  long long first = 0;
  bool stopped = false;
  long long stop_offset = 0, stop_index = 0;
  LineShape shape;            // the line ends noted in it
  bool more = false;          // for the chunk of the last value needed: more follows it within the chunk
  bool newline_after = false; // and a '\n' stands between
};

// What one worker reads and places with, made before the workers start.
struct Worker {
  TextStream s;
  Placer p;
};

struct Parallel {
  int fd;
  long long rows, cols, n;
  Chunk *chunks = nullptr;
  long long count = 0; // chunks
  Worker *workers = nullptr;
  std::atomic<long long> next{0};
  std::atomic<long long> counted{0};
  std::atomic<bool> failed{false};
  long long needed = 0; // chunks that hold the first n values
  vec field = nullptr;
};

void count_task(Parallel &w, int worker) {
  char *buf = w.workers[worker].s.buf;
  const size_t size = w.workers[worker].s.cap;
  for (;;) {
    // Chunks are taken in order; once the words counted reach n, every chunk
    // still needed has been taken.
    if (w.counted.load(std::memory_order_relaxed) >= w.n) return;
    long long i = w.next.fetch_add(1);
    if (i >= w.count) return;
    Chunk &c = w.chunks[i];
    bool space_before = true;
    long long words = 0;
    for (long long o = c.begin; o < c.end;) {
      size_t want = size_t(c.end - o) < size ? size_t(c.end - o) : size;
      ssize_t got = pread(w.fd, buf, want, o);
      if (got <= 0) {
        w.failed = true;
        return;
      }
      words += count_words(buf, size_t(got), &space_before);
      o += got;
    }
    c.words = words;
    w.counted.fetch_add(words);
  }
}

void parse_task(Parallel &w, int worker) {
  TextStream &s = w.workers[worker].s;
  Placer &p = w.workers[worker].p;
  for (;;) {
    long long i = w.next.fetch_add(1);
    if (i >= w.needed) return;
    Chunk &c = w.chunks[i];
    long long k = c.first, last = c.first + c.words < w.n ? c.first + c.words : w.n;
    s.open(w.fd, c.begin, c.end);
    p.start(w.field, w.rows, w.cols, k);
    if (i == 0) c.shape.note(0);
    auto line_end = [&] { c.shape.note(p.next); };
    double v;
    while (k < last) {
      k += load::read_short_run(
          s, last - k, [&](double x) { p.put(x); }, line_end);
      if (k == last) break;
      Got g = load::read_value(s, &v);
      // The value must be the whole word; at a cut end the word goes on.
      if (g != Got::value || !s.at_separator() || (c.cut && s.pos == s.end && s.done)) break;
      if (s.line_end) line_end(), s.line_end = false;
      p.put(v);
      k++;
    }
    p.flush();
    if (k < last) {
      // The sequential reading takes over at the value itself, after the
      // white space before it.
      if (s.line_end) c.shape.note(k);
      c.stopped = true;
      c.stop_offset = s.start;
      c.stop_index = k;
    } else {
      // Only white space follows the chunk's last word, unless the values
      // needed end inside it.
      c.more = load::more_follows(s);
      c.newline_after = s.line_end;
      if (c.newline_after && !c.more) c.shape.note(k);
    }
  }
}

void read_chunked(int fd, long long begin, long long size, int rows, int cols, int threads, long long min_chunk,
                  FieldReading *out) {
  Parallel w;
  w.fd = fd;
  w.rows = rows;
  w.cols = cols;
  w.n = (long long)rows * cols;
  long long chunk = (size - begin) / (4LL * threads);
  if (chunk > max_chunk) chunk = max_chunk;
  if (chunk < min_chunk) chunk = min_chunk;
  long long count = size - begin > chunk ? (size - begin + chunk - 1) / chunk : 1;
  w.count = count;
  w.chunks = new (std::nothrow) Chunk[size_t(count)];
  if (!w.chunks) out_of_memory_bytes(size_t(count) * sizeof(Chunk));
  int workers = threads < count ? threads : int(count);
  w.workers = new (std::nothrow) Worker[size_t(workers)];
  if (!w.workers) out_of_memory_bytes(size_t(workers) * sizeof(Worker));
  // The workers' read buffers and bands in one block, on huge pages where
  // the system offers them: faulting them in 4 KiB at a time, on every
  // worker at once while threads are still being started, costs more than
  // reading a small file. Without the block each makes its own.
  constexpr size_t read_room = (load::read_piece + 1 + 63) & ~size_t(63);
  constexpr size_t per_worker = read_room + load::band_values * sizeof(double);
  std::unique_ptr<char, void (*)(void *)> room(static_cast<char *>(huge_block_alloc(size_t(workers) * per_worker)),
                                               std::free);
  for (int k = 0; k < workers; k++) {
    char *mine = room ? room.get() + size_t(k) * per_worker : nullptr;
    w.workers[k].s.reserve(mine);
    w.workers[k].p.reserve(cols, mine ? reinterpret_cast<double *>(mine + read_room) : nullptr);
  }
  {
    char buf[4096];
    long long prev = begin;
    for (long long i = 0; i < count; i++) {
      Chunk &c = w.chunks[i];
      c.begin = prev;
      long long nominal = begin + (i + 1) * chunk, at = size;
      bool cut = false;
      if (nominal < size) {
        long long to = nominal + boundary_search < size ? nominal + boundary_search : size;
        at = first_space(fd, nominal, to, buf, sizeof buf);
        if (at < 0) {
          at = to == size ? size : nominal;
          cut = to != size;
        }
      }
      if (at < prev) at = prev, cut = false;
      c.end = prev = at;
      c.cut = cut;
    }
  }
  parallel_for(workers, [&w](int worker) { count_task(w, worker); });
  long long total = 0;
  w.needed = 0;
  for (long long i = 0; i < count; i++) {
    Chunk &c = w.chunks[i];
    if (c.words < 0 || total >= w.n) break;
    c.first = total;
    total += c.words;
    w.needed++;
  }
  if (w.failed || total < w.n) {
    // Fewer words than values (or the file could not be read again): the
    // sequential reading decides, with a field that grows with the values.
    delete[] w.workers;
    delete[] w.chunks;
    read_growing(fd, begin, size, rows, cols, out);
    return;
  }
  w.field = load::field_block_new(w.n);
  w.next = 0;
  parallel_for(workers < w.needed ? workers : int(w.needed), [&w](int worker) { parse_task(w, worker); });
  delete[] w.workers;
  const Chunk *stop = nullptr;
  LineShape shape;
  for (long long i = 0; i < w.needed && !stop; i++) {
    shape.join(w.chunks[i].shape);
    if (w.chunks[i].stopped) stop = &w.chunks[i];
  }
  out->values = w.field;
  if (!stop) {
    out->end = FieldEnd::complete;
    out->count = w.n;
    const Chunk &c = w.chunks[w.needed - 1];
    if (c.more) {
      finish_shape(shape, true, c.newline_after, w.n, out);
    } else {
      // The chunks after it may still hold a word.
      TextStream s;
      s.open(fd, c.end, size);
      finish_on(s, shape, w.n, out);
    }
  } else {
    TextStream s;
    Placer p;
    s.open(fd, stop->stop_offset, size);
    p.start(w.field, rows, cols, stop->stop_index);
    read_on(s, p, stop->stop_index, w.n, out, shape);
    finish_on(s, shape, w.n, out);
    place_file_failure(fd, begin, s.start, out);
  }
  delete[] w.chunks;
  if (out->end == FieldEnd::complete) out->values = vx::set_length(out->values, int(w.n));
}

} // namespace

void read_field_columns(int fd, int rows, int cols, int threads, long long min_chunk, FieldReading *out) {
  // The conversions agree with strtod only in round-to-nearest (see
  // fast_float_adapter.hpp); the workers started below inherit the mode.
  load::NearestRounding nearest;
  std::memset(out, 0, sizeof *out);
  out->end = FieldEnd::complete;
  long long n = rows > 0 && cols > 0 ? (long long)rows * cols : 0;
  if (n > INT_MAX) out_of_memory_bytes(size_t(n) * sizeof(double));
  if (n == 0) {
    out->values = load::field_block_new(0);
    return;
  }
  if (threads < 1) threads = 1;
  if (min_chunk <= 0) min_chunk = default_min_chunk;
  // A regular file is read from where its descriptor stands (the start, for a
  // file opened by name); one that reports no size (as the kernel's own files
  // do) is read as a stream.
  struct stat st;
  long long begin = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) begin = lseek(fd, 0, SEEK_CUR);
  char mark[3];
  if (begin >= 0 && pread(fd, mark, 3, begin) == 3 && std::memcmp(mark, "\xEF\xBB\xBF", 3) == 0) begin += 3;
  if (begin >= 0 && begin <= st.st_size) read_chunked(fd, begin, st.st_size, rows, cols, threads, min_chunk, out);
  else read_growing(fd, 0, -1, rows, cols, out);
}
