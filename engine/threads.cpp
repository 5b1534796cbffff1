// Thread count from VEXARO_THREADS or the CPUs this process may run on, and
// tasks run on POSIX threads (no exceptions, so a failure to start a thread,
// for want of memory among others, only costs parallelism).
#include "engine/threads.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "engine/out_of_memory.hpp"

namespace {

constexpr int max_threads = 256;

// One library call's thread count on this thread; 0 outside such calls.
thread_local int call_threads = 0;

struct Job {
  void (*task)(void *, int);
  void *context;
  int worker;
  int threads;                // the starter's call_threads
  bool unwinds;               // and its out-of-memory mode
  std::exception_ptr failure; // the task's vx::OutOfMemoryUnwind, when it unwound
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
  if (workers <= 1) {
    Job job{task, context, 0, call_threads, unwinds, nullptr};
    run_task(&job);
    if (job.failure) std::rethrow_exception(job.failure);
    return;
  }
  Job jobs[max_threads];
  pthread_t ids[max_threads];
  bool started[max_threads] = {};
  if (workers > max_threads) workers = max_threads;
  // The tasks keep their buffers on the heap: a small stack leaves more of a
  // limited address space to the field.
  pthread_attr_t attr;
  const bool attr_made = pthread_attr_init(&attr) == 0;
  const bool small = attr_made && pthread_attr_setstacksize(&attr, size_t(1) << 20) == 0;
  for (int w = 1; w < workers; w++) {
    jobs[w] = {task, context, w, call_threads, unwinds, nullptr};
    started[w] = pthread_create(&ids[w], small ? &attr : nullptr, run_job, &jobs[w]) == 0;
  }
  if (attr_made) pthread_attr_destroy(&attr);
  jobs[0] = {task, context, 0, call_threads, unwinds, nullptr};
  run_task(&jobs[0]);
  for (int w = 1; w < workers; w++) {
    if (started[w]) pthread_join(ids[w], nullptr);
    else run_task(&jobs[w]);
  }
  for (int w = 0; w < workers; w++)
    if (jobs[w].failure) std::rethrow_exception(jobs[w].failure);
}
