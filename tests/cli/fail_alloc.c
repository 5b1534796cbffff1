/* A preloaded library for the memory-failure tests: it counts the calls of
 * the heap's allocating functions (malloc, calloc, realloc, reallocarray,
 * posix_memalign, aligned_alloc, memalign, valloc, pvalloc) and makes chosen
 * ones fail as a heap that has nothing left does (NULL, or ENOMEM from
 * posix_memalign, errno ENOMEM). The blocks come from glibc's own allocator,
 * so free() stays glibc's.
 *
 *   VEXARO_FAIL_ALLOC=k        the k-th call fails (k from 1)
 *   VEXARO_FAIL_ALLOC_ON=1     and every call after it
 *   VEXARO_FAIL_ALLOC_WORKERS=1  k counts only the calls made on threads
 *                              other than the program's initial thread, and
 *                              only those fail
 *   VEXARO_ALLOC_COUNT=path    the number of calls, and of those made on the
 *                              other threads, are written to path at exit
 *
 * realloc(p, 0) releases p and is no allocation: it is neither counted nor
 * failed. The process does not allocate anonymous mappings of its own
 * (large blocks are glibc's mmap behind malloc), so mmap is left alone. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void *__libc_malloc(size_t n);
extern void *__libc_calloc(size_t count, size_t n);
extern void *__libc_realloc(void *p, size_t n);
extern void *__libc_memalign(size_t align, size_t n);

static uint64_t calls;        /* allocating calls so far */
static uint64_t worker_calls; /* those made on threads other than the initial one */
static uint64_t fail_at;      /* the call that fails first; 0: none */
static int fail_on;           /* the calls after it fail too */
static int workers_only;      /* k counts and fails worker calls only */
static int configured;
static __thread int thread_kind; /* 0 unknown, 1 the initial thread, 2 another */

static uint64_t read_count(const char *s) {
  uint64_t k = 0;
  if (!s) return 0;
  for (; *s >= '0' && *s <= '9'; s++) k = k * 10 + (uint64_t)(*s - '0');
  return k;
}

/* getenv allocates nothing, so the first allocation may read the settings. */
static void configure(void) {
  fail_at = read_count(getenv("VEXARO_FAIL_ALLOC"));
  const char *on = getenv("VEXARO_FAIL_ALLOC_ON");
  fail_on = on && on[0] == '1';
  const char *workers = getenv("VEXARO_FAIL_ALLOC_WORKERS");
  workers_only = workers && workers[0] == '1';
  __atomic_store_n(&configured, 1, __ATOMIC_RELEASE);
}

/* Counts one allocating call; true when it is to fail. */
static int fails(void) {
  if (!__atomic_load_n(&configured, __ATOMIC_ACQUIRE)) configure();
  if (thread_kind == 0) thread_kind = gettid() == getpid() ? 1 : 2;
  uint64_t k = __atomic_add_fetch(&calls, 1, __ATOMIC_RELAXED);
  if (thread_kind == 2) {
    uint64_t w = __atomic_add_fetch(&worker_calls, 1, __ATOMIC_RELAXED);
    if (workers_only) k = w;
  } else if (workers_only) {
    return 0;
  }
  if (fail_at == 0 || k < fail_at) return 0;
  if (k == fail_at || fail_on) {
    errno = ENOMEM;
    return 1;
  }
  return 0;
}

void *malloc(size_t n) { return fails() ? NULL : __libc_malloc(n); }

void *calloc(size_t count, size_t n) { return fails() ? NULL : __libc_calloc(count, n); }

void *realloc(void *p, size_t n) {
  if (p && n == 0) return __libc_realloc(p, 0);
  return fails() ? NULL : __libc_realloc(p, n);
}

void *reallocarray(void *p, size_t count, size_t n) {
  if (n && count > SIZE_MAX / n) {
    errno = ENOMEM;
    return NULL;
  }
  return realloc(p, count * n);
}

void *memalign(size_t align, size_t n) { return fails() ? NULL : __libc_memalign(align, n); }

void *aligned_alloc(size_t align, size_t n) { return memalign(align, n); }

int posix_memalign(void **out, size_t align, size_t n) {
  if (align < sizeof(void *) || (align & (align - 1)) != 0) return EINVAL;
  if (fails()) return ENOMEM;
  void *p = __libc_memalign(align, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

void *valloc(size_t n) { return memalign((size_t)sysconf(_SC_PAGESIZE), n); }

void *pvalloc(size_t n) {
  size_t page = (size_t)sysconf(_SC_PAGESIZE);
  return memalign(page, (n + page - 1) & ~(page - 1));
}

/* The count reaches the test through a file: standard output and error are
 * the tool's. */
__attribute__((destructor)) static void write_count(void) {
  const char *path = getenv("VEXARO_ALLOC_COUNT");
  if (!path) return;
  char text[48];
  int len = snprintf(text, sizeof text, "%llu %llu\n", (unsigned long long)__atomic_load_n(&calls, __ATOMIC_RELAXED),
                     (unsigned long long)__atomic_load_n(&worker_calls, __ATOMIC_RELAXED));
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  if (write(fd, text, (size_t)len) != len) {
    /* the test finds the file short and says so */
  }
  close(fd);
}
