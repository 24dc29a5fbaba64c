/*
 * Stores parsed values by parameter name, each with its source. Reads of a value or source both go
 * through entry(), so an unknown name throws instead of passing for an absent value.
 */
#include "cli/value.h"

#include <stdexcept>

namespace cli {

std::string_view source_name(Source source) {
  switch (source) {
    case Source::CommandLine:
      return "COMMANDLINE";
    case Source::DefaultMap:
      return "DEFAULT_MAP";
    case Source::Default:
      // Leaves the switch for the final return, which also covers a value outside the enum.
      break;
  }
  return "DEFAULT";
}

void Args::set(std::string name, Value value, Source source) {
  // A second set() for a name replaces value and source together, so the two cannot disagree.
  entries_[std::move(name)] = Entry{std::move(value), source};
}

bool Args::has(std::string_view name) const { return entries_.find(name) != entries_.end(); }

const Args::Entry& Args::entry(std::string_view name) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) {
    throw std::logic_error("no parameter named '" + std::string(name) + "' was declared");
  }
  return it->second;
}

const Value& Args::value(std::string_view name) const { return entry(name).value; }

Source Args::source(std::string_view name) const { return entry(name).source; }

void throw_kind_mismatch(std::string_view name) {
  throw std::logic_error("parameter '" + std::string(name) + "' holds another kind of value");
}

}  // namespace cli
