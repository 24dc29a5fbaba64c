/* Another process's file put at a name at the very moment the program takes that name away,
 * without timing: preloaded into a child process, it renames the file SWAP_FROM to the name
 * SWAP_NAME in the folder the program is about to remove or rename it in, once, just before
 * the first unlinkat or renameat2 of that name, or at the name SWAP_INSIDE in the folder of
 * that name when it is set. Every other call goes through untouched.
 * Only tests load it (LD_PRELOAD): the shipped program holds no such hook. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int swapped;

static void swap_in(int dir, const char* name) {
  const char* wanted = getenv("SWAP_NAME");
  const char* from = getenv("SWAP_FROM");
  const char* inside = getenv("SWAP_INSIDE"); /* a name in the folder at SWAP_NAME, when set */
  if (swapped || !wanted || !from || !name || strcmp(name, wanted) != 0) return;
  swapped = 1;
  char at[4096];
  snprintf(at, sizeof at, "%s%s%s", name, inside ? "/" : "", inside ? inside : "");
  renameat(AT_FDCWD, from, dir, at);
}

static void* next_of(const char* symbol) { return dlsym(RTLD_NEXT, symbol); }

int unlinkat(int dir, const char* name, int flags) {
  static int (*real)(int, const char*, int);
  if (!real) {
    void* next = next_of("unlinkat");
    memcpy(&real, &next, sizeof next);
  }
  swap_in(dir, name);
  return real(dir, name, flags);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  static int (*real)(int, const char*, int, const char*, unsigned int);
  if (!real) {
    void* next = next_of("renameat2");
    memcpy(&real, &next, sizeof next);
  }
  swap_in(from_dir, from);
  return real(from_dir, from, to_dir, to, flags);
}
