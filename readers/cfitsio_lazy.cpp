// Loading cfitsio on first use (cfitsio_lazy.hpp): dlopen of the soname the
// build linked against, each function looked up by its short name.
#include "readers/cfitsio_lazy.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#ifndef VEXARO_CFITSIO_SONAME
#define VEXARO_CFITSIO_SONAME "libcfitsio.so"
#endif

namespace image {

namespace {

std::once_flag loaded;
Cfitsio table;
bool table_ok = false;
char failure[256] = "";

template <class F> bool find(void *lib, const char *name, F *to) {
  void *p = dlsym(lib, name);
  if (!p) {
    std::snprintf(failure, sizeof failure, "cfitsio (%s) lacks %s", VEXARO_CFITSIO_SONAME, name);
    return false;
  }
  *to = reinterpret_cast<F>(p);
  return true;
}

void load() {
  // Bound lazily: the library and its thirty dependencies load in a few
  // milliseconds less when each symbol is bound at its first call.
  void *lib = dlopen(VEXARO_CFITSIO_SONAME, RTLD_LAZY | RTLD_LOCAL);
  if (!lib) {
    const char *why = dlerror();
    std::snprintf(failure, sizeof failure, "cfitsio cannot be loaded: %s", why ? why : VEXARO_CFITSIO_SONAME);
    return;
  }
  // The library stays loaded for the rest of the process.
  table_ok = find(lib, "ffomem", &table.open_memfile) && find(lib, "ffclos", &table.close_file) &&
             find(lib, "ffgerr", &table.get_errstatus) && find(lib, "ffcmsg", &table.clear_errmsg) &&
             find(lib, "ffghdt", &table.get_hdu_type) && find(lib, "ffgiprll", &table.get_img_paramll) &&
             find(lib, "ffmahd", &table.movabs_hdu) && find(lib, "ffgkyd", &table.read_key_dbl) &&
             find(lib, "ffgkyjj", &table.read_key_lnglng) && find(lib, "ffgpv", &table.read_img) &&
             find(lib, "ffimem", &table.create_memfile) && find(lib, "ffcrim", &table.create_img) &&
             find(lib, "ffpky", &table.write_key) && find(lib, "ffprec", &table.write_record) &&
             find(lib, "ffppr", &table.write_img) && find(lib, "ffghadll", &table.get_hduaddrll);
}

} // namespace

const Cfitsio *cfitsio(char *message, size_t size) {
  std::call_once(loaded, load);
  if (table_ok) return &table;
  if (size > 0) std::snprintf(message, size, "FITS file: %s", failure);
  return nullptr;
}

} // namespace image
