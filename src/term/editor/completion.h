// Completion: the items a completer offers, the completer interface, and the state of an
// open menu (its items, the highlighted one, and the line it was opened on).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "term/editor/buffer.h"

namespace term::editor {

/// Rows an open menu takes on screen at most (and how far a page key moves in it).
inline constexpr size_t kMenuRows = 8;

/// What an item stands for. The editor treats every kind alike; key bindings may not (the
/// shell's Enter keeps a highlighted palette entry on the line instead of running it).
enum class ItemKind : std::uint8_t { Plain, Palette, Path };

struct CompletionItem {
  /// The text put on the line.
  std::string text;
  /// Code points before the cursor that the text replaces, as zero or a negative number.
  int start = 0;
  /// One line shown beside the item in the menu.
  std::string meta;
  ItemKind kind = ItemKind::Plain;
  /// What the menu shows for the item; the text when empty.
  std::string display;

  const std::string& shown() const { return display.empty() ? text : display; }
  friend bool operator==(const CompletionItem&, const CompletionItem&) = default;
};

/// One request: the text before the cursor (text after it is never handed over) and a flag
/// that turns true when the answer is no longer wanted.
struct CompletionRequest {
  std::string text_before_cursor;
  const std::atomic<bool>* cancel = nullptr;

  bool cancelled() const { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }
};

/// Produces the items for a request. Runs on the editor's completion thread: it must not
/// print, and should look at `cancelled()` during long work.
class Completer {
 public:
  virtual ~Completer() = default;
  virtual std::vector<CompletionItem> complete(const CompletionRequest& request) = 0;
};

/// `buffer` with `item` applied: the replaced code points before the cursor give way to the
/// item's text and the cursor goes after it.
Buffer apply_item(const Buffer& buffer, const CompletionItem& item);

/// The text every item would add after the cursor, when all of them keep what is typed
/// before it (the common part Tab inserts); empty otherwise.
std::u32string common_part(const Buffer& buffer, const std::vector<CompletionItem>& items);

/// An open completion menu.
class CompletionState {
 public:
  /// A menu over `items` for the line `original`, nothing highlighted.
  CompletionState(Buffer original, std::vector<CompletionItem> items);

  const std::vector<CompletionItem>& items() const { return items_; }
  /// The line as it was when the menu opened.
  const Buffer& original() const { return original_; }
  std::optional<size_t> highlighted() const { return highlighted_; }
  const CompletionItem* highlighted_item() const;

  /// Moves the highlight and returns the line it gives (the original line for none).
  Buffer highlight(std::optional<size_t> index);
  /// Where the highlight lands `count` steps on or back, passing through "none" between the
  /// last item and the first, as Tab and Shift-Tab cycle.
  std::optional<size_t> step(int count) const;

  /// The first row to show in a menu `rows` high, keeping the highlight in view.
  size_t first_visible(size_t rows) const;
  /// The leftmost replaced position, in code points before the cursor of the original line.
  int widest_start() const;

 private:
  Buffer original_;
  std::vector<CompletionItem> items_;
  std::optional<size_t> highlighted_;
  mutable size_t first_visible_ = 0;
};

}  // namespace term::editor
