// The tool's worker threads: how many it may use, and a way to run one task
// per worker. The stages of the tool's run use them (the loader, the
// histogram, the Grubbs test's shared passes, the report's formatting, the
// map's compression); the toolkit's functions stay single-threaded.
#ifndef VEXARO_ENGINE_THREADS_HPP
#define VEXARO_ENGINE_THREADS_HPP

#include <cstddef>
#include <memory>
#include <type_traits>

// The number of threads the tool uses: the value of the environment variable
// VEXARO_THREADS when it is a whole positive number (at most 256), otherwise
// the number of CPUs this process may run on.
int tool_threads();

// The number of CPUs this process may run on (at most 256).
int process_cpus();

// While it lives, tool_threads() gives n on the calling thread and on the
// workers it starts, whatever VEXARO_THREADS says: one library call's own
// thread count (n at least 1, at most 256 taken), leaving other threads and
// calls alone.
class CallThreads {
 public:
  explicit CallThreads(int n);
  ~CallThreads();
  CallThreads(const CallThreads &) = delete;
  CallThreads &operator=(const CallThreads &) = delete;

 private:
  int saved_;
};

// The workers for items pieces of work of which each worker should take at
// least least: the tool's threads, fewer for little work, at least 1.
int workers_for(size_t items, size_t least);

// Runs task(context, w) for w = 0 .. workers - 1, each on a thread of its own
// (w = 0 on the calling thread), and returns when all have ended. A thread
// that cannot be started has its task run on the calling thread instead. A
// std::bad_alloc that leaves a task ends the program with the out-of-memory
// message ("vexaro: out of memory: ...", exit status 1) on the task's thread;
// where the calling thread unwinds instead (vx::out_of_memory_unwinds), so do
// its workers, and the first task's vx::OutOfMemoryUnwind is thrown again on
// the calling thread once all have ended.
void run_workers(int workers, void (*task)(void *context, int worker), void *context);

// run_workers for any callable: body(w) for w = 0 .. workers - 1, on the
// threads and with the failures of run_workers.
template <class Body> void parallel_for(int workers, Body &&body) {
  using B = std::remove_reference_t<Body>;
  run_workers(
      workers, [](void *context, int worker) { (*static_cast<B *>(context))(worker); },
      const_cast<void *>(static_cast<const void *>(std::addressof(body))));
}

#endif // VEXARO_ENGINE_THREADS_HPP
