// Fuzz target of the binary PGM reader: the input is the file; see image_reader.hpp
// for what every reading must do.
#include "image_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::check_image_reader(data, size, FieldFormat::pgm, {ImageOptions{}}, false);
  return 0;
}
