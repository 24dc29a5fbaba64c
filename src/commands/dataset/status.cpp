#include "commands/dataset/status.h"

#include <string>

#include "base/exit.h"
#include "base/text.h"
#include "commands/dataset/asked.h"
#include "commands/dataset/shared.h"
#include "service/datasets/refs.h"
#include "service/kaggle_text.h"
#include "ui/json.h"
#include "ui/messages.h"
#include "ui/spinner.h"

namespace commands::dataset::status {

int run(const Options& opts) {
  const std::string ref = base::text::strip(opts.ref);
  ui::header("Dataset Status  ←  " + ref);
  const bool well_formed = service::datasets::split_dataset_ref(ref).has_value();
  std::string state = "missing";  // a text that is no reference names nothing on Kaggle
  if (well_formed) {
    ui::Spinner spinner("Asking Kaggle…");
    state = asked_of_kaggle(ref, ".", {}, [&] { return service::datasets::dataset_processing_status(ref); });
  }
  // The document says whether the command succeeded, as its status does.
  ui::data({{"ref", ref}, {"status", service::masked_text(state)}},
           {.command = "dataset status", .ok = state != "missing"});
  if (!well_formed) require_ref(opts.ref);
  if (state == "missing") {
    ui::error(ref + " is not visible to this account.");
    return base::EXIT_FAILED;
  }
  if (state == "ready") {
    ui::ok(ref + " is ready.");
    return base::EXIT_OK;
  }
  ui::info(ref + ":  " + service::shown_text(state));  // Kaggle's word
  ui::dim("Kaggle is still processing it — attach will work once it is ready.");
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("status",
                 {
                     para("Ask Kaggle whether a dataset is ready to use."),
                     kept({
                         "An upload with subfolders arrives as archives, and Kaggle unpacks them on",
                         "its own schedule.  Attach before that finishes and the kernel mounts a",
                         "half-unpacked dataset.  This is the \"is it done yet?\" check:",
                         "  ready       safe to attach and run",
                         "  missing     not visible to this account (deleted, or someone else's)",
                         "  (anything else is Kaggle still working; check again in a minute)",
                     }),
                 })
      .param(argument("REF", "ref").to(&Options::ref))
      .run(bind(std::move(runner)));
}

}  // namespace commands::dataset::status
