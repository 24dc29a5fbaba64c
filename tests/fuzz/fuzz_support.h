// What the fuzz targets share: a check that stops the run with a message (libFuzzer then keeps
// the input), a scratch folder where file writes are cheap, and small input helpers.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

namespace fs = std::filesystem;

/// Prints `what` with its place and aborts, so the input is saved as a crash.
[[noreturn]] void fail(const char* file, int line, const std::string& what);

/// Stops the run for a failure of `what` that no caller expects.
void unexpected(const std::exception& e, const std::string& what);

/// A folder private to this process, removed when it ends normally. On /dev/shm when that is
/// writable: state files are fsync'ed on every write, which costs nothing in memory.
const fs::path& scratch();

/// `scratch()/name`, emptied (or created) for this input.
fs::path fresh_dir(std::string_view name);

/// The input's bytes as text.
inline std::string_view as_text(const unsigned char* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// `text` cut at every `sep`: "a\0b" gives {"a", "b"}, "" gives {}.
std::vector<std::string> split(std::string_view text, char sep);

/// Creates or replaces `file` with `bytes`; a failure stops the run.
void put(const fs::path& file, std::string_view bytes);

/// The file's bytes, or "<missing>" when it cannot be read.
std::string slurp(const fs::path& file);

/// `text` with bytes outside printable ASCII as \xNN, for failure messages.
std::string printable(std::string_view text);

}  // namespace fuzz

#define FUZZ_CHECK(condition, what)                                   \
  do {                                                                \
    if (!(condition)) ::fuzz::fail(__FILE__, __LINE__, (what));       \
  } while (0)
