// Memory refused while a picture is drawn (tool/map_png.cpp, tool/plot_svg.cpp,
// tool/picture_file.cpp): each allocation of the C++ heap, zlib's included,
// is refused in turn, in a child process, and each run either writes the
// picture the unhindered run writes or ends with the out-of-memory message
// and status 1, the file it would have replaced left as it was and nothing
// beside it. The global allocation functions of this test binary are
// replaced to count and refuse.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/map.hpp"
#include "cli/plot.hpp"
#include "tests/cli/in_process.hpp"
#include "tests/cli/run_tool.hpp"

// The replaced functions below pair every allocation with free, which GCC
// cannot see through the library's declarations.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0}, refuse_at{-1};

void *allocate(size_t n) {
  if (counting.load(std::memory_order_relaxed) && allocations.fetch_add(1) == refuse_at.load()) return nullptr;
  return std::malloc(n ? n : 1);
}

} // namespace

void *operator new(size_t n) {
  if (void *p = allocate(n)) return p;
  throw std::bad_alloc();
}
void *operator new[](size_t n) {
  if (void *p = allocate(n)) return p;
  throw std::bad_alloc();
}
void *operator new(size_t n, const std::nothrow_t &) noexcept { return allocate(n); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return allocate(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

// Runs draw with the k-th allocation refused, for every k up to the count of
// an unhindered run, over an existing target that holds "old".
template <class Draw> void refuse_each_allocation(const std::string &name, const char *ext, Draw draw) {
  std::string tmpl = testing::TempDir() + "/picture_memory_XXXXXX";
  const std::string dir = mkdtemp(tmpl.data());
  const std::string target = dir + "/" + name + ext,
                    err_path = dir + "/../" + name + "_" + std::to_string(getpid()) + ".err";
  allocations = 0;
  refuse_at = -1;
  counting = true;
  bool drawn = draw(target.c_str());
  counting = false;
  ASSERT_TRUE(drawn);
  const long total = allocations.load();
  const std::string want = slurp(target);
  ASSERT_FALSE(want.empty());
  ASSERT_GT(total, 0);
  int refused = 0;
  for (long k = 0; k < total; k++) {
    SCOPED_TRACE(name + ": allocation " + std::to_string(k) + " of " + std::to_string(total) + " refused");
    { std::ofstream(target, std::ios::binary) << "old"; }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 2);
      allocations = 0;
      refuse_at = k;
      counting = true;
      bool ok = draw(target.c_str());
      counting = false;
      _exit(!ok ? 4 : slurp(target) == want ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string err = slurp(err_path);
    if (WEXITSTATUS(status) == 1) {
      refused++;
      EXPECT_EQ(err.rfind("vexaro: out of memory: ", 0), 0u) << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
      EXPECT_EQ(slurp(target), "old");
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "3: another picture written, 4: reported as a failed write";
      EXPECT_EQ(err, "");
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{name + ext});
  }
  EXPECT_GT(refused, 0);
  std::remove(err_path.c_str());
  std::system(("rm -rf " + dir).c_str());
}

std::string heavy_tailed_field() {
  const std::string path = testing::TempDir() + "/picture_memory_cauchy_" + std::to_string(getpid()) + ".txt";
  std::mt19937_64 gen(11);
  std::cauchy_distribution<double> cauchy(0, 1);
  std::ofstream f(path);
  for (int r = 0; r < 64; r++) {
    for (int c = 0; c < 64; c++) f << cauchy(gen) << (c + 1 < 64 ? " " : "\n");
  }
  return path;
}

void refuse_in_both_pictures(const std::string &name, const std::string &field) {
  InProcess run(field, 64, 64, 0.05);
  const int n = ivec_length(run.idx);
  refuse_each_allocation(name + "_map", ".png", [&](const char *path) {
    MapInput m{run.values, 64, 64, run.idx, n};
    return write_map_png(path, &m);
  });
  std::vector<double> outliers;
  for (int k = 0; k < n; k++) outliers.push_back(run.values[run.idx[k]]);
  refuse_each_allocation(name + "_plot", ".svg", [&](const char *path) {
    PlotInput p{"field.txt",
                run.hist,
                &run.fit,
                run.test.last_mean - run.test.g_crit * run.test.last_sd,
                run.test.last_mean + run.test.g_crit * run.test.last_sd,
                outliers.data(),
                int(outliers.size())};
    return write_plot_svg(path, &p);
  });
}

TEST(PictureMemory, SampleField) {
  refuse_in_both_pictures("sample", std::string(VEXARO_SOURCE_DIR) + "/examples/field_64x64.txt");
}

TEST(PictureMemory, HeavyTailedField) { refuse_in_both_pictures("cauchy", heavy_tailed_field()); }

// A map large enough to be compressed on four threads: the allocations of
// the workers' zlib streams are refused too.
TEST(PictureMemory, LargeMapOnFourThreads) {
  const int rows = 1100, cols = 1000;
  std::vector<double> v(size_t(rows) * cols);
  std::mt19937_64 gen(5);
  std::normal_distribution<double> noise(0, 1);
  for (double &x : v) x = noise(gen);
  std::vector<int> positions{17, 300000, 999999};
  for (int p : positions) v[size_t(p)] = 50;
  setenv("VEXARO_THREADS", "4", 1);
  refuse_each_allocation("large_map", ".png", [&](const char *path) {
    MapInput m{v.data(), rows, cols, positions.data(), int(positions.size())};
    return write_map_png(path, &m);
  });
  unsetenv("VEXARO_THREADS");
}

} // namespace
