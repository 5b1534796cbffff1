// Thread count from VEXARO_THREADS or the CPUs this process may run on, and
// tasks run on POSIX threads (no exceptions, so a failure to start a thread,
// for want of memory among others, only costs parallelism).
#include "engine/threads.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

#include "engine/out_of_memory.hpp"

namespace {

// One library call's thread count on this thread; 0 outside such calls.
thread_local int call_threads = 0;

// One worker's task, with what its thread takes from the thread that
// started it.
struct Job {
  void (*task)(void *, int);
  void *context;
  int worker;
  int threads;                // the starter's call_threads
  bool unwinds;               // and its out-of-memory mode
  std::exception_ptr failure; // the task's vx::OutOfMemoryUnwind, when it unwound
  pthread_t id;
  bool started;
};

// A task's std::bad_alloc (from a standard container it uses) cannot be
// handed to another thread, and leaving a thread's body with it would end
// the program through std::terminate: it ends the program with the
// out-of-memory message where it arises. Tasks on the calling thread are run
// the same way, so that none unwinds past run_workers while the others still
// use its jobs: where the stop unwinds, the failure is kept in the job.
void run_task(Job *j) {
  try {
    or_out_of_memory("a worker's storage", [&] { j->task(j->context, j->worker); });
  } catch (const vx::OutOfMemoryUnwind &) {
    j->failure = std::current_exception();
  }
}

void *run_job(void *p) {
  Job *j = static_cast<Job *>(p);
  call_threads = j->threads;
  vx::set_out_of_memory_unwinds(j->unwinds);
  run_task(j);
  return nullptr;
}

} // namespace

CallThreads::CallThreads(int n) : saved_(call_threads) { call_threads = std::clamp(n, 1, max_threads); }

CallThreads::~CallThreads() { call_threads = saved_; }

int tool_threads() {
  if (call_threads > 0) return call_threads;
  if (const char *s = std::getenv("VEXARO_THREADS")) {
    int n = 0;
    const char *p = s;
    while (*p >= '0' && *p <= '9' && n <= max_threads) n = n * 10 + (*p++ - '0');
    if (*p == '\0' && p != s && n >= 1 && n <= max_threads) return n;
  }
  return process_cpus();
}

int process_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return n < 1 ? 1 : (n > max_threads ? max_threads : n);
}

int workers_for(size_t items, size_t least) {
  const size_t most = items / (least ? least : 1);
  return int(std::max<size_t>(1, std::min<size_t>(size_t(tool_threads()), most)));
}

void run_workers(int workers, void (*task)(void *context, int worker), void *context) {
  const bool unwinds = vx::out_of_memory_unwinds();
  if (workers < 1) workers = 1;
  // Worker 0 runs here, workers 1 .. workers - 1 on threads of their own;
  // without room for their table every task runs here, one after another.
  std::unique_ptr<Job[]> jobs(workers > 1 ? new (std::nothrow) Job[size_t(workers)] : nullptr);
  Job one{};
  Job *job = jobs ? jobs.get() : &one;
  const int table = jobs ? workers : 1;
  for (int w = 0; w < table; w++) job[w] = Job{task, context, w, call_threads, unwinds, nullptr, {}, false};
  if (!jobs) {
    for (int w = 0; w < workers && !one.failure; w++) {
      one.worker = w;
      run_task(&one);
    }
    if (one.failure) std::rethrow_exception(one.failure);
    return;
  }
  // The tasks keep their buffers on the heap: a small stack leaves more of a
  // limited address space to the field.
  pthread_attr_t attr;
  const bool attr_made = pthread_attr_init(&attr) == 0;
  const bool small = attr_made && pthread_attr_setstacksize(&attr, size_t(1) << 20) == 0;
  for (int w = 1; w < workers; w++)
    job[w].started = pthread_create(&job[w].id, small ? &attr : nullptr, run_job, &job[w]) == 0;
  if (attr_made) pthread_attr_destroy(&attr);
  run_task(&job[0]);
  for (int w = 1; w < workers; w++) {
    if (job[w].started) pthread_join(job[w].id, nullptr);
    else run_task(&job[w]);
  }
  for (int w = 0; w < workers; w++)
    if (job[w].failure) std::rethrow_exception(job[w].failure);
}
