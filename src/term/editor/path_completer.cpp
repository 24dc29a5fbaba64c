#include "term/editor/path_completer.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/env.h"
#include "base/text.h"

namespace term::editor {

namespace fs = std::filesystem;

std::vector<CompletionItem> PathCompleter::complete(const CompletionRequest& request) {
  const std::string& word = request.text_before_cursor;
  if (word == "~") return {CompletionItem{"~/", -1, {}, ItemKind::Path, {}}};
  size_t slash = word.rfind('/');
  std::string folder_text = slash == std::string::npos ? "" : word.substr(0, slash + 1);
  std::string prefix = slash == std::string::npos ? word : word.substr(slash + 1);

  fs::path folder;
  try {
    folder = folder_text.empty() ? fs::path(".") : base::env::expand_user(folder_text);
  } catch (const std::exception&) {
    return {};  // "~nobody/": an unknown user has no folder to list
  }

  struct Found {
    std::string name;
    bool is_folder;
  };
  std::vector<Found> found;
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  size_t read = 0;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (request.cancelled() || ++read > options_.max_items * 10 || found.size() >= options_.max_items) break;
    std::string name = it->path().filename().string();
    if (!base::text::starts_with(name, prefix)) continue;
    if (name[0] == '.' && (prefix.empty() || prefix[0] != '.')) continue;
    std::error_code type_ec;
    bool is_folder = it->is_directory(type_ec);
    if (options_.directories_only && !is_folder) continue;
    found.push_back({base::text::to_valid_utf8(name), is_folder});
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });

  int start = -static_cast<int>(base::text::length(prefix));
  std::vector<CompletionItem> items;
  items.reserve(found.size());
  for (const Found& f : found) {
    std::string text = f.is_folder ? f.name + "/" : f.name;
    items.push_back({text, start, {}, ItemKind::Path, {}});
  }
  return items;
}

}  // namespace term::editor
