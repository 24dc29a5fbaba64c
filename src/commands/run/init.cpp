#include "commands/run/init.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/project_files.h"
#include "base/slugify.h"
#include "base/text.h"
#include "commands/ending.h"
#include "commands/guards.h"
#include "commands/kernel_name.h"
#include "commands/run/init_receipt.h"
#include "commands/run/runtime_choice.h"
#include "kaggle/credentials.h"
#include "kaggle/refs.h"
#include "kaggle/secret_text.h"
#include "project/kernel_metadata_edit.h"
#include "project/runtime/machine.h"
#include "project/runtime/select.h"
#include "service/credentials.h"
#include "service/failures.h"
#include "service/kaggle_text.h"
#include "state/identity.h"
#include "state/paths.h"
#include "ui/messages.h"
#include "ui/output.h"
#include "ui/questions.h"

namespace commands::init {

namespace {

constexpr std::string_view SCAFFOLD_SCRIPT =
    "# tovrin scaffold\n"
    "import os, sys\n"
    "print('Python:', sys.version)\n"
    "print('GPU available:', os.path.exists('/dev/nvidia0'))\n";

std::string prog() { return std::string(state::identity::CLI_COMMAND); }

[[noreturn]] void refuse(const std::string& problem, const std::string& remedy) { throw Refusal(problem, {{remedy}}); }

std::string scaffold_notebook() {
  base::Json source = base::Json::array();
  for (const auto& line : base::text::splitlines(SCAFFOLD_SCRIPT)) source.push_back(line + "\n");
  base::Json cell = {{"cell_type", "code"},
                     {"execution_count", nullptr},
                     {"metadata", base::Json::object()},
                     {"outputs", base::Json::array()},
                     {"source", source}};
  base::Json nb = {{"nbformat", 4},
                   {"nbformat_minor", 5},
                   {"metadata",
                    {{"kernelspec", {{"display_name", "Python 3"}, {"language", "python"}, {"name", "python3"}}},
                     {"language_info", {{"name", "python"}, {"version", "3.10.0"}}}}},
                   {"cells", base::Json::array({cell})}};
  return base::json::dump(nb, {.indent = 2, .ensure_ascii = true});
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// A name as the path library reads it: "~" expanded, "." parts and doubled separators gone.
fs::path as_path(const std::string& name) { return base::path::text(base::env::expand_user(name)); }

bool has_folder_part(const fs::path& p) { return !p.parent_path().empty() && p.parent_path() != "."; }

[[noreturn]] void refuse_kind(const std::string& file_name) {
  refuse("Cannot create '" + file_name + "' — tovrin scaffolds .ipynb notebooks or .py scripts.",
         "Name an existing file to bring it in as-is instead.");
}

// The kernel's slug, from the code file's name; a name with nothing Kaggle takes in a slug is
// refused before anything is made.
std::string kernel_slug(const std::string& code_file) {
  std::string slug = project::kernel_metadata::notebook_slug(code_file);
  if (slug.empty()) {
    refuse("Cannot name a Kaggle kernel after '" + code_file +
               "' — a kernel's slug is made of a-z, 0-9 and '-', and nothing in this name reads as a letter or digit.",
           "Give the file a name with one, e.g.  " + prog() + " init my-kernel" +
               project::kernel_metadata::file_suffix(code_file));
  }
  return slug;
}

// The folder a new project gets under the notebooks folder: the kernel's slug, so the two stay
// in step.
fs::path default_folder(const std::string& notebook) {
  std::string stem = project::kernel_metadata::file_stem(notebook);
  if (stem.empty() || stem == "." || stem == "..") {
    refuse("Cannot name a project folder after '" + notebook + "'.", "Choose the folder with  --dir <folder>.");
  }
  return state::paths::effective_notebooks_dir() / kernel_slug(notebook);
}

// The code file recorded by an earlier init, when NOTEBOOK was not typed.
std::optional<std::string> recorded_code_file(const fs::path& folder) {
  if (!present(folder / base::KERNEL_METADATA_FILE)) return std::nullopt;
  project::KernelMetadata meta;
  try {
    meta = project::kernel_metadata::read_file(folder / base::KERNEL_METADATA_FILE);
  } catch (const base::JsonDecodeError&) {
    return std::nullopt;  // the merge below reports it
  }
  std::optional<std::string> code_file = meta.code_file().text();
  if (!code_file || code_file->empty()) return std::nullopt;
  return code_file;
}

// Where the code file goes. Everything init writes stays inside the project folder: a typed
// name with a folder part lands at the project's top under its final name (copied in when it
// exists), and a recorded name must lie inside the project.
struct CodeFile {
  fs::path nb_path;
  std::string name;  ///< as recorded in kernel-metadata.json
  std::optional<fs::path> copy_from;
};

fs::path inside(const fs::path& folder, const std::string& name) {
  std::optional<fs::path> path = base::path::confine(folder, name);
  if (!path) {
    refuse("'" + name + "' would lie outside " + folder.string() + " — init writes only inside the project.",
           "Name a file inside the project, or retarget it with:  " + prog() + " init <notebook> --dir \"" +
               folder.string() + "\"");
  }
  return *path;
}

// The code file's name as kernel-metadata.json will record it.
std::string recorded_name(const std::string& name, bool recorded) {
  if (recorded) return name;
  fs::path source = as_path(name);
  return has_folder_part(source) ? source.filename().string() : source.string();
}

CodeFile place(const std::string& name, const fs::path& folder, bool recorded) {
  const std::string final_name = recorded_name(name, recorded);
  CodeFile code{inside(folder, final_name), final_name, std::nullopt};
  if (recorded) return code;
  fs::path source = as_path(name);
  if (!has_folder_part(source)) return code;
  std::error_code ec;
  if (is_file(source) && !fs::equivalent(source, code.nb_path, ec)) code.copy_from = source;
  return code;
}

// Only a file that will really be used passes for a kind init cannot scaffold: one inside the
// project, or one a folder part points at (which is copied in).
void require_scaffoldable(const std::string& name, const fs::path& folder, bool recorded) {
  if (project::kernel_metadata::kernel_type_for(name)) return;
  fs::path source = recorded ? fs::path(name) : as_path(name);
  std::string final_name = source.filename().string();
  bool usable = recorded ? is_file(folder / source) : is_file(folder / final_name);
  if (!recorded && has_folder_part(source)) usable = usable || is_file(source);
  if (!usable) refuse_kind(final_name);
}

void bring_in(const CodeFile& code) {
  if (code.copy_from) {
    base::file::write_atomic(code.nb_path,
                             base::file::read_small(*code.copy_from, {.max_bytes = base::CODE_FILE_MAX_BYTES}));
    ui::ok("Copied in:  " + code.copy_from->string() + "  →  " + code.nb_path.string());
  }
  if (present(code.nb_path)) {
    ui::info("Using existing file: " + code.nb_path.string());
    return;
  }
  std::string suffix = base::text::lower_ascii(project::kernel_metadata::file_suffix(code.nb_path.filename().string()));
  // Scaffold JSON only ever goes into a notebook's name.
  if (suffix != ".py" && suffix != ".ipynb") refuse_kind(code.nb_path.filename().string());
  base::file::make_dirs(code.nb_path.parent_path());
  if (suffix == ".py") {
    base::file::write_atomic(code.nb_path, SCAFFOLD_SCRIPT);
    ui::ok("Created script:  " + code.nb_path.string());
  } else {
    base::file::write_atomic(code.nb_path, scaffold_notebook());
    ui::ok("Created notebook:  " + code.nb_path.string());
  }
}

// A switch Kaggle would refuse is refused before anything is made: the merge would show it and
// keep it by its truth. A file that is no JSON is the merge's own refusal.
void require_mergeable_switches(const fs::path& folder) {
  project::KernelMetadata meta;
  try {
    meta = project::kernel_metadata::read_file(folder / base::KERNEL_METADATA_FILE);
  } catch (const base::JsonDecodeError&) {
    return;
  }
  require_readable_switches(meta);
}

project::KernelMetadata merge(const Options& o, const fs::path& folder, const CodeFile& code, bool notebook_given) {
  project::KernelMetadata before;
  try {
    before = project::kernel_metadata::read_file(folder / base::KERNEL_METADATA_FILE);
  } catch (const base::JsonDecodeError& e) {
    refuse("kernel-metadata.json in " + folder.string() + " is not valid JSON: " + e.reason(),
           "Regenerate it with:  " + prog() + " init --force");
  }
  fs::path path = project::kernel_metadata::update(
      folder, {.code_file = notebook_given ? std::optional<std::string>(code.name) : std::nullopt,
               .gpu = o.gpu,
               .internet = o.internet});
  project::KernelMetadata meta = project::kernel_metadata::read_file(path);
  // The whole machine, as push --gpu/--no-gpu sets it: a shape left behind would pick another.
  if (o.gpu) meta = project::runtime::apply_accelerator(folder, meta, flag_runtime(folder, *o.gpu));
  ui::ok("Updated metadata:  " + path.string());
  const project::Written& old_type = before.kernel_type();
  const project::Written& new_type = meta.kernel_type();
  if (old_type.shown() != new_type.shown()) {
    ui::info("Kernel type:  " + old_type.shown_or("—") + " → " + new_type.shown() + "  (derived from " +
             meta.code_file().shown() + ")");
  }
  ui::info("Merged into the existing project — these were kept as they were:");
  for (const auto& line : detail::preserved_summary(before, o.gpu, o.internet, notebook_given)) ui::dim("    " + line);
  ui::dim("  (start over with:  " + prog() + " init --force)");
  return meta;
}

std::string username() {
  if (std::string cached = service::session_username().value_or(""); !cached.empty()) return cached;
  try {
    return service::whoami().username;
  } catch (const service::NoClient&) {
    // No credentials, or refused: the user name is all the metadata needs.
    return ui::ask("  Kaggle username (needed for metadata)",
                   {.remedy = "Run  " + prog() + " whoami  first, or sign in with " + prog() + " auth --setup."});
  }
}

// The owner of a new kernel, known and checked before anything is made: a refusal leaves no
// folder or notebook behind.
std::string kernel_owner() {
  std::string user = username();
  // A token pasted at the question would go into kernel-metadata.json, and on to Kaggle; so
  // would its first line, the paste cut in two.
  if (kaggle::holds_secret(user) || kaggle::ends_in_token_start(base::text::strip(user))) {
    refuse("That looks like an access token, not a Kaggle user name: it was not kept.",
           "Sign in with  " + prog() + " auth --setup  (the token goes there), then init again.");
  }
  // So would the key of credentials Kaggle refused, or the rest of a token pasted across two lines.
  if (const std::vector<std::string> secrets = kaggle::secrets_present();
      kaggle::holds_secret(user, secrets) || kaggle::holds_secret_piece(user, secrets)) {
    refuse("That holds a key or token of the credentials on this machine, not a Kaggle user name: it was not kept.",
           "Type the user name alone, or sign in with  " + prog() + " auth --setup, then init again.");
  }
  if (!kaggle::is_ref_part(user)) {
    refuse("'" + service::shown_text(user, ui::standard_error()) +
               "' is no Kaggle user name — a kernel's owner is letters, digits, '.', '_' and '-'.",
           "Run  " + prog() + " whoami  to see yours, then init again.");
  }
  return user;
}

project::KernelMetadata create(const Options& o, const fs::path& folder, const CodeFile& code,
                               const std::string& user) {
  if (present(folder / base::KERNEL_METADATA_FILE)) ui::warn("--force: regenerating kernel-metadata.json from scratch.");
  fs::path path = project::kernel_metadata::init(folder, code.name, user,
                                            {.gpu = o.gpu == true, .internet = o.internet != false});
  project::KernelMetadata meta = project::kernel_metadata::read_file(path);
  // The whole machine, as a merge and push --gpu/--no-gpu set it.
  if (o.gpu) meta = project::runtime::apply_accelerator(folder, meta, flag_runtime(folder, *o.gpu));
  ui::ok("Created metadata:  " + path.string());
  if (meta.title().shown() != project::kernel_metadata::file_stem(code.name)) {
    ui::warn("Kaggle takes at most " + std::to_string(base::KERNEL_NAME_MAX) +
             " characters in a kernel's slug and title: the title is cut to '" + meta.title().shown() + "' (" +
             meta.id().shown() + "); " + fs::path(code.name).filename().string() + " keeps its name.");
  }
  return meta;
}

// execute applies the active runtime over the metadata: when that runs another machine, or sets
// internet otherwise, than what was just set, say so before the user relies on it.
void note_active_runtime(const project::KernelMetadata& meta, const fs::path& folder) {
  namespace rt = project::runtime;
  std::optional<rt::Runtimes> runtimes = rt::peek_runtimes(folder);
  rt::ActiveRuntime active;
  try {
    active = rt::resolve_active(runtimes ? *runtimes : rt::default_runtimes(folder));
  } catch (const base::ValueError& e) {
    ui::warn(e.what());  // execute refuses it the same way
    return;
  }
  const bool internet = rt::read_switch(active.config.enable_internet(), true);
  if (rt::accelerator_of(rt::asked_by(meta)) == rt::accelerator_of(rt::asked_by(active.config)) &&
      rt::read_switch(meta.enable_internet(), true) == internet) {
    return;
  }
  ui::warn("The next  " + prog() + " execute  applies the active runtime '" + active.name + "' over these: " +
           rt::accel_label(active.config) + ", internet " + (internet ? "on" : "off") + ".");
  ui::dim("  (keep them with  " + prog() + " runtime add <name> …  and  " + prog() +
          " runtime use <name>, or run with  " + prog() + " push)");
}

void summary(const project::KernelMetadata& meta, const fs::path& folder, const CodeFile& code, bool machine_given) {
  std::string kernel_ref = meta.id().truth() ? meta.id().shown() : "";
  if (kernel_ref.empty()) ui::warn("kernel-metadata.json has no 'id' — pushes will fail until it does.");
  if (const std::optional<std::string> short_name = short_kernel_name(meta)) {
    ui::warn(short_name_said("push will refuse '" + *short_name + "' as it is."));
    ui::dim(short_name_remedy());
  }
  fs::path out_dir = state::paths::kernel_output_dir(kernel_ref.empty() ? std::nullopt : std::optional(kernel_ref),
                                              folder.string());
  const bool gpu = project::runtime::accelerator_of(project::runtime::asked_by(meta)) == project::runtime::Accelerator::gpu;
  ui::info(std::string("GPU:      ") + (gpu ? "✓ enabled" : "✗ disabled"));
  ui::info(std::string("Internet: ") +
           (project::runtime::read_switch(meta.enable_internet(), true) ? "✓ enabled" : "✗ disabled"));
  if (machine_given) note_active_runtime(meta, folder);
  ui::info("Outputs → " + out_dir.string());
  if (!kernel_ref.empty()) ui::dim("  (override: tovrin paths set output_dir <path> --kernel " + kernel_ref + ")");
  ui::info("");
  ui::info("Next steps:");
  ui::dim("  1. Edit  " + code.nb_path.string());
  ui::dim("  2. Run:  tovrin execute --dir \"" + folder.string() + "\"");
}

}  // namespace

int run(const Options& opts) {
  ui::header("Initialise Kaggle Kernel");
  const bool notebook_given = opts.given.count("notebook") > 0;
  require_utf8_name(recorded_name(opts.notebook, false));
  // Checked before the default folder is named after the name's slug.
  if (!opts.folder) require_fits(state::paths::effective_notebooks_dir() / recorded_name(opts.notebook, false));
  const fs::path folder = opts.folder ? project_folder(*opts.folder) : default_folder(opts.notebook);

  std::string name = opts.notebook;
  std::optional<std::string> recorded = notebook_given ? std::nullopt : recorded_code_file(folder);
  if (recorded) name = *recorded;
  require_fits(folder / recorded_name(name, recorded.has_value()));
  require_room_for(folder / base::KERNEL_METADATA_FILE, "the kernel-metadata.json a project keeps there",
                   "put the project in a folder with a shorter path");
  require_scaffoldable(name, folder, recorded.has_value());
  const bool merging = present(folder / base::KERNEL_METADATA_FILE) && !opts.force;
  if (merging) require_mergeable_switches(folder);
  std::string owner;
  if (!merging) {
    kernel_slug(recorded_name(name, recorded.has_value()));
    owner = kernel_owner();
  }

  base::file::make_dirs(folder);
  ui::info("Project folder:  " + folder.string());
  if (opts.handback) (*opts.handback)["project"] = folder.string();

  const CodeFile code = place(name, folder, recorded.has_value());
  bring_in(code);

  const project::KernelMetadata meta =
      merging ? merge(opts, folder, code, notebook_given) : create(opts, folder, code, owner);
  // --force writes a machine of its own too: the active runtime may replace it.
  summary(meta, folder, code, opts.gpu || opts.internet || opts.force);
  return 0;
}

Options read(const cli::Context& ctx) {
  Options o = cli::bound_options<Options>(ctx);
  for (const auto& [name, entry] : ctx.args().entries()) {
    if (entry.source != cli::Source::Default) o.given.insert(name);
  }
  o.handback = ctx.obj();
  return o;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command(HEAD,
                 {
                     kept({
                         "Re-running init on an existing project MERGES: only the flags you actually",
                         "pass are written, so attached datasets, machine_shape and an edited title",
                         "survive.  Use --force to start over from a clean metadata file.",
                     }),
                     kept({
                         "The accelerator and internet flags are three-state — passing neither leaves",
                         "the project's current setting alone:",
                         "  --gpu / --no-gpu            --internet / --no-internet",
                     }),
                     kept({
                         "A .py argument makes a SCRIPT kernel — Kaggle runs the file directly, no",
                         "conversion, no cells.  An .ipynb makes a notebook kernel, as always.",
                     }),
                     kept({
                         "Examples:",
                         "  tovrin init my_model.ipynb --gpu",
                         "  tovrin init train.py --gpu",
                     }),
                 })
      .param(argument("NOTEBOOK", "notebook").optional().default_to("notebook.ipynb").to(&Options::notebook))
      .param(on_off("--gpu", "--no-gpu", "gpu").describe("Request (or explicitly decline) a GPU").to(&Options::gpu))
      .param(on_off("--internet", "--no-internet", "internet")
                 .describe("Allow (or block) internet access inside the kernel")
                 .to(&Options::internet))
      // No default at all: init names the folder after the kernel's slug.
      .param(option({"--dir"}, "folder")
                 .describe("Target directory (default: notebooks_dir/<kernel-slug>/)")
                 .to(&Options::folder))
      .param(flag({"--force"}, "force")
                 .describe("Regenerate kernel-metadata.json from scratch (discards attached datasets, "
                           "machine_shape and an edited title)")
                 .to(&Options::force))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::init
