// Starting programs from a benchmark: timed runs with their output thrown away or sent to a
// given descriptor, and runs whose output is kept.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

namespace bench {

struct Finished {
  double seconds = 0;  ///< wall time from start to exit
  double cpu_seconds = 0;  ///< user and system time the process took
  long peak_kib = 0;   ///< the process's peak resident size
  int status = -1;     ///< exit status; 128 + signal when killed
  bool ok() const { return status == 0; }
};

/// Runs `argv` (found on PATH) with standard input from /dev/null, standard output to `out`
/// (-1: /dev/null) and standard error to /dev/null, and waits for it.
Finished run(const std::vector<std::string>& argv, int out = -1);

/// Runs `argv` and returns what it wrote on standard output; empty when it failed.
std::string capture(const std::vector<std::string>& argv);

}  // namespace bench
