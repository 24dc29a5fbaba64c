#include "service/outputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "base/file.h"
#include "base/folder_fd.h"
#include "base/path.h"
#include "base/text.h"
#include "kaggle/client.h"
#include "service/output_filter.h"
#include "service/client_cache.h"
#include "service/failures.h"
#include "service/wait.h"

namespace service {

namespace {

bool has_filter(const OutputFilterOptions& filter) { return !filter.only.empty() || !filter.exclude.empty(); }

std::optional<fs::path> resolved_path(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return r;
}

// The folders a pull makes to put its files in, taken away again once it is over, deepest
// first, each only while it is empty and is the very folder made (its device and inode, looked
// at through the folder above it held open): a pull that saved nothing leaves no folder.
class MadeFolders {
 public:
  explicit MadeFolders(const fs::path& dest) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = fs::absolute(dest).lexically_normal(); p.has_relative_path(); p = p.parent_path()) {
      if (fs::exists(fs::symlink_status(p, ec))) break;
      missing.push_back(p);
    }
    base::file::make_dirs_unless_full(dest);
    for (const fs::path& p : missing) {
      struct stat st {};
      if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) break;
      made_.push_back({p, base::file::EntryId::of(st)});
    }
  }
  ~MadeFolders() {
    try {
      for (const auto& [path, id] : made_) {
        const auto above = base::file::FolderFd::open(path.parent_path());
        const std::string name = path.filename().string();
        const auto entry = above ? above->entry(name) : std::nullopt;
        if (!entry || base::file::EntryId::of(*entry) != id) return;
        const auto folder = above->child(name);
        if (!folder || !folder->names().empty() || above->remove(name, true) != 0) return;
      }
    } catch (...) {
      // A folder that cannot be looked at stays.
    }
  }
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;

 private:
  std::vector<std::pair<fs::path, base::file::EntryId>> made_;  // deepest first
};

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

/// A manifest item as a path relative to the download folder, "/" between folders, for the
/// filter: an item below `dest` (as given or resolved) loses that prefix, any other stays whole.
std::string relative_text(const fs::path& item, const fs::path& dest, const fs::path& root) {
  std::string text = item.generic_string();
  if (item.is_relative()) return text;
  for (const fs::path& folder : {fs::absolute(dest).lexically_normal(), root}) {
    std::string prefix = base::path::text(folder) + "/";
    if (base::text::starts_with(text, prefix)) return text.substr(prefix.size());
  }
  return text;
}

// The files the client reports writing (the run's log included), or nothing when it wrote none.
std::optional<std::vector<fs::path>> unpack_output_manifest(const kaggle::KernelOutput& output) {
  std::vector<fs::path> files = output.files;
  if (output.log) files.push_back(*output.log);
  if (files.empty()) return std::nullopt;
  return files;
}

}  // namespace

namespace detail {

std::set<std::string> snapshot_files(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec), end;
  if (ec) return {};
  for (; it != end; it.increment(ec)) {
    if (ec) return {};
    // A dangling link is no file, not a failure of the walk.
    std::error_code status_ec;
    auto st = it->status(status_ec);
    if (status_ec && st.type() != fs::file_type::not_found) return {};
    if (!fs::is_regular_file(st)) continue;
    auto resolved = resolved_path(it->path());
    if (!resolved) return {};
    out.insert(resolved->string());
  }
  if (ec) return {};
  return out;
}

std::vector<std::string> collect_output(std::string_view kernel_ref, const fs::path& dest,
                                         const std::set<std::string>& before,
                                         std::optional<std::vector<fs::path>> manifest,
                                         const OutputFilterOptions& filter) {
  const fs::path root = resolved_path(dest).value_or(base::path::resolve(dest));
  const std::string sdk_log = (root / (kernel_slug(kernel_ref) + ".log")).string();
  auto under_dest = [&](const fs::path& item) { return item.is_absolute() ? item : dest / item; };
  // Only what lies inside the download folder is ever listed or deleted.
  auto inside = [&](const fs::path& resolved) { return base::path::is_within(root, resolved); };

  std::vector<fs::path> items;
  const bool written_by_client = manifest && !manifest->empty();
  if (written_by_client) {
    items = std::move(*manifest);
  } else {
    for (const auto& path : detail::snapshot_files(dest)) {
      if (!before.count(path)) items.emplace_back(path);
    }
  }

  if (has_filter(filter)) {
    std::vector<fs::path> kept;
    for (const auto& item : items) {
      if (passes_output_filter(filter.only, filter.exclude, relative_text(item, dest, root))) {
        kept.push_back(item);
        continue;
      }
      // Only a file the client says it wrote is deleted: a file that is merely new since
      // `before` may be another program's, and what we cannot prove we made stays.
      if (!written_by_client) continue;
      auto resolved = resolved_path(under_dest(item));
      if (resolved && inside(*resolved) && resolved->string() != sdk_log && is_regular(*resolved)) {
        std::error_code ec;
        fs::remove(under_dest(item), ec);
      }
    }
    items = std::move(kept);
  }

  std::set<std::string> seen;
  std::vector<std::string> result;
  for (const auto& item : items) {
    auto resolved = resolved_path(under_dest(item));
    if (!resolved || !inside(*resolved) || !is_regular(*resolved)) continue;
    std::string text = resolved->string();
    if (text == sdk_log) continue;
    if (seen.insert(text).second) result.push_back(std::move(text));
  }
  std::sort(result.begin(), result.end());
  return result;
}

}  // namespace detail

OutputsIncomplete::OutputsIncomplete(std::vector<std::string> files, std::vector<kaggle::FailedOutput> failed,
                                     std::exception_ptr ending)
    : base::Error(std::to_string(failed.size()) + " output file(s) could not be downloaded"),
      files_(std::move(files)),
      failed_(std::move(failed)),
      ending_(std::move(ending)) {
  std::sort(failed_.begin(), failed_.end(),
            [](const auto& a, const auto& b) { return a.target.native() < b.target.native(); });
}

std::vector<std::string> pull_output(std::string_view kernel_ref, const fs::path& dest,
                                     const OutputFilterOptions& filter) {
  const MadeFolders made(dest);
  base::file::remove_orphan_temps_below(dest);  // what a killed download left
  const auto before = detail::snapshot_files(dest);
  kaggle::OutputFilter accept;
  if (has_filter(filter)) {
    accept = [&filter](const std::string& name) { return passes_output_filter(filter.only, filter.exclude, name); };
  }
  auto output = with_client([&](kaggle::Client& client) { return client.kernels_output(kernel_ref, dest, accept); });
  auto files = detail::collect_output(kernel_ref, dest, before, unpack_output_manifest(output), filter);
  // An output file of the log's name keeps its place, the log not saved: then it is an output.
  const fs::path log_place = dest / (kernel_slug(kernel_ref) + ".log");
  const auto& written = output.files;
  if (!output.log && std::find(written.begin(), written.end(), fs::path(base::path::text(log_place))) != written.end()) {
    if (auto resolved = resolved_path(log_place)) {
      files.push_back(resolved->string());
      std::sort(files.begin(), files.end());
    }
  }
  std::exception_ptr ending;
  if (output.listing_refused) {
    ending = std::make_exception_ptr(SignInRefused(*output.listing_refused, credentials_place()));
  } else if (output.listing_failed) {
    ending = output.listing_failed;
  }
  if (!output.failed.empty() || ending) throw OutputsIncomplete(std::move(files), std::move(output.failed), ending);
  return files;
}

}  // namespace service
