#include "commands/guards.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/env.h"
#include "base/error.h"
#include "base/file.h"
#include "base/metadata_switch.h"
#include "base/path.h"
#include "base/project_files.h"
#include "base/text.h"
#include "commands/display_name.h"
#include "commands/ending.h"
#include "commands/kernel_name.h"
#include "project/kernel_metadata_edit.h"
#include "project/runtime/document.h"
#include "state/identity.h"
#include "term/width.h"
#include "ui/messages.h"

namespace commands {

namespace {

// Columns a name or path from the command line takes at most in a one-line refusal.
constexpr std::size_t NAME_SHOWN = 60;

std::string cli_command() { return std::string(state::identity::CLI_COMMAND); }

// A link at the metadata's place that leads nowhere (a project moved without what it pointed
// to, a clone that carried the link alone) is refused here, naming the link and its target,
// rather than failing later as a file that cannot be read.
void refuse_broken_link(const fs::path& folder, const fs::path& meta) {
  struct stat st {};
  if (::lstat(meta.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || ::stat(meta.c_str(), &st) == 0) return;
  const int err = errno;
  std::error_code ec;
  const std::string target = fs::read_symlink(meta, ec).string();
  std::string line(base::KERNEL_METADATA_FILE);
  line.append(" in ").append(folder.string()).append(" is a link to ").append(target);
  if (err == ENOENT || err == ENOTDIR) {
    line.append(", which does not exist.");
  } else {
    line.append(", which cannot be followed (").append(std::strerror(err)).append(").");
  }
  throw Refusal(line, {{"Restore the file it points to, or remove the link and run  '" + cli_command() + " init'."}});
}

}  // namespace

fs::path project_folder(const std::string& dir) { return base::path::resolve(base::env::expand_user(dir)); }

fs::path require_project(const fs::path& folder) {
  fs::path meta = folder / base::KERNEL_METADATA_FILE;
  std::error_code ec;
  if (fs::symlink_status(meta, ec).type() == fs::file_type::not_found) {
    throw Refusal("No kernel-metadata.json in " + folder.string(), {{"Run  '" + cli_command() + " init'  first."}});
  }
  refuse_broken_link(folder, meta);
  // A project command killed while rewriting one of these left its temp file here.
  base::file::remove_orphan_temps(
      folder, {std::string(base::KERNEL_METADATA_FILE), std::string(project::runtime::RUNTIME_FILE)});
  return meta;
}

void require_coherent_metadata(const project::KernelMetadata& meta, const fs::path& folder) {
  std::optional<std::string> reason = project::kernel_metadata::incoherence(meta);
  if (!reason) {
    require_long_enough_name(meta);
    return;
  }
  std::string code_file = "<code_file>";
  if (auto text = meta.code_file().text(); text && !text->empty()) code_file = *text;
  throw Refusal(*reason, {{"Fix kernel-metadata.json, or retarget the project with:  " + cli_command() + " init " +
                           code_file + " --dir \"" + folder.string() + "\""}});
}

void require_readable_switches(const project::KernelMetadata& meta) {
  try {
    base::metadata_switch::require_readable(meta.document());
  } catch (const base::ValueError& e) {
    throw Refusal(e.what());
  }
}

void require_text_shape(const project::KernelMetadata& meta) {
  if (const base::Json* shape = meta.machine_shape().json(); shape && !shape->is_null() && !shape->is_string()) {
    throw Refusal("\"machine_shape\" in kernel-metadata.json must be text");
  }
}

std::string resolve_ref(const std::optional<std::string>& kernel_ref, const std::string& folder) {
  if (kernel_ref && !kernel_ref->empty()) return *kernel_ref;
  const fs::path project = project_folder(folder);
  const fs::path meta = project / base::KERNEL_METADATA_FILE;
  refuse_broken_link(project, meta);
  std::error_code ec;
  if (!fs::exists(meta, ec)) {
    throw Refusal("No KERNEL_REF given and no kernel-metadata.json found.",
                  {{"Pass the ref explicitly:  username/notebook-slug"}});
  }
  return project::kernel_metadata::read_file(meta).id_text();
}

namespace {

// A file's whole path, and the most bytes a path there may have for the file to be written
// through a temporary one beside it, whose path is longer; nothing when it cannot be told.
struct PathRoom {
  std::string path;
  std::size_t room = 0;
  bool fits() const { return path.size() <= room; }
};

std::optional<PathRoom> path_room(const fs::path& file) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  if (ec) return std::nullopt;
  PathRoom r{absolute.string()};
  const std::size_t temp = base::file::temp_name_beside(absolute).string().size();
  const std::size_t extra = temp > r.path.size() ? temp - r.path.size() : 0;
  const std::size_t longest = base::file::longest_path(file.parent_path());
  r.room = longest > extra ? longest - extra : 0;
  return r;
}

}  // namespace

void require_fits(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::size_t most = base::file::longest_name(file.parent_path());
  if (name.size() > most) {
    throw Refusal("The file name '" + term::ellipsize(shown_name(name), NAME_SHOWN) + "' has " +
                  std::to_string(name.size()) + " bytes, and the file system takes at most " + std::to_string(most) +
                  ": give the file a shorter name.");
  }
  const std::optional<PathRoom> r = path_room(file);
  if (!r || r->fits()) return;
  throw Refusal("The path '" + term::ellipsize(shown_name(r->path), NAME_SHOWN) + "' has " +
                std::to_string(r->path.size()) + " bytes, and a file written there may have at most " +
                std::to_string(r->room) + ": put the file in a folder with a shorter path, or give it a shorter name.");
}

namespace {

// A text that is not UTF-8 as a one-line refusal shows it: its bad bytes escaped, cut to fit.
std::string shown_escaped(std::string_view text) {
  return term::ellipsize(shown_name(base::text::escape_ill_formed(text)), NAME_SHOWN);
}

}  // namespace

void require_utf8_name(std::string_view name) {
  if (base::text::valid_utf8(name)) return;
  throw Refusal("The name '" + shown_escaped(name) +
                "' is not UTF-8, and Kaggle takes names in UTF-8 only: give the file another name.");
}

void require_utf8_text(std::string_view option, std::string_view text) {
  if (base::text::valid_utf8(text)) return;
  throw Refusal("The " + std::string(option) + " text '" + shown_escaped(text) +
                "' is not UTF-8, and Kaggle takes texts in UTF-8 only: give " + std::string(option) +
                " another text.");
}

void require_utf8_path(std::string_view path) {
  if (base::text::valid_utf8(path)) return;
  throw Refusal("The path '" + shown_escaped(path) +
                "' is not UTF-8, and the settings keep paths in UTF-8 only: choose a folder whose path is UTF-8.");
}

void require_room_for(const fs::path& file, const std::string& what, const std::string& remedy) {
  const std::optional<PathRoom> r = path_room(file);
  if (!r || r->fits()) return;
  const std::string folder = fs::path(r->path).parent_path().string();
  throw Refusal("The path '" + term::ellipsize(shown_name(folder), NAME_SHOWN) + "' has " +
                std::to_string(folder.size()) + " bytes, too long for " + what + ": " + remedy + ".");
}

void ensure_init(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(folder / base::KERNEL_METADATA_FILE, ec)) return;
  project::runtime::load(folder, [](const std::string& msg) { ui::warn(msg); });
}

}  // namespace commands
