// Completes a file or folder name: the word handed over is a path being typed; its last
// part is completed from the folder before it ("~" and "~user" expanded).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "term/editor/completion.h"

namespace term::editor {

struct PathCompleterOptions {
  /// Offer folders only.
  bool directories_only = false;
  /// At most this many names are offered, and at most ten times as many entries read, so a
  /// huge folder cannot hold up the menu.
  size_t max_items = 1000;
};

class PathCompleter final : public Completer {
 public:
  explicit PathCompleter(PathCompleterOptions options = {}) : options_(options) {}

  /// Items for `request.text_before_cursor` taken as the path typed so far: names in its
  /// folder that begin with its last part, sorted, folders with a trailing "/", hidden names
  /// only when the last part begins with ".". Each replaces the last part.
  std::vector<CompletionItem> complete(const CompletionRequest& request) override;

 private:
  struct Entry {
    std::string name;
    bool is_folder = false;
  };
  /// The last folder read, kept while the folder is unchanged, so each key press of a word
  /// typed in a large folder does not read it again.
  struct Listing {
    std::string folder;  // absolute
    dev_t device = 0;
    ino_t inode = 0;
    long long modified_ns = 0;
    std::shared_ptr<const std::vector<Entry>> entries;  // sorted by name
  };
  /// The sorted entries of `folder`; null when it cannot be read or the request was
  /// cancelled.
  std::shared_ptr<const std::vector<Entry>> list(const std::string& folder, const CompletionRequest& request);

  PathCompleterOptions options_;
  std::mutex mutex_;
  std::optional<Listing> cached_;
};

}  // namespace term::editor
