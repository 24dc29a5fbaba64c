// `ui`: open the live dashboard on a project folder.
#pragma once

#include <filesystem>
#include <string>

#include "cli/command.h"
#include "commands/declare.h"
#include "commands/front_ends.h"

namespace commands::ui_cmd {

struct Options {
  std::string folder = ".";
  long long interval = 15;  ///< at least 1

  bool operator==(const Options&) const = default;
};

/// `folder` with a leading "~" expanded, made absolute with links resolved; a folder that does
/// not exist is no error here.
std::filesystem::path project_path(const std::string& folder);
/// Hands the dashboard the project and interval and returns its status. In JSON mode: a refusal
/// and 2, with nothing started. Without a dashboard in this build: the not-built line, 1.
int run(const Options& opts, const cli::Command& root, const FrontEnds& front_ends);
/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {.name = "ui", .summary = "Open the live dashboard."};
cli::Command declare(FrontEnds front_ends);

}  // namespace commands::ui_cmd
