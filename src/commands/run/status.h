// `status`: the current run state of a kernel.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "commands/declare.h"
#include "commands/run/status_detail.h"
#include "service/run_state.h"

namespace commands::status {

struct Options {
  std::optional<std::string> kernel_ref;  ///< absent: the "id" of the folder's kernel-metadata.json
  std::string folder = ".";
  bool detail = false;

  bool operator==(const Options&) const = default;
};

/// What `status` reports: the kernel, its run state and, asked for, the details.
struct Report {
  std::string ref;
  service::StatusRecord record;
  std::optional<detail::StatusDetail> detail;
};

/// {"ref", then the record's keys, then the details' keys}.
base::Json to_json(const Report& report);

/// Prints the run's state (and with `detail` the machine, timing and GPU quota); status 0
/// whatever the state.
int run(const Options& opts);
/// What listings show before the command is declared.
inline constexpr cli::Head HEAD = {.name = "status", .summary = "Show the current run status of a kernel."};
cli::Command declare(Runner<Options> runner = run);

}  // namespace commands::status
