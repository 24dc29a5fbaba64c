// `init`: scaffold a local notebook or script and its kernel-metadata.json.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "cli/context.h"
#include "commands/declare.h"

namespace commands::init {

struct Options {
  std::string notebook = "notebook.ipynb";
  std::optional<bool> gpu;        ///< --gpu / --no-gpu, absent when neither
  std::optional<bool> internet;   ///< --internet / --no-internet, absent when neither
  std::optional<std::string> folder;
  bool force = false;
  /// Names of the parameters whose value did not come from the declared default (typed, or
  /// supplied by the shell).
  std::set<std::string> given;
  /// The shell's hand-back map: init stores the folder it created under "project". Null in
  /// a one-shot command.
  cli::Handback* handback = nullptr;

  bool operator==(const Options&) const = default;
};

/// Creates the project (folder, code file, kernel-metadata.json) or merges the given settings
/// into an existing one.
int run(const Options& opts);
/// The bound options, with which of them were given and the shell's hand-back map.
Options read(const cli::Context& ctx);
/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {
    .name = "init",
    .summary = "Scaffold a local notebook + kernel-metadata.json for Kaggle.",
};
/// The `init` command; `runner` stands in for run() in tests.
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::init
