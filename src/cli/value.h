// Parsed parameter values and where each one came from.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace cli {

/// One parameter's value: absent, a flag or on/off state, an integer, a real number, a text
/// (text, choice and path parameters) or the list of a repeatable option.
using Value = std::variant<std::monostate, bool, long long, double, std::string, std::vector<std::string>>;

/// Where a value came from.
enum class Source {
  CommandLine,  ///< typed on the line
  DefaultMap,   ///< the per-command defaults supplied by the caller (the shell's project)
  Default,      ///< the declared default, or absent when there is none
};

/// "COMMANDLINE", "DEFAULT_MAP" or "DEFAULT".
std::string_view source_name(Source source);

/// The values a command receives, by parameter name, with the source of each.
class Args {
 public:
  struct Entry {
    Value value;
    Source source = Source::Default;
  };

  /// Records (or replaces) a value.
  void set(std::string name, Value value, Source source);
  /// True when a parameter of that name was declared and exposed.
  bool has(std::string_view name) const;
  /// The raw value; throws std::logic_error for an undeclared name.
  const Value& value(std::string_view name) const;
  /// Where the value came from; throws std::logic_error for an undeclared name.
  Source source(std::string_view name) const;
  /// True when the value did not come from the declared default (typed, or supplied by the caller).
  bool given(std::string_view name) const { return source(name) != Source::Default; }

  /// The value as a C++ type. Supported: bool, std::optional<bool> (on/off pairs), long long,
  /// int, std::optional<long long>, double, std::optional<double>, std::string,
  /// std::optional<std::string>, std::vector<std::string>. A value of another kind (a
  /// declaration and an adapter that disagree) throws std::logic_error.
  template <typename T>
  T get(std::string_view name) const;

  /// Every recorded entry, by name.
  const std::map<std::string, Entry, std::less<>>& entries() const { return entries_; }

 private:
  const Entry& entry(std::string_view name) const;
  std::map<std::string, Entry, std::less<>> entries_;
};

/// Throws std::logic_error: the value of `name` is not of the kind an adapter asked for.
[[noreturn]] void throw_kind_mismatch(std::string_view name);

template <typename T>
T Args::get(std::string_view name) const {
  const Value& v = value(name);
  auto as = [&](auto* tag) {
    using U = std::remove_pointer_t<decltype(tag)>;
    if (const U* p = std::get_if<U>(&v)) return *p;
    throw_kind_mismatch(name);
  };
  if constexpr (std::is_same_v<T, bool>) {
    return as(static_cast<bool*>(nullptr));
  } else if constexpr (std::is_same_v<T, long long>) {
    return as(static_cast<long long*>(nullptr));
  } else if constexpr (std::is_same_v<T, int>) {
    return static_cast<int>(as(static_cast<long long*>(nullptr)));
  } else if constexpr (std::is_same_v<T, double>) {
    return as(static_cast<double*>(nullptr));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return as(static_cast<std::string*>(nullptr));
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return as(static_cast<std::vector<std::string>*>(nullptr));
  } else {
    // std::optional<X>: absent maps to nullopt.
    using X = typename T::value_type;
    if (std::holds_alternative<std::monostate>(v)) return T{};
    return T{get<X>(name)};
  }
}

}  // namespace cli
