// The file a picture (--plot, --map) is written to, chosen so that no write
// harms what its path names: a regular file (or one that does not exist yet)
// is replaced through a new file created beside it and renamed over it once
// complete; a path that names no regular file (a device, a FIFO, a descriptor
// link such as /dev/stdout) is written in place and never removed. On failure
// only the new file the tool created is removed.
#ifndef VEXARO_CLI_PICTURE_FILE_HPP
#define VEXARO_CLI_PICTURE_FILE_HPP

#include <cstdio>
#include <string>

class PictureFile {
 public:
  PictureFile() = default;
  PictureFile(const PictureFile &) = delete;
  PictureFile &operator=(const PictureFile &) = delete;
  ~PictureFile() { abandon(); }

  // Opens the file for path. false with errno set when it cannot be opened;
  // nothing is then left behind. An allocation failure ends the program
  // through the out-of-memory stop.
  bool open(const char *path);
  std::FILE *stream() const { return stream_; }
  // Closes the stream and puts the new file in its target's place. false with
  // errno set when a write, the close or the rename failed; the new file is
  // then removed and the target left as it was.
  bool commit();
  // Closes the stream and removes the new file, if there is one; the target
  // is left as it was.
  void abandon();

 private:
  std::FILE *stream_ = nullptr;
  std::string target_; // the regular file replaced (symbolic links followed)
  std::string temp_;   // the new file beside it; empty when written in place
};

#endif // VEXARO_CLI_PICTURE_FILE_HPP
