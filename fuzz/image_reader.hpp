// What the fuzz targets of the image and array readers share: the input is
// the whole file; each reading (under a few option sets) must end as ok with
// a field of the declared sizes in a vec of that length, or be refused with
// a message and no field; and it may take no more memory than the readers'
// allowance grants a file of this size, beyond what the file holds (for a
// compressed raster: what deflate could inflate it to, and the field made
// from it).
#ifndef VEXARO_FUZZ_IMAGE_READER_HPP
#define VEXARO_FUZZ_IMAGE_READER_HPP

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "harness.hpp"
#include "readers/image_field.hpp"
#include "readers/image_samples.hpp"
#include "toolkit/vec.h"

namespace fuzz {

inline void check_image_reader(const uint8_t *data, size_t size, FieldFormat format,
                               std::initializer_list<ImageOptions> options, bool compressed) {
  for (const ImageOptions &o : options) {
    ImageField f;
    char message[400];
    std::memset(message, 'x', sizeof message);
    size_t base = held_bytes();
    restart_peak();
    ImageStatus s = read_image_bytes(data, size, format, o, &f, message, sizeof message);
    size_t took = peak_bytes() - base;
    size_t bound = reader_bound(size);
    if (compressed) bound += size_t(9 * image::decoded_limit(size));
    if (took > bound) fail("the reader took %zu bytes at its most for a %zu-byte input\n", took, size);
    if (s == ImageStatus::ok) {
      if (!f.values || f.rows < 1 || f.cols < 1 || vec_length(f.values) != f.rows * f.cols)
        fail("a field of %d x %d in a vec of %d\n", f.rows, f.cols, f.values ? vec_length(f.values) : -1);
      vec_delete(f.values);
    } else {
      if (f.values) fail("a refused reading left a field\n");
      if (std::memchr(message, '\0', sizeof message) == nullptr || message[0] == '\0')
        fail("a refusal without its message\n");
    }
  }
}

} // namespace fuzz

#endif // VEXARO_FUZZ_IMAGE_READER_HPP
