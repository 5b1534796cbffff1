// The tool's worker threads: how many it may use, and a way to run one task
// per worker. The field loader and the histogram of the tool's run use them;
// the toolkit's functions stay single-threaded.
#ifndef VEXARO_ENGINE_THREADS_HPP
#define VEXARO_ENGINE_THREADS_HPP

#include <cstddef>

// The number of threads the tool uses: the value of the environment variable
// VEXARO_THREADS when it is a whole positive number (at most 256), otherwise
// the number of CPUs this process may run on.
int tool_threads();

// The workers for items pieces of work of which each worker should take at
// least least: the tool's threads, fewer for little work, at least 1.
int workers_for(size_t items, size_t least);

// Runs task(context, w) for w = 0 .. workers - 1, each on a thread of its own
// (w = 0 on the calling thread), and returns when all have ended. A thread
// that cannot be started has its task run on the calling thread instead. A
// std::bad_alloc that leaves a task ends the program with the out-of-memory
// message ("vexaro: out of memory: ...", exit status 1) on the task's thread.
void run_workers(int workers, void (*task)(void *context, int worker), void *context);

#endif // VEXARO_ENGINE_THREADS_HPP
