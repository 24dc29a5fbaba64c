#include "commands/dataset/status.h"

#include <optional>
#include <string>

#include "base/error.h"
#include "base/exit.h"
#include "base/text.h"
#include "commands/dataset/asked.h"
#include "commands/dataset/shared.h"
#include "service/datasets/refs.h"
#include "service/kaggle_text.h"
#include "ui/json.h"
#include "ui/messages.h"
#include "ui/questions.h"
#include "ui/spinner.h"

namespace commands::dataset::status {

int run(const Options& opts) {
  using service::datasets::DatasetState;
  const std::string ref = base::text::strip(opts.ref);
  ui::header("Dataset Status  ←  " + ref);
  // A text that is no reference is refused, as every dataset command refuses it.
  require_ref(opts.ref);
  std::optional<std::string> word;
  {
    ui::Spinner spinner("Asking Kaggle…");
    // A question Kaggle did not answer ends with the failure document, as any failure does.
    const auto unanswered = [](const std::exception& e) { unanswered_document(e, "dataset status"); };
    word = asked_of_kaggle(
        ref, ".", {}, [&] { return service::datasets::dataset_processing_status(ref); }, unanswered);
  }
  const DatasetState state = service::datasets::classify_dataset_state(word);
  const std::string shown = word.value_or("missing");
  // The document says whether the command succeeded, as its status does.
  const bool ok = state == DatasetState::Ready || state == DatasetState::Processing;
  ui::data({{"ref", ref}, {"status", service::masked_text(shown)}}, {.command = "dataset status", .ok = ok});
  switch (state) {
    case DatasetState::Missing: ui::error(ref + " is not visible to this account."); return base::EXIT_FAILED;
    case DatasetState::Ready: ui::ok(ref + " is ready."); return base::EXIT_OK;
    case DatasetState::Failed: ui::error(given_up(ref, shown)); return base::EXIT_FAILED;
    case DatasetState::Unknown:
      // Neither ready nor a step towards it: what it means is Kaggle's to say, not ours.
      ui::error(ref + ":  " + service::shown_text(shown) +
                " — not a state tovrin knows, so whether it will be ready is not said.");
      return base::EXIT_FAILED;
    case DatasetState::Processing: break;
  }
  ui::info(ref + ":  " + service::shown_text(shown));  // Kaggle's word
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
                         "  failed      Kaggle gave up on it, or it was deleted: waiting will not help",
                         "  (Kaggle's other steps are it still working; check again in a minute)",
                     }),
                 })
      .param(argument("REF", "ref").to(&Options::ref))
      .run(bind(std::move(runner)));
}

}  // namespace commands::dataset::status
