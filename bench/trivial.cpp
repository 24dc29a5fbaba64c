// The baseline of start-up figures: a C++ program that prints one line and ends.
#include <cstdio>

int main() {
  std::puts("trivial 1.0");
  return 0;
}
