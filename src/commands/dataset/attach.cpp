#include "commands/dataset/attach.h"

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/exit.h"
#include "base/text.h"
#include "commands/dataset/asked.h"
#include "commands/dataset/shared.h"
#include "commands/ending.h"
#include "commands/guards.h"
#include "project/dataset_sources.h"
#include "service/datasets/upload.h"
#include "state/identity.h"
#include "ui/messages.h"
#include "ui/spinner.h"

namespace commands::dataset::attach {

namespace {

std::string cli_command() { return std::string(state::identity::CLI_COMMAND); }

/// The way past the check: attaching without it.
Remedy attach_anyway(const std::string& ref) {
  return Remedy::muted("Attach it anyway:   " + cli_command() + " dataset attach " + ref + " --no-verify");
}

/// Whether the dataset `owner_slug` is the signed-in account's: Kaggle tells its owner alone
/// its state. Not knowing who is signed in, it is taken as someone else's.
bool own_dataset(const std::string& owner_slug) {
  try {
    const std::string owner = owner_slug.substr(0, owner_slug.find('/'));
    return base::text::lower_ascii(owner) == base::text::lower_ascii(service::datasets::signed_in_user());
  } catch (const base::ValueError&) {
    return false;
  }
}

/// The dataset as Kaggle spells it ("owner/slug"); ends the command when Kaggle does not show
/// it to this account, or does not say whether it does, and, as dataset status does, when Kaggle
/// gave up on one of the account's own.
std::string require_visible(const std::string& ref) {
  std::optional<std::string> found;
  std::optional<std::string> state;
  {
    ui::Spinner spinner("Verifying " + ref + " on Kaggle…");
    const auto ask = [&](auto question) { return asked_of_kaggle(ref, ": nothing was attached.", {attach_anyway(ref)}, question); };
    found = ask([&] { return service::datasets::visible_dataset_ref(ref); });
    if (found && own_dataset(*found)) state = ask([&] { return service::datasets::dataset_processing_status(ref); });
  }
  if (found && service::datasets::classify_dataset_state(state) == service::datasets::DatasetState::Failed) {
    throw Refusal(given_up(ref, *state));
  }
  if (found) return *found;
  throw Refusal("Dataset  " + ref + "  not found on Kaggle, or not visible to your account.",
                {{"Search for it:      " + cli_command() + " dataset search <query>"},
                 {"Upload it first:    " + cli_command() + " dataset upload <path>"},
                 attach_anyway(ref)});
}

/// Without a word from Kaggle, an entry already listed for the dataset keeps its spelling.
std::string listed_spelling(const std::filesystem::path& folder, const service::datasets::DatasetRef& ref) {
  for (const auto& entry : project::dataset_sources::list(folder)) {
    if (names_dataset(entry, ref)) return service::datasets::split_dataset_ref(entry)->owner_slug();
  }
  return ref.owner_slug();
}

}  // namespace

int run(const Options& opts) {
  const std::filesystem::path folder = project_folder(opts.folder);
  require_project(folder);
  const service::datasets::DatasetRef parsed = require_ref(opts.dataset_ref);
  // Blanks around a ref pass the check but would break every later push: the trimmed ref is
  // what is asked about.
  const std::string typed = base::text::strip(opts.dataset_ref);
  // Kaggle refuses a notebook's source pinned to a version, and the run then goes without the
  // data: only owner/slug is written, as Kaggle spells it, so that a ref typed in another case
  // is the same entry and names the folder the run sees.
  std::string ref = parsed.owner_slug();
  if (opts.no_verify) {
    ui::dim("Skipping the Kaggle existence check (--no-verify).");
    ref = listed_spelling(folder, parsed);
  } else {
    ref = require_visible(typed);
  }
  // The one entry takes the place of the dataset's, pinned ones an older release wrote among them.
  project::dataset_sources::add(folder, ref, [&](const std::string& entry) { return names_dataset(entry, parsed); });
  ui::ok("Attached  " + ref + "  to  " + folder.filename().string());
  if (parsed.version) {
    ui::warn("A notebook always gets the dataset's latest version: version " + *parsed.version + " is not pinned.");
  }
  ui::dim("Inside the kernel:  " + mount_text(ref));
  ui::info("All attached datasets: " + base::text::join(project::dataset_sources::list(folder), ", "));
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("attach",
                 {
                     para("Add a dataset to a kernel so it's available at /kaggle/input/datasets/<owner>/<slug>/ "
                          "(older sessions: /kaggle/input/<slug>/)."),
                     kept({
                         "DATASET_REF is  owner/slug, e.g.  kestrel/my-training-data",
                         "A version suffix is accepted, but a notebook always gets the latest version:",
                         "  kestrel/my-training-data/versions/3  attaches  kestrel/my-training-data",
                     }),
                     kept({
                         "The ref is checked twice before it is written into kernel-metadata.json —",
                         "once for syntax, then once against Kaggle — because a typo here does not",
                         "fail here.  It fails much later, as a push rejected for an unknown data",
                         "source, or as a notebook reading a directory that was never mounted.",
                     }),
                     kept({
                         "Examples:",
                         "  tovrin dataset attach kestrel/my-training-data",
                         "  tovrin dataset attach kestrel/my-training-data --dir ./my-project",
                         "  tovrin dataset attach kestrel/not-uploaded-yet --no-verify",
                     }),
                 })
      .param(argument("DATASET_REF", "dataset_ref").to(&Options::dataset_ref))
      .param(dir_option("Kernel project folder containing kernel-metadata.json").to(&Options::folder))
      .param(flag({"--no-verify"}, "no_verify")
                 .describe("Skip the Kaggle existence check (offline, or a dataset that is about to be uploaded)")
                 .to(&Options::no_verify))
      .run(bind(std::move(runner)));
}

}  // namespace commands::dataset::attach
