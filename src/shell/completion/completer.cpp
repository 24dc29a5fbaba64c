#include "shell/completion/completer.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "shell/completion/analysis.h"
#include "shell/completion/line.h"
#include "shell/completion/palette.h"
#include "term/editor/path_completer.h"

namespace shell::completion {

namespace text = base::text;
using term::editor::CompletionItem;
using term::editor::CompletionRequest;
using term::editor::ItemKind;

namespace {

int back(size_t code_points) { return -static_cast<int>(code_points); }

class TovrinCompleter final : public term::editor::Completer {
 public:
  TovrinCompleter(const cli::Command& group, ProjectSource project)
      : group_(group), project_(std::move(project)), palette_kind_(palette_completion_class()) {}

  std::vector<CompletionItem> complete(const CompletionRequest& request) override {
    const std::string& before = request.text_before_cursor;
    Project here = project_ ? project_() : std::nullopt;
    if (opens_palette(before)) return palette_items(before, here);
    TypedWords typed = read_typed_words(before);
    detail::Analysis found = detail::analyse(group_, typed.tokens, typed.word, here);
    if (found.path_kind) return path_items(typed, *found.path_kind, request);
    std::vector<CompletionItem> items;
    for (Candidate& c : found.candidates) {
      auto text = fits_as_is(typed, c.text) ? std::optional(c.text) : quote_word(c.text, typed.quote);
      if (!text) continue;
      std::string shown = *text == c.text ? std::string() : std::move(c.text);
      items.push_back({std::move(*text), back(typed.raw_length), std::move(c.meta), ItemKind::Plain, std::move(shown)});
    }
    return items;
  }

 private:
  // The palette's one word, slash included, is replaced whole.
  std::vector<CompletionItem> palette_items(const std::string& before, const Project& here) const {
    SplitLine split = split_line(before);
    int start = back(text::length(text::lstrip(before)));
    std::vector<CompletionItem> items;
    for (Candidate& c : completions_for(group_, split.tokens, split.word, here)) {
      items.push_back({std::move(c.text), start, std::move(c.meta), palette_kind_, {}});
    }
    return items;
  }

  // Names from the path completer, run on the word alone (quotes removed). Its items replace
  // the word's last part; one that needs quoting replaces the whole word instead.
  std::vector<CompletionItem> path_items(const TypedWords& typed, PathKind kind, const CompletionRequest& request) {
    auto& lister = kind == PathKind::DIRECTORIES ? directories_ : files_;
    std::u32string word = text::decode(typed.word);
    std::optional<int> kept_for;  // the items of one listing all replace the same last part
    std::string kept;
    std::vector<CompletionItem> items;
    for (CompletionItem& item : lister.complete({typed.word, request.cancel})) {
      if (kept_for != item.start) {
        size_t back_by = std::min(word.size(), static_cast<size_t>(-static_cast<long long>(item.start)));
        kept = text::encode(word.substr(0, word.size() - back_by));
        kept_for = item.start;
      }
      std::string full = kept + item.text;
      if (fits_as_is(typed, full)) {
        items.push_back(std::move(item));
      } else if (auto quoted = quote_word(full, typed.quote)) {
        items.push_back({std::move(*quoted), back(typed.raw_length), std::move(item.meta), item.kind, item.text});
      }
    }
    return items;
  }

  // A value goes on the line as it is only where no quote was typed and none is needed;
  // otherwise it replaces the whole word, quoted so the shell reads it back as one word.
  static bool fits_as_is(const TypedWords& typed, const std::string& value) {
    return !typed.quote && reads_back_as_is(value);
  }

  const cli::Command& group_;
  ProjectSource project_;
  ItemKind palette_kind_;
  term::editor::PathCompleter files_{{.directories_only = false}};
  term::editor::PathCompleter directories_{{.directories_only = true}};
};

}  // namespace

std::shared_ptr<term::editor::Completer> make_completer(const cli::Command& group, ProjectSource project) {
  return std::make_shared<TovrinCompleter>(group, std::move(project));
}

term::editor::ItemKind palette_completion_class() { return ItemKind::Palette; }

}  // namespace shell::completion
