// Fuzz target of the FITS reader (cfitsio's header parsing reached through its memory files, the conversion here): the input is the file; see image_reader.hpp
// for what every reading must do.
#include "image_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::check_image_reader(data, size, FieldFormat::fits,
                           {ImageOptions{}, ImageOptions{1, -1, -1}, ImageOptions{-1, 1, -1}}, true);
  return 0;
}
