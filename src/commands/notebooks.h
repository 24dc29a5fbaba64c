// `notebooks` (once `list`): the user's Kaggle notebooks.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "commands/declare.h"
#include "service/kernels/list.h"

namespace commands::notebooks {

struct Options {
  std::string search;  ///< "" for no filter
  bool show_all = false;
  long long limit = 20;
  bool with_status = false;

  bool operator==(const Options&) const = default;
};

/// One notebook as the listing shows it.
struct NotebookRow {
  service::kernels::KernelRow kernel;
  bool with_status = false;           ///< its run state was asked for
  std::optional<std::string> status;  ///< the run state's word; nothing when it could not be read

  bool operator==(const NotebookRow&) const = default;
};

/// {"ref", "title", "language", "type" (each "" for nothing), "last_run" (null for nothing),
/// and with the run state "status" (null for nothing)}, in this order.
base::Json to_json(const NotebookRow& row);

/// Lists the notebooks, with their run states on request.
int run(const Options& opts);
/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {.name = "notebooks", .summary = "List your Kaggle notebooks."};
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::notebooks
