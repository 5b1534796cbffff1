// The tool's worker threads: how many it may use, and a way to run one task
// per worker. The stages of the tool's run use them (the loader, the
// histogram, the Grubbs test's shared passes, the report's formatting, the
// map's compression); the toolkit's functions stay single-threaded.
#ifndef VEXARO_ENGINE_THREADS_HPP
#define VEXARO_ENGINE_THREADS_HPP

#include <cstddef>
#include <memory>
#include <type_traits>

// The most threads the tool's stages use at once: tool_threads never gives
// more, whatever VEXARO_THREADS or the machine says. run_workers itself
// takes any number of workers.
constexpr int max_threads = 256;

// The number of threads the tool uses: the value of the environment variable
// VEXARO_THREADS when it is a whole number from 1 to max_threads, otherwise
// the number of CPUs this process may run on, at most max_threads.
int tool_threads();

// The number of CPUs this process may run on (at most max_threads).
int process_cpus();

// While it lives, tool_threads() gives n on the calling thread and on the
// workers it starts, whatever VEXARO_THREADS says: one library call's own
// thread count (n at least 1, at most max_threads taken), leaving other threads and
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
// (w = 0 on the calling thread), and returns when all have ended; every task
// runs, however many workers are asked for. A thread that cannot be started
// (nor the table of the threads made) has its task run on the calling thread
// instead. A std::bad_alloc that leaves a task ends the program with the
// out-of-memory message ("vexaro: out of memory: ...", exit status 1) on the
// task's thread; where the calling thread unwinds instead
// (vx::out_of_memory_unwinds), so do its workers, and the first task's
// vx::OutOfMemoryUnwind is thrown again on the calling thread once all have
// ended. The stages call it through parallel_for.
void run_workers(int workers, void (*task)(void *context, int worker), void *context);

// The stages' way to run work on the threads: body(w) for w = 0 .. workers -
// 1, on the threads and with the failures of run_workers. body is called
// from several threads at once, so what it shares it only reads, or writes
// in parts of its own per worker.
template <class Body> void parallel_for(int workers, Body &&body) {
  using B = std::remove_reference_t<Body>;
  run_workers(
      workers, [](void *context, int worker) { (*static_cast<B *>(context))(worker); },
      const_cast<void *>(static_cast<const void *>(std::addressof(body))));
}

#endif // VEXARO_ENGINE_THREADS_HPP
