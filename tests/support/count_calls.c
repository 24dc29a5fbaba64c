/* What a process asks the file system, counted without timing: preloaded into a child process,
 * it counts the calls that open a file or look one up (open, openat and their kin; stat, lstat,
 * fstat, fstatat, statx and their kin) into the file COUNT_CALLS_FILE, two 64-bit counters the
 * test made and reads once the child is gone, whichever way it ended (_exit and a kill
 * included: the counters live in the file's mapped pages). Every call goes through untouched.
 * Only tests load it (LD_PRELOAD): the shipped program holds no such hook. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum { OPENS, LOOKS, COUNTERS };

static uint64_t unused[COUNTERS];
static uint64_t* counters = unused;
static pthread_once_t once = PTHREAD_ONCE_INIT;

static void map_counters(void) {
  const char* path = getenv("COUNT_CALLS_FILE");
  if (!path) return;
  /* Straight to the kernel: the wrapped functions are not ready yet. */
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  void* mapped = mmap(NULL, sizeof(uint64_t) * COUNTERS, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  syscall(SYS_close, fd);
  if (mapped != MAP_FAILED) counters = mapped;
}

static void count(int which) {
  pthread_once(&once, map_counters);
  __atomic_fetch_add(&counters[which], 1, __ATOMIC_RELAXED);
}

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

#define FORWARD(type, name, params, args, which)      \
  type name params {                                  \
    static type(*real) params;                        \
    if (!real) {                                      \
      void* found = next(#name);                      \
      memcpy(&real, &found, sizeof found);            \
    }                                                 \
    count(which);                                     \
    return real args;                                 \
  }

/* The open calls carry a mode only with O_CREAT or O_TMPFILE; it is passed on either way. */
#define FORWARD_OPEN(name, params, pointer, args)                 \
  int name params {                                               \
    static pointer real;                                          \
    if (!real) {                                                  \
      void* found = next(#name);                                  \
      memcpy(&real, &found, sizeof found);                        \
    }                                                             \
    va_list list;                                                 \
    va_start(list, flags);                                        \
    const mode_t mode = (mode_t)va_arg(list, int);                \
    va_end(list);                                                 \
    count(OPENS);                                                 \
    return real args;                                             \
  }

typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);

FORWARD_OPEN(open, (const char* path, int flags, ...), open_fn, (path, flags, mode))
FORWARD_OPEN(open64, (const char* path, int flags, ...), open_fn, (path, flags, mode))
FORWARD_OPEN(openat, (int dir, const char* path, int flags, ...), openat_fn, (dir, path, flags, mode))
FORWARD_OPEN(openat64, (int dir, const char* path, int flags, ...), openat_fn, (dir, path, flags, mode))
FORWARD(int, __open_2, (const char* path, int flags), (path, flags), OPENS)
FORWARD(int, __open64_2, (const char* path, int flags), (path, flags), OPENS)
FORWARD(int, __openat_2, (int dir, const char* path, int flags), (dir, path, flags), OPENS)
FORWARD(int, __openat64_2, (int dir, const char* path, int flags), (dir, path, flags), OPENS)

FORWARD(int, stat, (const char* path, struct stat* st), (path, st), LOOKS)
FORWARD(int, stat64, (const char* path, struct stat64* st), (path, st), LOOKS)
FORWARD(int, lstat, (const char* path, struct stat* st), (path, st), LOOKS)
FORWARD(int, lstat64, (const char* path, struct stat64* st), (path, st), LOOKS)
FORWARD(int, fstat, (int fd, struct stat* st), (fd, st), LOOKS)
FORWARD(int, fstat64, (int fd, struct stat64* st), (fd, st), LOOKS)
FORWARD(int, fstatat, (int dir, const char* path, struct stat* st, int flags), (dir, path, st, flags), LOOKS)
FORWARD(int, fstatat64, (int dir, const char* path, struct stat64* st, int flags), (dir, path, st, flags), LOOKS)
FORWARD(int, statx, (int dir, const char* path, int flags, unsigned mask, struct statx* st),
        (dir, path, flags, mask, st), LOOKS)
