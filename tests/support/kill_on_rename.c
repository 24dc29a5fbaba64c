/* A kill at the very moment a file takes its name, without timing: preloaded into a child
 * process, it ends the process with SIGKILL at the rename whose new name ends with
 * KILL_ON_RENAME_SUFFIX, before the rename when KILL_ON_RENAME_AT is "before", else once it is
 * done. Every other rename goes through untouched.
 * Only tests load it (LD_PRELOAD): the shipped program holds no such hook. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

static int ends_with(const char* text, const char* suffix) {
  size_t n = strlen(text), m = strlen(suffix);
  return m > 0 && n >= m && strcmp(text + n - m, suffix) == 0;
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (!real) {
    void* next = dlsym(RTLD_NEXT, "rename"); /* libc's, or a sanitizer's in front of it */
    memcpy(&real, &next, sizeof next);
  }
  const char* suffix = getenv("KILL_ON_RENAME_SUFFIX");
  const char* at = getenv("KILL_ON_RENAME_AT");
  const int hit = suffix && to && ends_with(to, suffix);
  const int before = at && strcmp(at, "before") == 0;
  if (hit && before) raise(SIGKILL);
  const int done = real(from, to);
  if (hit) raise(SIGKILL);
  return done;
}
