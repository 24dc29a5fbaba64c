// The one accessor of the process environment. Every read happens at the time of use,
// under one lock, so an override set after start-up applies at the next call.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace base::env {

/// The variable's value, or nothing when it is unset.
std::optional<std::string> get(std::string_view name);
/// The value, or `fallback` when unset.
std::string get_or(std::string_view name, std::string_view fallback);
/// True when the variable is set (even to "").
bool has(std::string_view name);
void set(std::string_view name, std::string_view value);
void unset(std::string_view name);
/// A copy of the whole environment, for starting child processes.
std::map<std::string, std::string> snapshot();

/// "", "off", "no", "0" and "false" (blanks trimmed, any case) are false values.
bool is_false_value(std::string_view value);
/// True when the variable is set to anything but a false value.
bool is_true(std::string_view name);

/// The current user's home folder: $HOME when not empty, else the password database.
/// Throws base::OsError when neither gives one.
std::filesystem::path home();
/// The home folder of the named user; throws base::OsError for an unknown user.
std::filesystem::path home_of(const std::string& user);

/// Expands a leading "~" or "~user" path component; other text, and "~user" of a user the
/// system does not know, is returned as is. Throws as home() does for "~" alone.
std::filesystem::path expand_user(const std::string& text);

}  // namespace base::env
