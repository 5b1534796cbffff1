// cfitsio, loaded when the first FITS file is read rather than when the
// program starts: the library brings libcurl and with it GnuTLS, Kerberos,
// LDAP and some thirty other libraries, whose loading and start-up (GnuTLS
// initialises itself from a constructor) every run on text would otherwise
// pay. The functions the FITS reader and the FITS writers call, resolved once from the library
// the build was linked against (its soname, VEXARO_CFITSIO_SONAME).
#ifndef VEXARO_READERS_CFITSIO_LAZY_HPP
#define VEXARO_READERS_CFITSIO_LAZY_HPP

#include <fitsio.h>

#include <cstddef>

namespace image {

struct Cfitsio {
  decltype(&ffomem) open_memfile;
  decltype(&ffclos) close_file;
  decltype(&ffgerr) get_errstatus;
  decltype(&ffcmsg) clear_errmsg;
  decltype(&ffghdt) get_hdu_type;
  decltype(&ffgiprll) get_img_paramll;
  decltype(&ffmahd) movabs_hdu;
  decltype(&ffgkyd) read_key_dbl;
  decltype(&ffgkyjj) read_key_lnglng;
  decltype(&ffgpv) read_img;
  // The writers of --mask and --clean.
  decltype(&ffimem) create_memfile;
  decltype(&ffcrim) create_img;
  decltype(&ffpky) write_key;
  decltype(&ffprec) write_record;
  decltype(&ffppr) write_img;
  decltype(&ffghadll) get_hduaddrll;
};

// The loaded functions, or null with the reason in message (size bytes)
// when the library cannot be loaded. Safe on any thread.
const Cfitsio *cfitsio(char *message, size_t size);

} // namespace image

#endif // VEXARO_READERS_CFITSIO_LAZY_HPP
