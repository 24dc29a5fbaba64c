// A command's parameters as data: options and positional arguments, with their types,
// defaults, help, marks and the member of the command's options struct each one fills. The
// builders below keep declarations short and readable:
//   cli::option({"--interval"}, "interval").integer().default_to(15).shows_default().to(&Options::interval)
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "cli/value.h"

namespace cli {

class Context;

enum class ParamKind { Option, Argument };

/// How a typed value is read. Flags (and on/off pairs) take no value.
enum class Type { Text, Integer, Float, Choice, Path, Flag };

/// Checks a path value must pass; the value itself is passed on as typed.
struct PathCheck {
  bool exists = false;     ///< must exist
  bool file_okay = true;   ///< an existing file is accepted
  bool dir_okay = true;    ///< an existing folder is accepted
  bool writable = false;   ///< an existing path must be writable
  bool readable = true;    ///< an existing path must be readable
};

/// Called while the line is parsed (eager options such as --json), with the parsed value.
using OnParse = std::function<void(Context&, const Value&)>;

/// Where a parsed value lands: a member of the command's options struct (`owner`), filled by
/// `store` from the parsed values. Set by Param::to(), used by bound_options().
struct Binding {
  std::type_index owner = typeid(void);
  std::function<void(const Args&, void* options)> store;
};

struct Param {
  ParamKind kind = ParamKind::Option;
  std::string name;                         ///< the name the callback receives it under
  std::vector<std::string> opts;            ///< option spellings in declared order; an argument's display name
  std::vector<std::string> secondary_opts;  ///< the "off" spelling of an on/off pair
  Type type = Type::Text;
  bool multiple = false;                    ///< repeatable option: every value, in typed order
  int nargs = 1;                            ///< arguments: 1, or -1 for every remaining word
  bool required = false;
  Value default_value;                      ///< absent unless declared (flags: off; repeatable: [])
  bool show_default = false;
  std::string help;
  std::string metavar;                      ///< the placeholder help shows for the value
  std::vector<std::string> choices;         ///< Type::Choice, compared case-sensitively
  PathCheck path;                           ///< Type::Path
  std::optional<long long> min;             ///< Type::Integer bounds, inclusive
  std::optional<long long> max;
  std::optional<std::string> deprecated;    ///< the note ("" for a plain mark)
  bool hidden = false;
  bool eager = false;                       ///< processed before the other parameters
  bool expose = true;                       ///< passed to the callback
  OnParse on_parse;
  std::optional<std::string> confirm;       ///< the question of a confirmation flag
  Binding binding;                          ///< the options member it fills, if any

  // Builders, for declarations written as one expression.
  Param&& integer() &&;
  Param&& real() &&;
  Param&& choice(std::vector<std::string> words) &&;
  Param&& path_check(PathCheck check) &&;
  Param&& repeatable() &&;
  Param&& variadic() &&;
  Param&& optional() &&;
  Param&& shows_default() &&;
  Param&& describe(std::string text) &&;
  Param&& meta(std::string placeholder) &&;
  Param&& at_least(long long bound) &&;
  Param&& at_most(long long bound) &&;
  Param&& mark_deprecated(std::string note = {}) &&;
  Param&& mark_hidden() &&;
  Param&& eager_with(OnParse hook) &&;
  Param&& not_passed() &&;
  template <typename T>
  Param&& default_to(T value) &&;
  /// Fills `member` of the command's options struct with the parsed value, read as the
  /// member's type (see Args::get).
  template <typename Options, typename T>
  Param&& to(T Options::*member) &&;

  bool is_option() const { return kind == ParamKind::Option; }
  bool is_argument() const { return kind == ParamKind::Argument; }
  bool is_flag() const { return type == Type::Flag; }
  bool is_pair() const { return type == Type::Flag && !secondary_opts.empty(); }
  /// True for options that read a value from the line.
  bool takes_value() const { return is_option() && !is_flag(); }
  /// Every spelling: primary then secondary.
  std::vector<std::string> all_opts() const;
  /// How a usage error names the parameter: "'--interval'", "'--follow' / '-f'", "'PATH'".
  std::string error_hint() const;
  /// The value placeholder in help: the metavar, else TEXT, INTEGER, FLOAT, [a|b], PATH, FILE
  /// or DIRECTORY.
  std::string value_metavar() const;
  /// The integer bounds as help and errors show them: "x>=1", "x<=5", "1<=x<=5", or "".
  std::string range_text() const;
};

/// An option that takes a text value (other types through the builders). Absent by default.
Param option(std::vector<std::string> opts, std::string name);
/// A flag: off by default, on when given.
Param flag(std::vector<std::string> opts, std::string name);
/// An on/off pair: absent by default; the last spelling on the line wins.
Param on_off(std::string on, std::string off, std::string name);
/// A required positional argument shown as `display` (".optional()" relaxes it).
Param argument(std::string display, std::string name);
/// The standard confirmation flag `--yes`: asks `question` (default no) unless given.
Param confirmation(std::string question);
/// The eager version flag: prints "<program>, version <version>" on standard output, status 0.
Param version_option(std::string version, std::vector<std::string> opts = {"-V", "--version"});

template <typename T>
Param&& Param::default_to(T value) && {
  if constexpr (std::is_same_v<T, bool>) {
    default_value = value;
  } else if constexpr (std::is_integral_v<T>) {
    default_value = static_cast<long long>(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    default_value = static_cast<double>(value);
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    default_value = std::move(value);
  } else {
    default_value = std::string(value);
  }
  return std::move(*this);
}

template <typename Options, typename T>
Param&& Param::to(T Options::*member) && {
  binding.owner = typeid(Options);
  binding.store = [key = name, member](const Args& args, void* options) {
    static_cast<Options*>(options)->*member = args.get<T>(key);
  };
  return std::move(*this);
}

}  // namespace cli

namespace cli {
/// The help option every command answers to (not a declared parameter): prints the help
/// page of the command on standard output, status 0.
Param help_option(const std::vector<std::string>& names);
}  // namespace cli
