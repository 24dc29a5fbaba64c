// Completes a file or folder name: the word handed over is a path being typed; its last
// part is completed from the folder before it ("~" and "~user" expanded).
#pragma once

#include <cstddef>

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
  PathCompleterOptions options_;
};

}  // namespace term::editor
