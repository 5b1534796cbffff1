// The field readers: a field of rows x cols numbers read from text into
// memory, in row order as a mat or in column order as one vec, with what the
// reading found (how it ended, where it failed, how the input's lines fall).
#ifndef VEXARO_READERS_FIELD_READER_HPP
#define VEXARO_READERS_FIELD_READER_HPP

#include <cstddef>

#include "toolkit/mat.h"

// Reads rows x cols numbers in row order from the text file at path ("-":
// standard input) into a new mat; on failure prints its message to standard
// output, the reason to standard error (field_failure_text), and exits with
// status 1.
mat load_TXT(const char *path, int rows, int cols);

// Reads rows x cols numbers as load_TXT does and returns them as a new vec in
// column order: the value in row r and column c at position c * rows + r. The
// vec is the only copy of the field the loader makes, and it grows with the
// values read. On failure prints the loader's message to standard output, the
// reason to standard error, and exits with status 1.
vec load_field_columns(const char *path, int rows, int cols);

// How a reading of the field ended.
enum class FieldEnd {
  complete = 0,     // rows x cols values read
  short_input = 1,  // the input ended first
  not_a_number = 2, // a text where a value should begin is no number
  too_long = 3,     // a number's text runs over field_max_number characters
  read_error = 4    // the system could not read on
};

// The longest text of one number that the loader takes.
constexpr long long field_max_number = 1 << 20;

// What read_field_columns found.
struct FieldReading {
  vec values;      // the values in column order (a new vec, the caller's); on a
                   // failure only the storage, its length 0
  FieldEnd end;    // how the reading ended
  long long count; // values read before the reading ended (rows x cols at most)
  // For FieldEnd::not_a_number and FieldEnd::too_long: where the white-space delimited
  // word holding the failure begins (byte offset from the start of the input;
  // line and column from 1, lines ending at '\n', columns in characters), its
  // first bytes (at most 40 characters) and whether it goes on beyond them.
  long long offset, line, column;
  char word[164];
  int word_bytes;
  bool word_cut;
  bool word_has_separator; // the word holds ',' or ';'
  int error;               // errno of FieldEnd::read_error
  // For FieldEnd::complete: whether a byte that is not white space follows
  // the last value needed (nothing after it is read), and how the values read
  // fall into lines: the lines that hold values (blank lines are none; a last
  // line that goes on after the last value needed is not counted) and the
  // number of values each holds, 0 when they differ.
  bool more_input;
  long long lines;
  long long line_width;
};

// Reads rows x cols numbers, each as fscanf's "%lf\t" would with "\n" after
// each row (a UTF-8 byte order mark where the reading begins passed over),
// from fd: a regular file from its start, split at white space into
// chunks of at least min_chunk bytes (0: a default of 1 MiB) parsed on up to
// threads threads straight into place; anything else sequentially from where
// it stands. Value k of the input (row k / cols, column k % cols) is stored at
// position (k % cols) * rows + k / cols. The result is the same for every
// thread count and chunk size: the values, the count and the failure of the
// sequential reading, which stops at the first text among the first rows x
// cols values that is no number; after the last value needed it reads only
// the white space up to the next other byte (more_input, lines and
// line_width the same on every path too). Ends the program with the toolkit's out-of-memory message when the
// heap cannot supply the field.
void read_field_columns(int fd, int rows, int cols, int threads, long long min_chunk, FieldReading *out);

// The line that says why a reading of a rows x cols field failed, without a
// line end, into buf (size bytes, always terminated); "" when it did not.
void field_failure_text(const FieldReading *r, int rows, int cols, char *buf, size_t size);

// The warning that a complete reading of a rows x cols field does not match
// the file, without a line end, into buf (size bytes, always terminated): the
// file goes on after the rows x cols values, or every line (two or more, of
// two or more values each) holds a number of values other than cols. ""
// when the file matches; one value per line and all values on one line are
// layouts that match any sizes.
void field_mismatch_text(const FieldReading *r, int rows, int cols, char *buf, size_t size);

#endif // VEXARO_READERS_FIELD_READER_HPP
