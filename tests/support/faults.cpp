#include "support/faults.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace testing_support {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &saved_action_);
  ::getrlimit(RLIMIT_FSIZE, &saved_limit_);
  struct rlimit lower = saved_limit_;
  lower.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_FSIZE, &lower) != 0) throw std::runtime_error("setrlimit: " + std::string(std::strerror(errno)));
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
  ::sigaction(SIGXFSZ, &saved_action_, nullptr);
}

void without_privileges(const std::function<void()>& body) {
  std::exception_ptr failure;
  // Capabilities belong to a thread, so dropping them on a thread of its own leaves the
  // rest of the test program as it was.
  std::thread worker([&] {
    try {
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
      if (::syscall(SYS_capset, &header, none) != 0) {
        throw std::runtime_error("capset: " + std::string(std::strerror(errno)));
      }
      body();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

namespace {

// `env` with `library` preloaded.
std::map<std::string, std::optional<std::string>> preloading(const char* library,
                                                             std::map<std::string, std::optional<std::string>> env) {
  env["LD_PRELOAD"] = library;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's runtime wants to be the first library loaded; the preloaded one comes first
  // here and only passes its calls on.
  const char* options = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(options ? options : "") + ":verify_asan_link_order=0";
#endif
  return env;
}

}  // namespace

std::map<std::string, std::optional<std::string>> small_disk(const std::filesystem::path& root, std::uint64_t bytes,
                                                             int err) {
  return preloading(TOVRIN_SMALL_DISK, {{"SMALL_DISK_ROOT", root.string()},
                                        {"SMALL_DISK_BYTES", std::to_string(bytes)},
                                        {"SMALL_DISK_ERRNO", std::to_string(err)}});
}

std::map<std::string, std::optional<std::string>> kill_on_rename(const std::string& suffix, KillAt at) {
  return preloading(TOVRIN_KILL_ON_RENAME,
                    {{"KILL_ON_RENAME_SUFFIX", suffix},
                     {"KILL_ON_RENAME_AT", at == KillAt::BeforeRename ? "before" : "after"}});
}

std::map<std::string, std::optional<std::string>> swap_on_name(const std::string& name, const std::filesystem::path& from,
                                                               std::map<std::string, std::optional<std::string>> env,
                                                               const std::string& inside) {
  env["SWAP_NAME"] = name;
  env["SWAP_FROM"] = from.string();
  if (!inside.empty()) env["SWAP_INSIDE"] = inside;
  return preloading(TOVRIN_SWAP_ON_NAME, std::move(env));
}

CountedCalls::CountedCalls(const std::filesystem::path& file) : file_(file) {
  std::ofstream(file_, std::ios::binary | std::ios::trunc) << std::string(2 * sizeof(std::uint64_t), '\0');
}

std::map<std::string, std::optional<std::string>> CountedCalls::env(
    std::map<std::string, std::optional<std::string>> env) const {
  env["COUNT_CALLS_FILE"] = file_.string();
  return preloading(TOVRIN_COUNT_CALLS, std::move(env));
}

FileCalls CountedCalls::read() const {
  std::uint64_t counts[2] = {};
  std::ifstream(file_, std::ios::binary).read(reinterpret_cast<char*>(counts), sizeof counts);
  return {counts[0], counts[1]};
}

}  // namespace testing_support
