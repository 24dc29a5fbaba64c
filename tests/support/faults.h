// Failures that bind root as well, so tests of what a failed write leaves behind run on every
// machine, CI's root included.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace testing_support {

/// While it lives, no file of this process may grow past `bytes`: a write beyond that fails
/// with EFBIG (SIGXFSZ is ignored meanwhile instead of ending the process).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_limit_ {};
  struct sigaction saved_action_ {};
};

/// Runs `body` on a thread that holds no capability, so file modes bind it as they bind an
/// ordinary user even when the tests run as root. What `body` throws is thrown here.
void without_privileges(const std::function<void()>& body);

/// The variables that make the folder `root` a disk of `bytes` bytes in a child process (the
/// library support/small_disk.c, preloaded): a write there that does not fit fails with `err`,
/// as on a full disk (a folder takes 4 KiB of it). For ProcessOptions::env.
std::map<std::string, std::optional<std::string>> small_disk(const std::filesystem::path& root, std::uint64_t bytes,
                                                             int err = ENOSPC);

/// When a killed-on-rename child dies (the library support/kill_on_rename.c, preloaded).
enum class KillAt { BeforeRename, AfterRename };

/// The variables that kill a child process outright (SIGKILL) at the rename that gives a file a
/// name ending with `suffix`, before or after it. For ProcessOptions::env.
std::map<std::string, std::optional<std::string>> kill_on_rename(const std::string& suffix, KillAt at);

/// The variables that make a child process find the file `from` at `name` just as it first
/// removes or renames an entry of that name (the library support/swap_on_name.c, preloaded),
/// added to `env`; with `inside`, at that name in the folder `name` instead.
std::map<std::string, std::optional<std::string>> swap_on_name(const std::string& name, const std::filesystem::path& from,
                                                               std::map<std::string, std::optional<std::string>> env,
                                                               const std::string& inside = {});

/// What a child process asked the file system: the calls that opened a file, and those that
/// looked one up or read what it is (the stat family).
struct FileCalls {
  std::uint64_t opens = 0;
  std::uint64_t looks = 0;
};

/// Counts the file system calls of a child process (the library support/count_calls.c,
/// preloaded) into a file of its own: env() for ProcessOptions::env, then read() once the child
/// has ended, however it ended.
class CountedCalls {
 public:
  explicit CountedCalls(const std::filesystem::path& file);
  std::map<std::string, std::optional<std::string>> env(std::map<std::string, std::optional<std::string>> env) const;
  FileCalls read() const;

 private:
  std::filesystem::path file_;
};

}  // namespace testing_support
