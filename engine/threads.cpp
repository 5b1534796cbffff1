// Thread count from VEXARO_THREADS or the CPUs this process may run on, and
// tasks run on POSIX threads (no exceptions, so a failure to start a thread,
// for want of memory among others, only costs parallelism).
#include "engine/threads.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "engine/out_of_memory.hpp"

namespace {

// One worker started on a thread of its own.
struct Job {
  void (*task)(void *, int);
  void *context;
  int worker;
  pthread_t id;
  bool started;
};

// A task's std::bad_alloc (from a standard container it uses) cannot be
// handed to another thread, and leaving a thread's body with it would end
// the program through std::terminate: it ends the program with the
// out-of-memory message where it arises. Tasks on the calling thread are run
// the same way, so that none unwinds past run_workers while the others still
// use its jobs.
void run_task(void (*task)(void *, int), void *context, int worker) {
  or_out_of_memory("a worker's storage", [&] { task(context, worker); });
}

void *run_job(void *p) {
  Job *j = static_cast<Job *>(p);
  run_task(j->task, j->context, j->worker);
  return nullptr;
}

} // namespace

int tool_threads() {
  if (const char *s = std::getenv("VEXARO_THREADS")) {
    int n = 0;
    const char *p = s;
    while (*p >= '0' && *p <= '9' && n <= max_threads) n = n * 10 + (*p++ - '0');
    if (*p == '\0' && p != s && n >= 1 && n <= max_threads) return n;
  }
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
  if (workers <= 1) {
    run_task(task, context, 0);
    return;
  }
  // Workers 1 .. workers - 1 on threads of their own; without room for their
  // table every task runs here.
  std::unique_ptr<Job[]> jobs(new (std::nothrow) Job[size_t(workers - 1)]);
  if (!jobs) {
    for (int w = 0; w < workers; w++) run_task(task, context, w);
    return;
  }
  // The tasks keep their buffers on the heap: a small stack leaves more of a
  // limited address space to the field.
  pthread_attr_t attr;
  const bool attr_made = pthread_attr_init(&attr) == 0;
  const bool small = attr_made && pthread_attr_setstacksize(&attr, size_t(1) << 20) == 0;
  for (int w = 1; w < workers; w++) {
    Job &j = jobs[size_t(w - 1)];
    j = {task, context, w, {}, false};
    j.started = pthread_create(&j.id, small ? &attr : nullptr, run_job, &j) == 0;
  }
  if (attr_made) pthread_attr_destroy(&attr);
  run_task(task, context, 0);
  for (int w = 1; w < workers; w++) {
    Job &j = jobs[size_t(w - 1)];
    if (j.started) pthread_join(j.id, nullptr);
    else run_task(task, context, w);
  }
}
