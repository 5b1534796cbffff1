// Where the pictures are written (tool/picture_file.hpp): a regular file is
// replaced whole or left as it was, with its mode; a link keeps its place; a
// device, a FIFO and a descriptor link are written in place and never
// removed; nothing but the target is ever left in a directory. The last tests
// run the built tool on hostile --map and --plot paths.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cli/picture_file.hpp"
#include "tests/cli/run_tool.hpp"

namespace {

// A directory of the test's own, removed with what it holds at the end.
struct TempDir {
  std::string path;
  TempDir() {
    std::string tmpl = testing::TempDir() + "/picture_file_XXXXXX";
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::system(("chmod -R u+w " + path + " 2>/dev/null; rm -rf " + path).c_str()); }
  std::string operator/(const std::string &name) const { return path + "/" + name; }
  std::set<std::string> names() const {
    std::set<std::string> out;
    if (DIR *d = opendir(path.c_str())) {
      while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.insert(e->d_name);
      closedir(d);
    }
    return out;
  }
};

void put(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

bool write_text(const std::string &path, const std::string &text) {
  PictureFile f;
  if (!f.open(path.c_str())) return false;
  if (std::fwrite(text.data(), 1, text.size(), f.stream()) != text.size()) return false;
  return f.commit();
}

struct stat stat_of(const std::string &path, bool follow = true) {
  struct stat st {};
  EXPECT_EQ(follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st), 0) << path;
  return st;
}

mode_t current_umask() {
  mode_t m = umask(022);
  umask(m);
  return m;
}

TEST(PictureFile, NewFileHasTheModeOfAFreshFile) {
  TempDir dir;
  ASSERT_TRUE(write_text(dir / "a.svg", "picture")) << std::strerror(errno);
  EXPECT_EQ(slurp(dir / "a.svg"), "picture");
  EXPECT_EQ(stat_of(dir / "a.svg").st_mode & 07777, 0666 & ~current_umask());
  EXPECT_EQ(dir.names(), (std::set<std::string>{"a.svg"}));
  // A name at the longest a directory takes still finds room beside it.
  std::string longest(255 - 4, 'n');
  ASSERT_TRUE(write_text(dir / (longest + ".png"), "long")) << std::strerror(errno);
  EXPECT_EQ(slurp(dir / (longest + ".png")), "long");
}

TEST(PictureFile, ExistingFileReplacedWholeWithItsMode) {
  TempDir dir;
  put(dir / "a.png", "old contents, longer than the new");
  chmod((dir / "a.png").c_str(), 0640);
  const ino_t before = stat_of(dir / "a.png").st_ino;
  ASSERT_TRUE(write_text(dir / "a.png", "new")) << std::strerror(errno);
  EXPECT_EQ(slurp(dir / "a.png"), "new");
  EXPECT_EQ(stat_of(dir / "a.png").st_mode & 07777, 0640u);
  EXPECT_NE(stat_of(dir / "a.png").st_ino, before) << "replaced by a new file, not rewritten in place";
  EXPECT_EQ(dir.names(), (std::set<std::string>{"a.png"}));
}

// A write that does not end well leaves the existing file as it was and
// nothing beside it.
TEST(PictureFile, FailedWriteKeepsTheExistingFile) {
  TempDir dir;
  put(dir / "a.png", "old");
  {
    PictureFile f;
    ASSERT_TRUE(f.open((dir / "a.png").c_str()));
    std::fputs("half a picture", f.stream());
    std::fflush(f.stream());
    EXPECT_EQ(dir.names().size(), 2u) << "the new file stands beside the target";
    f.abandon();
  }
  EXPECT_EQ(slurp(dir / "a.png"), "old");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"a.png"}));
  {
    PictureFile f; // dropped without commit
    ASSERT_TRUE(f.open((dir / "b.png").c_str()));
    std::fputs("half", f.stream());
  }
  EXPECT_EQ(dir.names(), (std::set<std::string>{"a.png"}));
  // A target that is a directory cannot be replaced and stays.
  mkdir((dir / "d.png").c_str(), 0755);
  errno = 0;
  EXPECT_FALSE(write_text(dir / "d.png", "x"));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(S_ISDIR(stat_of(dir / "d.png").st_mode));
}

// A link keeps its place: the file it leads to is replaced beside itself,
// through chains of links, relative and absolute, and a dangling link gets
// the file it names.
TEST(PictureFile, SymbolicLinksStayAndTheirFileIsReplaced) {
  TempDir a, b;
  put(b / "real.png", "old");
  ASSERT_EQ(symlink((b / "real.png").c_str(), (a / "abs.png").c_str()), 0);
  ASSERT_EQ(symlink("abs.png", (a / "rel.png").c_str()), 0);
  ASSERT_TRUE(write_text(a / "rel.png", "new")) << std::strerror(errno);
  EXPECT_TRUE(S_ISLNK(stat_of(a / "rel.png", false).st_mode));
  EXPECT_TRUE(S_ISLNK(stat_of(a / "abs.png", false).st_mode));
  EXPECT_EQ(slurp(b / "real.png"), "new");
  EXPECT_EQ(a.names(), (std::set<std::string>{"abs.png", "rel.png"}));
  EXPECT_EQ(b.names(), (std::set<std::string>{"real.png"}));
  ASSERT_EQ(symlink("missing.png", (a / "dangling.png").c_str()), 0);
  ASSERT_TRUE(write_text(a / "dangling.png", "made")) << std::strerror(errno);
  EXPECT_EQ(slurp(a / "missing.png"), "made");
  EXPECT_TRUE(S_ISLNK(stat_of(a / "dangling.png", false).st_mode));
  ASSERT_EQ(symlink("loop.png", (a / "loop.png").c_str()), 0);
  errno = 0;
  EXPECT_FALSE(write_text(a / "loop.png", "x"));
  EXPECT_EQ(errno, ELOOP);
}

TEST(PictureFile, DevicesAreWrittenInPlaceAndStay) {
  errno = 0;
  EXPECT_FALSE(write_text("/dev/full", "picture"));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(S_ISCHR(stat_of("/dev/full").st_mode));
  EXPECT_TRUE(write_text("/dev/null", "picture"));
  EXPECT_TRUE(S_ISCHR(stat_of("/dev/null").st_mode));
}

// A FIFO is written in place: what is written reaches its reader, and a
// reader that goes away fails the write (EPIPE) without the FIFO going too.
TEST(PictureFile, FifosAreWrittenInPlaceAndStay) {
  TempDir dir;
  const std::string fifo = dir / "pipe.svg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = slurp(fifo); });
  EXPECT_TRUE(write_text(fifo, "through the pipe")) << std::strerror(errno);
  reader.join();
  EXPECT_EQ(got, "through the pipe");
  EXPECT_TRUE(S_ISFIFO(stat_of(fifo).st_mode));

  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  std::thread closer([&] {
    int fd = open(fifo.c_str(), O_RDONLY);
    close(fd);
  });
  PictureFile f;
  ASSERT_TRUE(f.open(fifo.c_str()));
  closer.join();
  std::string big(1 << 20, 'x');
  errno = 0;
  EXPECT_LT(std::fwrite(big.data(), 1, big.size(), f.stream()), big.size());
  EXPECT_EQ(errno, EPIPE);
  EXPECT_FALSE(f.commit());
  sigaction(SIGPIPE, &old, nullptr);
  EXPECT_TRUE(S_ISFIFO(stat_of(fifo).st_mode));
  EXPECT_EQ(dir.names(), (std::set<std::string>{"pipe.svg"}));
}

// A descriptor link names an open file: written in place, through the link,
// even when the open file is a regular one.
TEST(PictureFile, DescriptorLinksAreWrittenInPlace) {
  TempDir dir;
  put(dir / "open.png", "");
  int fd = open((dir / "open.png").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const ino_t before = stat_of(dir / "open.png").st_ino;
  for (const std::string &link : {"/dev/fd/" + std::to_string(fd), "/proc/self/fd/" + std::to_string(fd)}) {
    ASSERT_TRUE(write_text(link, "in place")) << link << ": " << std::strerror(errno);
    EXPECT_EQ(slurp(dir / "open.png"), "in place") << link;
    EXPECT_EQ(stat_of(dir / "open.png").st_ino, before) << link;
  }
  close(fd);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"open.png"}));
}

// In a directory the tool may not write to, nothing is created and the file
// there stays as it was; a file it may not write to is not replaced in a
// directory it may write to. Root writes anywhere, so as root the writes are
// made by a child that has given up root.
TEST(PictureFile, ReadOnlyDirectoryOrFileRefusesAndKeepsItsFile) {
  TempDir dir, open_dir;
  put(dir / "a.png", "old");
  chmod((dir / "a.png").c_str(), 0666);
  chmod(dir.path.c_str(), 0555);
  put(open_dir / "ro.png", "old");
  chmod((open_dir / "ro.png").c_str(), 0444);
  chmod(open_dir.path.c_str(), 0777);
  for (const std::string &path : {dir / "a.png", open_dir / "ro.png"}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
      errno = 0;
      bool ok = write_text(path, "new");
      _exit(ok ? 1 : errno == EACCES ? 0 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << path << " (1: written, 2: another error, 3: could not give up root)";
    EXPECT_EQ(slurp(path), "old");
  }
  chmod(dir.path.c_str(), 0755);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"a.png"}));
  EXPECT_EQ(open_dir.names(), (std::set<std::string>{"ro.png"}));
}

// The built tool on hostile picture paths: a link to /dev/full fails with the
// device's error and leaves device and link; a link to standard output puts
// the picture there after the report; a FIFO gets the picture.
TEST(PictureFile, ToolNeverRemovesWhatThePathNames) {
  TempDir dir;
  const std::string field = fixture("noise_outliers_20x20") + " 20 20 0.05";
  const std::string report = run_tool(field).out;
  ASSERT_EQ(symlink("/dev/full", (dir / "full.png").c_str()), 0);
  ToolRun full = run_tool(field + " --map " + (dir / "full.png"));
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "outlier_sieve: cannot write " + (dir / "full.png") + ": No space left on device\n");
  EXPECT_EQ(full.out, report);
  EXPECT_TRUE(S_ISCHR(stat_of("/dev/full").st_mode));
  EXPECT_TRUE(S_ISLNK(stat_of(dir / "full.png", false).st_mode));

  ASSERT_EQ(symlink("/dev/stdout", (dir / "out.svg").c_str()), 0);
  ToolRun out = run_tool(field + " --plot " + (dir / "out.svg"));
  EXPECT_EQ(out.status, 0) << out.err;
  ASSERT_GT(out.out.size(), report.size());
  EXPECT_EQ(out.out.substr(0, report.size()), report);
  EXPECT_EQ(out.out.substr(report.size(), 5), "<?xml");
  EXPECT_TRUE(S_ISLNK(stat_of(dir / "out.svg", false).st_mode));

  const std::string fifo = dir / "pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = slurp(fifo); });
  ToolRun piped = run_tool(field + " --map " + fifo);
  reader.join();
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(got.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_TRUE(S_ISFIFO(stat_of(fifo).st_mode));
  EXPECT_EQ(dir.names(), (std::set<std::string>{"full.png", "out.svg", "pipe.png"}));
}

} // namespace
