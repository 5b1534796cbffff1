// The tool when memory runs out. The built tool runs with a preloaded library
// (fail_alloc.c) that fails one chosen allocation, or that one and every one
// after it, for every allocation of a run in turn; and under a ladder of
// address-space limits. Every such run must either end as the normal run
// does (exit status 0, the same standard output and error, the same
// pictures) or end with exit status 1 and the out-of-memory message as the
// last and only new line on standard error: no "terminate called", no
// signal. The test's own entry points are held to the same without the
// tool's last resort in main: a std::bad_alloc never leaves them.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/grubbs_ends.hpp"
#include "engine/threads.hpp"
#include "fit/fit.h"
#include "toolkit/core.hpp"

extern char **environ;

namespace {

#ifdef VEXARO_FAIL_ALLOC_LIB

std::string slurp_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A directory of the test's own under the test framework's temporary one.
std::string fresh_dir(const std::string &name) {
  std::string dir = testing::TempDir() + "/memory_failure_" + std::to_string(getpid()) + "_" + name;
  std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return dir;
}

// A rows x cols field of standard Cauchy values from a fixed seed, in the
// shortest text that reads back to each value.
std::string write_cauchy(const std::string &path, int rows, int cols, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::string text;
  char buf[40];
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < cols; c++) {
      const double u = double(gen() >> 11) * 0x1p-53;
      const double v = std::tan(3.141592653589793 * (u - 0.5));
      text.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
      text += c + 1 < cols ? '\t' : '\n';
    }
  }
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// One run of the tool: its arguments ("@/" at the start of one stands for
// the run's own directory, where its pictures go), its thread count, the allocation to
// fail (0: none) and whether those after it fail too, and a limit on its
// address space (0: none).
struct Spec {
  std::vector<std::string> args;
  int threads = 1;
  unsigned long long fail_at = 0;
  bool fail_on = false;
  rlim_t address_space = 0;
  bool workers_only = false; // fail_at counts the allocations made on worker threads only
};

struct Outcome {
  int status = -1; // exit status, -1 when a signal ended the run
  int signal = 0;
  std::string out, err;
  std::map<std::string, std::string> pictures; // file name -> bytes
  unsigned long long allocations = 0;          // counted by the library, on a run that exited
  unsigned long long worker_allocations = 0;   // those made on worker threads
};

// Runs many specs, a few at a time, each in a directory of its own.
class Runner {
 public:
  Runner(std::string dir, int parallel) : dir_(std::move(dir)), parallel_(parallel) {}

  std::vector<Outcome> run(const std::vector<Spec> &specs) {
    std::vector<Outcome> got(specs.size());
    std::map<pid_t, size_t> running;
    size_t next = 0;
    while (next < specs.size() || !running.empty()) {
      while (next < specs.size() && int(running.size()) < parallel_) {
        running[start(specs[next], next)] = next;
        next++;
      }
      int st = 0;
      pid_t pid = waitpid(-1, &st, 0);
      if (pid < 0) break;
      auto it = running.find(pid);
      if (it == running.end()) continue;
      got[it->second] = collect(it->second, st);
      running.erase(it);
    }
    return got;
  }

 private:
  std::string slot(size_t i) const { return dir_ + "/run" + std::to_string(i); }

  pid_t start(const Spec &s, size_t i) {
    const std::string d = slot(i);
    mkdir(d.c_str(), 0700);
    std::vector<std::string> argv_text{VEXARO_TOOL};
    for (const std::string &a : s.args) argv_text.push_back(a.rfind("@/", 0) == 0 ? d + a.substr(1) : a);
    std::vector<std::string> env_text;
    for (char **e = environ; *e; e++) {
      std::string v = *e;
      if (v.rfind("VEXARO_", 0) == 0 || v.rfind("LD_PRELOAD=", 0) == 0) continue;
      env_text.push_back(v);
    }
    env_text.push_back("VEXARO_THREADS=" + std::to_string(s.threads));
    env_text.push_back(std::string("LD_PRELOAD=") + VEXARO_FAIL_ALLOC_LIB);
    env_text.push_back("VEXARO_ALLOC_COUNT=" + d + "/count");
    if (s.fail_at) env_text.push_back("VEXARO_FAIL_ALLOC=" + std::to_string(s.fail_at));
    if (s.fail_on) env_text.push_back("VEXARO_FAIL_ALLOC_ON=1");
    if (s.workers_only) env_text.push_back("VEXARO_FAIL_ALLOC_WORKERS=1");
    std::vector<char *> argv, envp;
    for (std::string &a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = d + "/stdout", err = d + "/stderr";
    const rlim_t limit = s.address_space;
    pid_t pid = fork();
    if (pid == 0) {
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(97);
      close(o);
      close(e);
      if (limit) {
        struct rlimit lim = {limit, limit};
        if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(98);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(99);
    }
    return pid;
  }

  Outcome collect(size_t i, int st) {
    const std::string d = slot(i);
    Outcome o;
    if (WIFEXITED(st)) o.status = WEXITSTATUS(st);
    else if (WIFSIGNALED(st)) o.signal = WTERMSIG(st);
    o.out = slurp_file(d + "/stdout");
    o.err = slurp_file(d + "/stderr");
    const std::string count = slurp_file(d + "/count");
    char *rest = nullptr;
    o.allocations = std::strtoull(count.c_str(), &rest, 10);
    o.worker_allocations = std::strtoull(rest, nullptr, 10);
    for (const char *name : {"plot.svg", "map.png", "mask.png", "clean.npy", "clean.tif", "mask.txt"}) {
      struct stat sb;
      const std::string p = d + "/" + name;
      if (stat(p.c_str(), &sb) == 0) o.pictures[name] = slurp_file(p);
    }
    std::string cmd = "rm -rf '" + d + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << d;
    return o;
  }

  std::string dir_;
  int parallel_;
};

// Runs of the tool at a time in each test (ctest runs the tests side by side).
constexpr int parallel_runs = 2;

// Whether a run under failing memory ended as the rule allows: as the normal
// run, or with exit status 1 and standard error holding what the normal run
// had written there up to some point followed by one out-of-memory line.
bool judge(const Outcome &got, const Outcome &normal, std::string *why) {
  if (got.signal) {
    *why = "ended by signal " + std::to_string(got.signal);
    return false;
  }
  if (got.status == 0) {
    if (got.out == normal.out && got.err == normal.err && got.pictures == normal.pictures) return true;
    *why = got.out != normal.out   ? "exit 0 with another report"
           : got.err != normal.err ? "exit 0 with other diagnostics"
                                   : "exit 0 with other pictures";
    return false;
  }
  const size_t at = got.err.rfind("vexaro: out of memory");
  const bool normal_before =
      at != std::string::npos && at <= normal.err.size() && got.err.compare(0, at, normal.err, 0, at) == 0;
  if (got.status == 1 && normal_before && got.err.find('\n', at) == got.err.size() - 1) return true;
  *why = "exit status " + std::to_string(got.status);
  return false;
}

std::string shown(const std::string &err) { return err.size() > 300 ? err.substr(err.size() - 300) : err; }

// The runs of one field and option set on a thread count: the normal run,
// then each allocation failed alone and with all after it, for every
// allocation the normal run makes, or for `cap` of them spread evenly.
struct Sweep {
  std::string what;
  std::vector<std::string> args;
  int threads;
  size_t cap;
  bool workers_only = false; // only the allocations made on worker threads fail
};

void sweep_all(const std::string &name, const std::vector<Sweep> &sweeps) {
  const std::string dir = fresh_dir(name);
  Runner runner(dir, parallel_runs);
  std::vector<Spec> normal_specs;
  for (const Sweep &s : sweeps) normal_specs.push_back(Spec{s.args, s.threads});
  const std::vector<Outcome> normal = runner.run(normal_specs);
  std::vector<Spec> specs;
  std::vector<size_t> of; // the sweep of each spec
  for (size_t i = 0; i < sweeps.size(); i++) {
    ASSERT_EQ(normal[i].status, 0) << sweeps[i].what << ": " << normal[i].err;
    const unsigned long long count = sweeps[i].workers_only ? normal[i].worker_allocations : normal[i].allocations;
    ASSERT_GT(count, 0u) << sweeps[i].what;
    // With several threads the count varies a little from run to run;
    // failing beyond it fails nothing.
    const unsigned long long step = count <= sweeps[i].cap ? 1 : (count + sweeps[i].cap - 1) / sweeps[i].cap;
    for (unsigned long long k = 1; k <= count; k += step)
      for (bool on : {false, true}) {
        specs.push_back(Spec{sweeps[i].args, sweeps[i].threads, k, on, 0, sweeps[i].workers_only});
        of.push_back(i);
      }
  }
  const std::vector<Outcome> got = runner.run(specs);
  std::vector<int> ended(sweeps.size());
  for (size_t j = 0; j < specs.size(); j++) {
    const Sweep &s = sweeps[of[j]];
    std::string why;
    if (got[j].status == 1) ended[of[j]]++;
    if (judge(got[j], normal[of[j]], &why)) continue;
    ADD_FAILURE() << s.what << ", allocation " << specs[j].fail_at << (specs[j].fail_on ? " and after" : " alone")
                  << ": " << why << "; standard error ends:\n"
                  << shown(got[j].err);
  }
  for (size_t i = 0; i < sweeps.size(); i++) {
    std::printf("%s%s: %llu allocations, %llu on worker threads, %d runs ended out of memory", sweeps[i].what.c_str(),
                sweeps[i].workers_only ? " (worker threads' allocations)" : "", normal[i].allocations,
                normal[i].worker_allocations, ended[i]);
    std::printf("\n");
  }
}

std::vector<Sweep> sweeps_of(const std::string &label, const std::vector<std::string> &field, int threads,
                             const std::vector<std::vector<std::string>> &sets, size_t cap) {
  std::vector<Sweep> out;
  for (const std::vector<std::string> &opts : sets) {
    std::vector<std::string> args = opts;
    args.insert(args.end(), field.begin(), field.end());
    std::string what = label + ", " + std::to_string(threads) + (threads == 1 ? " thread" : " threads");
    for (const std::string &o : opts) {
      if (o.rfind("--", 0) == 0) what += " " + o;
    }
    out.push_back(Sweep{what, args, threads, cap});
  }
  return out;
}

const std::vector<std::vector<std::string>> option_sets = {
    {},
    {"--json"},
    {"--digits", "8"},
    {"--plot", "@/plot.svg", "--map", "@/map.png"},
};

std::string sample() { return std::string(VEXARO_SOURCE_DIR) + "/examples/field_64x64.txt"; }

const std::vector<std::vector<std::string>> sample_sets = {
    {},
    {"--json"},
    {"--digits", "8"},
    {"--plot", "@/plot.svg", "--map", "@/map.png"},
    {"--trace"},
    {"--json", "--trace"},
    {"--ignore", std::string(VEXARO_SOURCE_DIR) + "/tests/cli/fixtures/ignore_64x64.txt", "--json", "--mask",
     "@/mask.png", "--clean", "@/clean.npy"},
    {"--mask", "@/mask.txt", "--clean", "@/clean.tif"},
    // No FITS output: cfitsio is loaded when one is written, and the dynamic
    // loader ends the process (status 127) when its libraries' thread-local
    // storage cannot be had.
};

// Every allocation of the sample field's runs on one thread, with each option.
TEST(MemoryFailure, EachAllocationOfTheSampleField) {
  sweep_all("sample_1", sweeps_of("sample 64 x 64", {sample(), "64", "64", "0.05"}, 1, sample_sets, 100000));
}

// On four threads, a part of them: the order of allocations varies.
TEST(MemoryFailure, AllocationsOfTheSampleFieldOnFourThreads) {
  sweep_all("sample_4", sweeps_of("sample 64 x 64", {sample(), "64", "64", "0.05"}, 4, sample_sets, 60));
}

// Heavy-tailed fields: Cauchy fields whose outliers are thousands, so that
// the test gathers and regathers its ends; --trace on a smaller one (it makes
// the plain iteration too), and a field of over 30,000 outliers whose report
// is written on the threads.
TEST(MemoryFailure, AllocationsOfCauchyFields) {
  const std::string dir = fresh_dir("cauchy_fields");
  const std::string mid = write_cauchy(dir + "/cauchy_256.txt", 256, 256, 20250101);
  const std::string small = write_cauchy(dir + "/cauchy_64.txt", 64, 64, 20250102);
  const std::string big = write_cauchy(dir + "/cauchy_1024.txt", 1024, 1024, 20250103);
  std::vector<Sweep> sweeps;
  for (int threads : {1, 4}) {
    for (const Sweep &s : sweeps_of("Cauchy 256 x 256", {mid, "256", "256", "0.05"}, threads, option_sets, 80))
      sweeps.push_back(s);
    for (const Sweep &s : sweeps_of("Cauchy 64 x 64", {small, "64", "64", "0.05"}, threads, {{"--trace"}}, 80))
      sweeps.push_back(s);
  }
  for (const Sweep &s : sweeps_of("Cauchy 1024 x 1024", {big, "1024", "1024", "0.05"}, 4, {{}, {"--json"}}, 30))
    sweeps.push_back(s);
  // Every allocation made on a worker thread of the large field's runs (the
  // text report's lines are formatted on them).
  for (int threads : {4, 15})
    for (Sweep s : sweeps_of("Cauchy 1024 x 1024", {big, "1024", "1024", "0.05"}, threads, {{}}, 200)) {
      s.workers_only = true;
      sweeps.push_back(s);
    }
  sweep_all("cauchy", sweeps);
}

// A larger Cauchy field under address-space limits from too little to load it
// up to more than the run needs, on 1, 4 and 15 threads.
TEST(MemoryFailure, AddressSpaceLadder) {
  const std::string dir = fresh_dir("ladder");
  const std::string field = write_cauchy(dir + "/cauchy_1024.txt", 1024, 1024, 20250103);
  Runner runner(dir, parallel_runs);
  // The ladder starts where the program and its libraries can be loaded.
  rlim_t start_mib = 4;
  while (start_mib < 200 && runner.run({Spec{{"--version"}, 1, 0, false, start_mib << 20}})[0].status != 0)
    start_mib += 4;
  for (const std::vector<std::string> &opts : std::vector<std::vector<std::string>>{{}, {"--json"}}) {
    std::vector<std::string> args = opts;
    for (const char *a : {field.c_str(), "1024", "1024", "0.05"}) args.push_back(a);
    for (int threads : {1, 4, 15}) {
      const Outcome normal = runner.run({Spec{args, threads}})[0];
      ASSERT_EQ(normal.status, 0) << normal.err;
      std::vector<Spec> specs;
      for (rlim_t mib = start_mib; mib <= 200; mib += 4) specs.push_back(Spec{args, threads, 0, false, mib << 20});
      const std::vector<Outcome> got = runner.run(specs);
      int ended = 0, whole = 0;
      for (size_t j = 0; j < specs.size(); j++) {
        std::string why;
        const bool sound = judge(got[j], normal, &why);
        ended += got[j].status == 1;
        whole += got[j].status == 0;
        EXPECT_TRUE(sound) << threads << " threads, " << (specs[j].address_space >> 20) << " MiB: " << why
                           << "; standard error ends:\n"
                           << shown(got[j].err);
      }
      // The ladder reaches both ends: runs that cannot load the field and runs that complete.
      EXPECT_GT(ended, 0) << threads;
      EXPECT_GT(whole, 0) << threads;
    }
  }
}

#else

TEST(MemoryFailure, NeedsThePreloadedLibrary) {
  GTEST_SKIP() << "the allocation-failing library is not built with the sanitizers";
}

#endif

// The test's entry points called directly, without the tool's main, under an
// address-space limit that leaves room for the field but not for the test's
// working storage: each ends with the out-of-memory message and status 1
// (a std::bad_alloc leaving one would fail the death test as a throw).
TEST(MemoryFailureDeathTest, EntryPointsEndWithTheMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space limit";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int n = 1 << 21;
  vec values = vec_new(n);
  std::mt19937_64 gen(7);
  for (int i = 0; i < n; i++) values[i] = std::tan(3.141592653589793 * (double(gen() >> 11) * 0x1p-53 - 0.5));
  // What the process holds now, and a little more.
  auto limit_near_now = [] {
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    const rlim_t bytes = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(2) << 20);
    struct rlimit lim = {bytes, bytes};
    setrlimit(RLIMIT_AS, &lim);
  };
  const char *message = "^vexaro: out of memory[^\n]*\n$";
  for (const char *threads : {"1", "4"}) {
    setenv("VEXARO_THREADS", threads, 1);
    EXPECT_EXIT((limit_near_now(), ivec_delete(outlier_sieve_fn(values, 0.05))), testing::ExitedWithCode(1), message)
        << threads;
    GrubbsSummary summary;
    EXPECT_EXIT((limit_near_now(), ivec_delete(outlier_sieve_summary(values, 0.05, &summary))),
                testing::ExitedWithCode(1), message)
        << threads;
  }
  unsetenv("VEXARO_THREADS");
  vec_delete(values);
#endif
}

// The Grubbs test's allocators end the program with the message and the
// size asked for, never with a throw: they also serve worker threads.
TEST(MemoryFailureDeathTest, GrubbsAllocatorsEndWithTheMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends a request beyond its largest block itself";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const size_t huge = size_t(1) << 50; // entries: more than any address space holds
  EXPECT_EXIT(grubbs::Uninitialized<grubbs::Entry>().allocate(huge), testing::ExitedWithCode(1),
              "^vexaro: out of memory: cannot allocate 18014398509481984 bytes\n$");
  EXPECT_EXIT(grubbs::Uninitialized<grubbs::Entry>().allocate(size_t(-1) / 8), testing::ExitedWithCode(1),
              "^vexaro: out of memory: cannot allocate 2305843009213693951 entries of 16 bytes\n$");
  grubbs::Arena arena;
  arena.make(size_t(4) << 20);
  EXPECT_EXIT(grubbs::Carved<grubbs::Entry>(&arena).allocate(huge), testing::ExitedWithCode(1),
              "^vexaro: out of memory: cannot allocate 18014398509481984 bytes\n$");
  EXPECT_EXIT(grubbs::Carved<grubbs::Entry>().allocate(size_t(-1) / 8), testing::ExitedWithCode(1),
              "^vexaro: out of memory: cannot allocate 2305843009213693951 entries of 16 bytes\n$");
#endif
}

// Workers that run out together: one message, once, and exit status 1,
// whichever thread comes first, the calling one among them.
TEST(MemoryFailureDeathTest, WorkersRunningOutTogetherGiveOneMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int workers : {2, 8, 16}) {
    setenv("VEXARO_THREADS", "16", 1);
    EXPECT_EXIT(parallel_for(workers, [](int) { throw std::bad_alloc(); }), testing::ExitedWithCode(1),
                "^vexaro: out of memory: cannot allocate a worker's storage\n$")
        << workers;
    EXPECT_EXIT(parallel_for(workers, [](int w) { vx::out_of_memory(": cannot allocate %d bytes\n", w); }),
                testing::ExitedWithCode(1), "^vexaro: out of memory: cannot allocate [0-9]+ bytes\n$")
        << workers;
  }
  unsetenv("VEXARO_THREADS");
}

} // namespace
