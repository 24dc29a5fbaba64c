#include "commands/run/status.h"

#include <variant>

#include "base/json.h"
#include "base/python_text.h"
#include "commands/run/kernel_ref.h"
#include "commands/run/status_detail.h"
#include "service/run_state.h"
#include "ui/badges.h"
#include "ui/json.h"
#include "ui/messages.h"
#include "ui/spinner.h"

namespace commands::status {

int run(const Options& opts) {
  const std::string ref = require_kernel_ref(opts.kernel_ref, opts.folder);
  service::StatusRecord s;
  {
    ui::Spinner spinner("Checking " + ref + "…");
    s = service::kernel_status(ref);
  }
  base::Json payload = {{"ref", ref}};
  payload.update(s.to_json());
  base::Json extras = opts.detail ? detail::status_detail(ref, s) : base::Json::object();
  payload.update(extras);

  ui::data(payload, {.command = "status"});
  ui::status_line(s.status.word());
  if (s.run_time && std::visit([](auto seconds) { return seconds != 0; }, *s.run_time)) {
    ui::info("  Elapsed:  " + service::seconds_text(*s.run_time) + "s");
  }
  if (!s.failure.empty()) ui::error("  Failure:  " + s.failure);
  if (opts.detail) detail::print_status_detail(extras);
  return 0;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command(HEAD)
      .param(argument("KERNEL_REF", "kernel_ref").optional().to(&Options::kernel_ref))
      .param(dir_option().to(&Options::folder))
      .param(flag({"--detail"}, "detail")
                 .describe("Also show hardware, timing and GPU quota (up to three extra API calls)")
                 .to(&Options::detail))
      .run(bind(std::move(runner)));
}

}  // namespace commands::status
