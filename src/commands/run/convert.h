// `convert`: turn a plain .py script into a .ipynb notebook.
#pragma once

#include <optional>
#include <string>

#include "commands/declare.h"

namespace commands::convert {

struct Options {
  std::string script;              ///< an existing path, as typed
  std::optional<std::string> out;  ///< absent or empty: beside the script with ".ipynb"

  bool operator==(const Options&) const = default;
};

/// Writes the notebook beside the script (or at --out); never over the script itself, nor over
/// an existing notebook --out does not name.
int run(const Options& opts);
/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {
    .name = "convert",
    .summary = "Convert a plain .py script to a .ipynb notebook.",
};
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::convert
