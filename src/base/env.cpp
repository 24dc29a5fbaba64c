#include "base/env.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/error.h"
#include "base/text.h"

extern char** environ;

namespace base::env {

namespace {

std::mutex& env_mutex() {
  static std::mutex m;
  return m;
}

std::optional<std::filesystem::path> passwd_home(const char* user) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  int rc = user ? getpwnam_r(user, &pw, buf.data(), buf.size(), &found)
                : getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found);
  if (rc != 0 || !found || !pw.pw_dir || !*pw.pw_dir) return std::nullopt;
  return std::filesystem::path(pw.pw_dir);
}

}  // namespace

std::optional<std::string> get(std::string_view name) {
  std::lock_guard lock(env_mutex());
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string get_or(std::string_view name, std::string_view fallback) {
  auto v = get(name);
  return v ? *v : std::string(fallback);
}

bool has(std::string_view name) { return get(name).has_value(); }

void set(std::string_view name, std::string_view value) {
  std::lock_guard lock(env_mutex());
  ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

void unset(std::string_view name) {
  std::lock_guard lock(env_mutex());
  ::unsetenv(std::string(name).c_str());
}

std::map<std::string, std::string> snapshot() {
  std::lock_guard lock(env_mutex());
  std::map<std::string, std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    out.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return out;
}

bool is_false_value(std::string_view value) {
  std::string v = text::lower_ascii(text::strip(value));
  return v.empty() || v == "off" || v == "no" || v == "0" || v == "false";
}

bool is_true(std::string_view name) {
  auto v = get(name);
  return v && !is_false_value(*v);
}

std::filesystem::path home() {
  auto h = get("HOME");
  if (h && !h->empty()) return std::filesystem::path(*h);
  if (auto p = passwd_home(nullptr)) return *p;
  throw OsError("Could not determine the home directory", ENOENT);
}

std::filesystem::path home_of(const std::string& user) {
  if (auto p = passwd_home(user.c_str())) return *p;
  throw OsError("Unknown user: " + user, ENOENT);
}

std::filesystem::path expand_user(const std::string& text) {
  if (text.empty() || text[0] != '~') return std::filesystem::path(text);
  auto slash = text.find('/');
  std::string user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::optional<std::filesystem::path> found = user.empty() ? home() : passwd_home(user.c_str());
  // As Python's expanduser: "~name" of no such user is a name like any other ("~draft.ipynb").
  if (!found) return std::filesystem::path(text);
  const std::filesystem::path& base = *found;
  if (slash == std::string::npos) return base;
  std::string rest = text.substr(slash + 1);
  // "~/" keeps Python's joining: the home folder itself, without a trailing separator.
  return rest.empty() ? base : base / rest;
}

}  // namespace base::env
