// The file a picture is written to (picture_file.hpp). The path's symbolic
// links are followed one by one, so that a link to a regular file keeps the
// link and has the file it points to replaced; a link that lies in /proc (the
// descriptor links /dev/stdout, /dev/fd/N and /proc/self/fd/N lead there)
// names an open file rather than a path, and is written in place. The new
// file is created with O_CREAT | O_EXCL under a name no other file holds, with
// the mode a fresh file gets under the umask, or the replaced file's
// permission bits; a file that could not be opened for writing is not
// replaced.
#include "cli/picture_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "toolkit/core.hpp"

namespace {

// Symbolic links followed before the path counts as a loop, as the kernel's
// own limit.
constexpr int max_links = 40;
// The new file's name keeps this much of the target's, so that it stays
// within NAME_MAX with its suffix.
constexpr size_t kept_name = 128;
constexpr int name_tries = 1000;

enum class Kind { replace, in_place, failed };

std::string directory_of(const std::string &p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : p.substr(0, slash);
}

// Follows path's symbolic links to the file a write would reach. replace:
// *target is a regular file, or names none yet (*exists false); in_place: the
// path names something else or leads through a descriptor link; failed: errno
// says why.
Kind resolve(const char *path, std::string *target, struct stat *st, bool *exists) {
  std::string p = path;
  for (int links = 0; links <= max_links; links++) {
    if (lstat(p.c_str(), st) != 0) {
      if (errno != ENOENT) return Kind::failed;
      *target = p;
      *exists = false;
      return Kind::replace;
    }
    if (!S_ISLNK(st->st_mode)) {
      *target = p;
      *exists = true;
      return S_ISREG(st->st_mode) ? Kind::replace : Kind::in_place;
    }
    char *dir = realpath(directory_of(p).c_str(), nullptr);
    if (!dir) {
      if (errno == ENOMEM) throw std::bad_alloc();
      return Kind::failed;
    }
    std::string real = dir;
    std::free(dir);
    if (real.compare(0, 6, "/proc/") == 0) return Kind::in_place;
    std::string link(PATH_MAX, '\0');
    ssize_t n = readlink(p.c_str(), link.data(), link.size());
    if (n < 0) return Kind::failed;
    if (size_t(n) >= link.size()) {
      errno = ENAMETOOLONG;
      return Kind::failed;
    }
    link.resize(size_t(n));
    p = link[0] == '/' ? link : (real == "/" ? "" : real) + "/" + link;
  }
  errno = ELOOP;
  return Kind::failed;
}

// A file descriptor as a stream; false (fd closed, errno set) when stdio
// cannot take it.
bool stream_of(int fd, std::FILE **stream) {
  *stream = fdopen(fd, "wb");
  if (*stream) return true;
  int err = errno;
  close(fd);
  errno = err;
  return false;
}

} // namespace

bool PictureFile::open(const char *path) {
  abandon();
  try {
    struct stat st;
    bool exists = false;
    std::string target;
    switch (resolve(path, &target, &st, &exists)) {
    case Kind::failed: return false;
    case Kind::in_place: {
      int fd = ::open(path, O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return false;
      if (!stream_of(fd, &stream_)) {
        if (errno == ENOMEM) vx::out_of_memory(": cannot open a stream on %s\n", path);
        return false;
      }
      return true;
    }
    case Kind::replace: break;
    }
    // A file the tool could not open for writing is not replaced either.
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;
    const std::string dir = directory_of(target);
    const size_t slash = target.rfind('/');
    const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, kept_name);
    const std::string front = (dir == "/" ? std::string() : dir) + "/." + name + "." + std::to_string(getpid()) + ".";
    for (int k = 0; k < name_tries; k++) {
      std::string temp = front + std::to_string(k) + ".tmp";
      int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return false;
      }
      if (exists && fchmod(fd, st.st_mode & 0777) != 0) {
        int err = errno;
        close(fd);
        unlink(temp.c_str());
        errno = err;
        return false;
      }
      if (!stream_of(fd, &stream_)) {
        int err = errno;
        unlink(temp.c_str());
        if (err == ENOMEM) vx::out_of_memory(": cannot open a stream on %s\n", temp.c_str());
        errno = err;
        return false;
      }
      target_ = std::move(target);
      temp_ = std::move(temp);
      return true;
    }
    errno = EEXIST;
    return false;
  } catch (const std::bad_alloc &) {
    abandon();
    vx::out_of_memory(": cannot hold the name of %s\n", path);
  }
}

bool PictureFile::commit() {
  if (!stream_) {
    errno = EBADF;
    return false;
  }
  errno = 0;
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  int err = errno;
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    err = errno;
  }
  stream_ = nullptr;
  if (ok && !temp_.empty() && std::rename(temp_.c_str(), target_.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok && !temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  target_.clear();
  errno = ok ? 0 : err ? err : EIO;
  return ok;
}

void PictureFile::abandon() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  target_.clear();
}
