#include "commands/dataset/upload.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/exit.h"
#include "base/python_text.h"
#include "base/text.h"
#include "commands/dataset/asked.h"
#include "commands/dataset/shared.h"
#include "commands/ending.h"
#include "commands/dataset/upload_projects.h"
#include "commands/guards.h"
#include "kaggle/errors.h"
#include "service/datasets/folder.h"
#include "service/datasets/refs.h"
#include "service/datasets/upload.h"
#include "state/identity.h"
#include "state/paths.h"
#include "ui/console.h"
#include "ui/messages.h"
#include "ui/questions.h"
#include "ui/spinner.h"

namespace commands::dataset::upload {

namespace {

namespace fs = std::filesystem;

std::string cli_command() { return std::string(state::identity::CLI_COMMAND); }

/// Where an upload goes: the dataset `owner`/`slug`, new or (with `update`) a new version.
struct Target {
  std::string owner;
  std::string slug;
  bool update = false;
  std::string user;  ///< signed in
  /// The folder's record this upload replaces once it went through: its dataset is gone, or
  /// Kaggle spells it otherwise.
  std::optional<std::string> replaces;

  std::string ref() const { return owner + "/" + slug; }
  /// Whether the dataset is another account's (Kaggle's user names are the same in any case).
  bool someone_elses() const { return base::text::lower_ascii(owner) != base::text::lower_ascii(user); }
};

/// The text of an option with the blanks around it gone; "" when it was not given.
std::string trimmed(const std::optional<std::string>& text) { return text ? base::text::strip(*text) : std::string(); }

/// One line naming a records file that held no index and where it was moved.
void tell_kept_aside(const fs::path& file, const fs::path& aside) {
  ui::warn("The upload records in  " + file.string() + "  could not be read: kept them aside as  " + aside.string());
}

/// One upload of the folder, as recorded.
struct Recorded {
  std::string key;  ///< the entry's key, as written
  service::datasets::DatasetRef ref;
};

/// The datasets the folder went to before, oldest first: the last is its latest upload. A line
/// names each entry passed over, and a damaged records file moved aside.
std::vector<Recorded> recorded_datasets(const fs::path& local_path) {
  const state::paths::FolderUploads found = state::paths::uploads_of_folder(local_path.string());
  if (found.kept_aside) tell_kept_aside(found.file, *found.kept_aside);
  std::vector<std::string> damaged = found.damaged;
  std::vector<Recorded> out;
  for (const auto& record : found.records) {
    auto ref = service::datasets::split_dataset_ref(record.ref);
    // A key Kaggle could not hold, or one naming a version, is no dataset to go to.
    if (ref && !ref->version) {
      out.push_back({record.ref, *ref});
    } else {
      damaged.push_back(record.ref);
    }
  }
  for (const auto& key : damaged) {
    ui::warn("Passed over the damaged upload record " + base::python::repr(key) + " in  " + found.file.string());
  }
  return out;
}

/// Ends the command, before anything is placed or sent, when Kaggle would refuse the slug or
/// (for a new dataset, the only upload that sends one) the title, the slug when `title` is
/// empty: one line naming the rule and the option that changes it.
void require_names_kaggle_takes(const std::string& slug, const std::string& given_title, bool update) {
  const std::string& title = given_title.empty() ? slug : given_title;
  if (!service::datasets::kaggle_takes_slug(slug, !update)) {
    const std::string rule = update ? "lower-case letters, digits and '-'"
                                    : "6 to 50 lower-case letters, digits and '-'";
    const std::string edges = slug.empty() || (slug.front() != '-' && slug.back() != '-') ? "" : ", no '-' at either end";
    throw Refusal("The dataset slug " + base::python::repr(slug) + " is not one Kaggle takes (" + rule + edges +
                  "): choose another with --name.");
  }
  if (!update && !service::datasets::kaggle_takes_title(title)) {
    throw Refusal("The dataset title " + base::python::repr(title) +
                  " is not one Kaggle takes (6 to 50 characters): choose another with --title.");
  }
}

/// What `ask` answers about the dataset at `ref`; the command ends before anything is sent when
/// Kaggle did not say.
template <typename Ask>
auto asked_before_sending(const std::string& ref, Ask ask) {
  return asked_of_kaggle(ref, ": nothing was sent.", {}, ask);
}

/// Ends the command, before anything is sent, when the signed-in `user` already has a dataset
/// at the slug: a new dataset there would be refused once every file had gone. `to_version` is
/// what adds a version to it instead.
void require_free_slug(const std::string& user, const std::string& slug, const std::string& to_version = "--update") {
  std::optional<std::string> taken;
  {
    ui::Spinner spinner("Checking the slug on Kaggle…");
    taken = asked_before_sending(user + "/" + slug, [&] { return service::datasets::dataset_in_use(slug); });
  }
  if (!taken) return;
  throw Refusal("Dataset  " + *taken + "  already exists on Kaggle: " + to_version +
                " adds a version to it, --name chooses another slug.");
}

/// The end of a new version of `ref`, which Kaggle does not show, before anything is sent: the
/// version would be refused once every file had gone.
Refusal nothing_to_version(const std::string& ref) {
  return Refusal("Dataset  " + ref + "  is not on Kaggle to add a version to: without --update a new dataset is made.");
}

/// Kaggle's spelling of the dataset at `ref`, or nothing when Kaggle answers it is not found.
/// Any other answer ends the command before anything is sent (asked_of_kaggle).
std::optional<std::string> dataset_on_kaggle(const std::string& ref) {
  return asked_before_sending(ref, [&] { return service::datasets::dataset_on_kaggle(ref); });
}

/// Kaggle's spelling of the dataset at `ref` for a new version; the command ends, before
/// anything is sent, when Kaggle does not show it.
std::string require_dataset_there(const std::string& ref) {
  std::optional<std::string> there;
  {
    ui::Spinner spinner("Checking the dataset on Kaggle…");
    there = dataset_on_kaggle(ref);
  }
  if (!there) throw nothing_to_version(ref);
  return *there;
}

/// The target `ref` names, in Kaggle's spelling.
Target target_at(const std::string& ref, bool update, const std::string& user) {
  const auto named = service::datasets::require_dataset_ref(ref);
  return Target{named.owner, named.slug, update, user, std::nullopt};
}

/// Where the upload of a folder uploaded before to `recorded` goes: a new version of that
/// dataset, whoever is signed in (Kaggle decides who may add one, as a collaborator may), asked
/// first unless `update` says so; a new dataset of the user's when the record was the user's
/// own and Kaggle answers it is not found. Nothing when the user declined.
std::optional<Target> settle_recorded(const Recorded& recorded, const std::string& slug, const std::string& title,
                                      bool update) {
  const std::string ref = recorded.ref.owner_slug();
  const std::string user = service::datasets::signed_in_user();
  const Target as_recorded{recorded.ref.owner, recorded.ref.slug, true, user, std::nullopt};
  const auto seen = dataset_on_kaggle(ref);
  if (!seen) {
    // Someone else's dataset this account cannot see is not gone: its record stays.
    if (as_recorded.someone_elses()) {
      throw Refusal("This folder was uploaded as  " + ref + ", a dataset of " + recorded.ref.owner + "'s that " +
                    user + " (signed in) cannot see on Kaggle: --name makes a dataset of " + user + "'s instead.");
    }
    if (update) throw nothing_to_version(ref);
    require_names_kaggle_takes(slug, title, false);
    ui::dim(ref + " is no longer on Kaggle — uploading as a new dataset.");
    // --update alone goes to the recorded dataset, which is gone.
    require_free_slug(user, slug, "--update --name " + slug);
    // The record goes only once the upload that replaces it went through.
    return Target{user, slug, false, user, recorded.key};
  }
  if (!update) {
    ui::warn("This folder was already uploaded as  " + *seen);
    if (!ui::confirm("  Upload again as a new version?",
                     {.remedy = "Pass  --update  to upload a new version, or " + cli_command() + " dataset attach " +
                                *seen + "  to use the one there."})) {
      ui::info("Skipped.  Use  " + cli_command() + " dataset attach " + *seen + "  to attach it to a kernel.");
      return std::nullopt;
    }
  }
  Target target = target_at(*seen, true, user);
  require_names_kaggle_takes(target.slug, title, true);
  target.replaces = recorded.key;
  return target;
}

/// The folder's record --name names: the latest of the signed-in user's own datasets at the
/// slug, in any case. Someone else's is left by naming any slug, its own included.
const Recorded* named_record(const std::vector<Recorded>& records, const std::string& slug) {
  std::optional<std::string> user;  // asked only of a record at the slug
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (base::text::lower_ascii(it->ref.slug) != slug) continue;
    if (!user) user = base::text::lower_ascii(service::datasets::signed_in_user());
    if (base::text::lower_ascii(it->ref.owner) == *user) return &*it;
  }
  return nullptr;
}

/// Where this upload goes, asked of Kaggle before anything is sent. A folder uploaded before
/// goes to its latest upload's dataset unless --name names another (one of its own earlier
/// ones included); any other upload goes to the signed-in user's dataset at the slug: a new
/// one, or with `update` a new version of one that must be there. Nothing when the user
/// declined.
std::optional<Target> settle_target(const fs::path& local_path, const std::string& name, const std::string& title,
                                    bool update, const std::vector<Recorded>& records) {
  const std::string slug = service::datasets::clean_slug(name.empty() ? local_path.filename().string() : name);
  const Recorded* recorded = nullptr;
  if (!records.empty()) recorded = name.empty() ? &records.back() : named_record(records, slug);
  if (recorded) return settle_recorded(*recorded, slug, title, update);
  require_names_kaggle_takes(slug, title, update);
  const std::string user = service::datasets::signed_in_user();
  if (!update) {
    require_free_slug(user, slug);
    return Target{user, slug, false, user, std::nullopt};
  }
  return target_at(require_dataset_there(user + "/" + slug), true, user);
}

/// The folder's other uploads, latest first, when it has several: the plan names them.
std::vector<std::string> not_used(const std::vector<Recorded>& records, const Target& target) {
  std::vector<std::string> out;
  if (records.size() < 2) return out;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const bool used = it->key == target.replaces ||
                      base::text::lower_ascii(it->ref.owner_slug()) == base::text::lower_ascii(target.ref());
    if (!used) out.push_back(it->ref.owner_slug());
  }
  return out;
}

/// Records the upload of `local_path` as `ref`'s, the record it replaces dropped once this one is
/// written. A disk with no room for the record costs only the record: the upload went, and a
/// warning says what was not recorded.
void record_upload(const std::string& ref, const fs::path& local_path, const Target& target) {
  try {
    if (auto aside = state::paths::record_local_upload(ref, local_path.string(), target.slug)) {
      tell_kept_aside(state::paths::local_uploads_index(), *aside);
    }
  } catch (const base::OsError& e) {
    if (!base::is_disk_full(e.error_number())) throw;
    ui::warn("Could not record the upload in " + state::paths::local_uploads_index().string() + ": " +
             std::strerror(e.error_number()));
    return;
  }
  if (target.replaces && *target.replaces != ref) state::paths::forget_local_upload(*target.replaces);
}

void print_plan(const fs::path& local_path, const Target& target, const std::vector<std::string>& others,
                const service::datasets::FolderCensus& census) {
  // A version keeps the dataset as it is on Kaggle, public or not.
  ui::header(target.update ? "Upload Dataset  →  Kaggle" : "Upload Dataset  →  Kaggle (private)");
  ui::info("Local path:  " + local_path.string());
  std::string dataset = "Dataset:     " + target.ref();
  if (target.someone_elses()) dataset += "  (" + target.owner + "'s dataset; signed in as " + target.user + ")";
  ui::info(dataset);
  if (!others.empty()) ui::info("Not used:    " + base::text::join(others, ", ") + "  (other uploads of this folder)");
  ui::info(target.update ? "Mode:        new version" : "Mode:        new dataset");
  std::string contents = "Contents:    " + std::to_string(census.files) + " file(s), " +
                         base::text::fixed(static_cast<double>(census.bytes) / 1e6, 1) + " MB";
  if (census.dirs.empty()) {
    contents += "  (no subfolders)";
  } else {
    contents += "  in " + std::to_string(census.dirs.size()) + " folder(s): " + base::text::join(census.dirs, ", ");
  }
  ui::info(contents);
  ui::emit("");
}

/// Ends the upload, before Kaggle is asked anything, at the first name in `folder` that is not
/// UTF-8 (shown from the folder down): Kaggle would keep another name, or none. The folders
/// Kaggle's client leaves out are not looked into.
void require_utf8_names(const fs::path& folder) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto& ignored = service::datasets::IGNORED_FOLDERS;
    std::error_code kind;
    if (it->is_directory(kind) && std::find(ignored.begin(), ignored.end(), name) != ignored.end()) {
      it.disable_recursion_pending();
      continue;
    }
    require_utf8_name(it->path().lexically_relative(folder).string());
  }
}

}  // namespace

int run(const Options& opts) {
  if (opts.name) require_utf8_text("--name", *opts.name);
  if (opts.title) require_utf8_text("--title", *opts.title);
  if (opts.message) require_utf8_text("--message", *opts.message);
  const fs::path local_path = project_folder(opts.path);
  require_utf8_names(local_path);
  const std::string title = trimmed(opts.title);
  const std::vector<Recorded> records = recorded_datasets(local_path);
  const auto target = settle_target(local_path, trimmed(opts.name), title, opts.update, records);
  if (!target) return base::EXIT_OK;

  service::datasets::UploadOptions upload{
      .title = title.empty() ? target->slug : title, .update = target->update, .owner = target->owner};
  const HeldProjects held = hold_projects(local_path);
  upload.withheld = held.withheld;
  // Counted as it is sent: what tovrin left, and all the upload leaves out, are not counted.
  const service::datasets::FolderCensus census = service::datasets::dataset_census(local_path, upload.withheld);
  print_plan(local_path, *target, not_used(records, *target), census);

  if (opts.message && !opts.message->empty()) upload.version_note = *opts.message;
  std::string ref;
  try {
    ui::Spinner spinner("Uploading to Kaggle…");
    ref = service::datasets::upload_local_dataset(local_path, target->slug, upload);
  } catch (const kaggle::HttpError& e) {
    // Kaggle lets only the owner and collaborators add a version, and says so once the files went.
    if (e.status() != 403 || !target->someone_elses()) throw;
    throw Refusal("Kaggle refused " + target->user + " a new version of  " + target->ref() + "  (" + e.what() +
                  "): only " + target->owner + " and the dataset's collaborators add versions; --name makes a "
                  "dataset of " + target->user + "'s instead.");
  }
  record_upload(ref, local_path, *target);
  ui::ok("Uploaded →  " + ref);
  if (!census.dirs.empty()) ui::dim("Subfolders were uploaded as archives; Kaggle unpacks them, which can take a minute.");
  ui::dim("Inside your kernel:  " + mount_text(ref));
  ui::info("Attach to a kernel with:  tovrin dataset attach " + ref + " --dir <folder>");
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("upload",
                 {
                     para("Upload a local folder as a private Kaggle dataset."),
                     kept({
                         "The folder's files become available to any of your kernels at:",
                         "  /kaggle/input/datasets/<owner>/<slug>/",
                         "  (older sessions: /kaggle/input/<slug>/)",
                     }),
                     kept({
                         "Examples:",
                         "  tovrin dataset upload ./data/train-csv --name my-training-data",
                         "  tovrin dataset upload ./data/train-csv --update   # re-upload a new version",
                     }),
                 })
      // An existing folder, passed on as typed.
      .param(argument("PATH", "path").path_check({.exists = true, .file_okay = false}).to(&Options::path))
      .param(option({"--name"}, "name").describe("Kaggle dataset slug  (default: folder name)").to(&Options::name))
      .param(option({"--title"}, "title").describe("Human-readable title").to(&Options::title))
      .param(flag({"--update"}, "update")
                 .describe("Add a new version to the dataset already on Kaggle (this folder's, or --name's); never "
                           "creates one")
                 .to(&Options::update))
      .param(option({"--message"}, "message")
                 .meta("TEXT")
                 .describe("Version note recorded on Kaggle for this upload")
                 .to(&Options::message))
      .run(bind(std::move(runner)));
}

}  // namespace commands::dataset::upload
