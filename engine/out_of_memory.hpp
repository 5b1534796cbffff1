// The tool's way out when the heap has nothing left: the toolkit's
// out-of-memory stop (toolkit/core.hpp), for the tool's own blocks and for the
// standard containers, whose std::bad_alloc must leave neither a function the
// tool offers to C-style callers nor the body of a worker thread (there it
// would end the program through std::terminate).
#ifndef VEXARO_ENGINE_OUT_OF_MEMORY_HPP
#define VEXARO_ENGINE_OUT_OF_MEMORY_HPP

#include <cstddef>
#include <new>

#include "toolkit/core.hpp"

// Ends the program with "vexaro: out of memory: cannot allocate N bytes".
[[noreturn]] inline void out_of_memory_bytes(size_t bytes) {
  vx::out_of_memory(": cannot allocate %zu bytes\n", bytes);
}

// f's result; a std::bad_alloc from f ends the program with
// "vexaro: out of memory: cannot allocate WHAT" instead of reaching the caller.
template <class F> decltype(auto) or_out_of_memory(const char *what, F &&f) {
  try {
    return f();
  } catch (const std::bad_alloc &) {
    vx::out_of_memory(": cannot allocate %s\n", what);
  }
}

#endif // VEXARO_ENGINE_OUT_OF_MEMORY_HPP
