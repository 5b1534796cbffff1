// Helpers of the file-format tests: a temporary directory per test, whole
// files read and written as bytes, and the warning prefix of the toolkit.
#ifndef VEXARO_TESTS_IO_FILES_HPP
#define VEXARO_TESTS_IO_FILES_HPP

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace files {

using Bytes = std::vector<unsigned char>;

inline std::string warning(const std::string &message) { return "## IT Warning : io:80 ##  " + message + "\n"; }

inline Bytes slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void spit(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes bytes_of(const std::string &text) { return Bytes(text.begin(), text.end()); }

// A fresh directory for each test, removed with everything in it afterwards.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vexaro-io-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string path(const std::string &name) const { return dir + "/" + name; }
  std::string dir;
};

} // namespace files

#endif // VEXARO_TESTS_IO_FILES_HPP
