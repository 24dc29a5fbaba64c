/*
 * Completes a path by splitting the word at its last slash, resolving the folder part to an
 * absolute path and picking, from that folder's sorted entries, the run that begins with the last
 * part. list() supplies the entries and keeps one folder's listing under the mutex. Listings are
 * handed out as shared pointers to constant data, so a caller can go on reading its entries
 * unlocked after another folder has taken the slot.
 */
#include "term/editor/path_completer.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/env.h"
#include "base/text.h"

namespace term::editor {

namespace fs = std::filesystem;

namespace {

// A folder changed this recently may change again within the same tick of its clock, which
// its modification time would not show: such a listing is not kept.
constexpr long long kSettledNs = 2'000'000'000;

long long modified_ns(const struct stat& st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

long long now_ns() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::shared_ptr<const std::vector<PathCompleter::Entry>> PathCompleter::list(const std::string& folder,
                                                                      const CompletionRequest& request) {
  struct stat st {};
  // The stamp is taken before the folder is read, so a change made during the reading gives a
  // different time on the next call and the folder is read again.
  if (::stat(folder.c_str(), &st) != 0) return nullptr;
  {
    std::lock_guard lock(mutex_);
    if (cached_ && cached_->folder == folder && cached_->device == st.st_dev && cached_->inode == st.st_ino &&
        cached_->modified_ns == modified_ns(st)) {
      return cached_->entries;
    }
  }
  auto entries = std::make_shared<std::vector<Entry>>();
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return nullptr;
  bool whole = true;
  for (size_t read = 0; it != fs::directory_iterator(); it.increment(ec)) {
    if (request.cancelled()) return nullptr;
    if (ec) {
      whole = false;  // offer what was read, but read it again next time
      break;
    }
    // With the default of 1000 items, 10,000 entries are kept and the next one ends the loop. The
    // cap leaves `whole` true, so a capped listing can still be cached.
    if (++read > options_.max_items * 10) break;
    std::error_code type_ec;
    // This follows symbolic links, so a link to a folder counts as one; an entry whose type cannot
    // be found out is offered as a plain name.
    bool is_folder = it->is_directory(type_ec);
    entries->push_back({base::text::to_valid_utf8(it->path().filename().string()), is_folder});
  }
  // complete() searches this list by halving, so it must be ordered by the same comparison used
  // there.
  std::sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  if (whole && now_ns() - modified_ns(st) > kSettledNs) {
    std::lock_guard lock(mutex_);
    cached_ = Listing{folder, st.st_dev, st.st_ino, modified_ns(st), entries};
  }
  return entries;
}

std::vector<CompletionItem> PathCompleter::complete(const CompletionRequest& request) {
  const std::string& word = request.text_before_cursor;
  // A lone "~" has no slash and would otherwise be looked up as a name in the current folder. The
  // -1 makes the item replace that one character.
  if (word == "~") return {CompletionItem{"~/", -1, {}, ItemKind::Path, {}}};
  // "src/te" splits into "src/" and "te", "te" into "" and "te", and "src/" leaves an empty last
  // part, which matches every name that is not hidden.
  size_t slash = word.rfind('/');
  std::string folder_text = slash == std::string::npos ? "" : word.substr(0, slash + 1);
  std::string prefix = slash == std::string::npos ? word : word.substr(slash + 1);

  fs::path folder;
  try {
    folder = folder_text.empty() ? fs::path(".") : base::env::expand_user(folder_text);
  } catch (const std::exception&) {
    return {};  // "~nobody/": an unknown user has no folder to list
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(folder, ec);
  if (ec) return {};
  auto entries = list(absolute.string(), request);
  if (!entries) return {};

  // Counted back from the cursor over the last part only: "src/te" gives -2, so "src/" stays as
  // typed.
  int start = -static_cast<int>(base::text::length(prefix));
  bool show_hidden = !prefix.empty() && prefix[0] == '.';
  std::vector<CompletionItem> items;
  // Names sharing a prefix lie together in sorted order. For "te" among "tap", "term", "text" and
  // "tmp", the search lands on "term" and the loop ends at "tmp".
  auto from = std::lower_bound(entries->begin(), entries->end(), prefix,
                               [](const Entry& e, const std::string& p) { return e.name < p; });
  for (auto e = from; e != entries->end() && base::text::starts_with(e->name, prefix); ++e) {
    if (items.size() >= options_.max_items) break;
    if (e->name[0] == '.' && !show_hidden) continue;
    if (options_.directories_only && !e->is_folder) continue;
    items.push_back({e->is_folder ? e->name + "/" : e->name, start, {}, ItemKind::Path, {}});
  }
  return items;
}

}  // namespace term::editor
