// `pull`: download the output files of a kernel run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/declare.h"

namespace commands::pull {

struct Options {
  std::optional<std::string> kernel_ref;
  std::string folder = ".";
  std::optional<std::string> output_dir;
  bool pull_nb = false;
  bool pull_nb_legacy = false;  ///< the retired --notebook; either flag asks for the source
  std::vector<std::string> only;
  std::vector<std::string> exclude;

  bool operator==(const Options&) const = default;
};

/// Downloads the outputs of the kernel's latest run; 0 unless a failure ends it.
int run(const Options& opts);
/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {.name = "pull", .summary = "Download output files from a kernel run."};
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::pull
