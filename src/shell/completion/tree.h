// Readers of the live command tree for completion: which subcommands and option spellings
// fit a word, which option waits for its value, which positional argument the cursor is on,
// and the project's runtime names. They print nothing, write nothing and reach no network.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/param.h"

namespace shell::completion {

/// One thing Tab can offer: the text that replaces the word, and a one-line note beside it.
struct Candidate {
  std::string text;
  std::string meta;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

namespace detail {

/// A command's one-line summary for the menu; empty when it has none or it cannot be made.
std::string short_help(const cli::Command& cmd);

/// The visible subcommands of `group` whose names start with `word`, in name order.
std::vector<Candidate> subcommands(const cli::Command& group, std::string_view word);
/// Every dashed spelling of the visible options of `cmd` that starts with `word`, in
/// declaration order, each noted with its option's help.
std::vector<Candidate> option_names(const cli::Command& cmd, std::string_view word);
/// The primary then the secondary spellings that start with "-".
std::vector<std::string> spellings(const cli::Param& param);
bool is_hidden(const cli::Param& param);
/// Whether the word after the parameter is its value: false for flags, true for arguments.
bool takes_value(const cli::Param& param);
/// The option that `token` spells exactly (hidden ones too); null for "--dir=x" and the like.
const cli::Param* param_for_option(const cli::Command& cmd, std::string_view token);
/// The option whose value the next word is: the last finished token names a value-taking
/// option without "=".
const cli::Param* pending_option(const cli::Command& cmd, const std::vector<std::string>& tokens);
/// The visible positional argument the next word fills, counting the tokens after the first
/// `consumed` (options and their values fill nothing); a variadic last argument goes on.
const cli::Param* next_argument(const cli::Command& cmd, const std::vector<std::string>& tokens, size_t consumed);
/// The runtimes of the project's runtime.json (the working folder's without a project), the
/// active one noted "active" and the others with their label; the built-in runtimes when the
/// file is missing or unusable; nothing when one of its entries is not an object. Reads the
/// file without ever writing it.
std::vector<Candidate> runtime_names(const std::optional<std::filesystem::path>& project);

}  // namespace detail
}  // namespace shell::completion
