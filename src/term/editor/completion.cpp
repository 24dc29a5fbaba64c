#include "term/editor/completion.h"

#include <algorithm>

#include "base/text.h"

namespace term::editor {
namespace {

size_t replaced_from(const Buffer& buffer, int start) {
  size_t back = start < 0 ? static_cast<size_t>(-static_cast<long long>(start)) : 0;
  return buffer.cursor() - std::min(back, buffer.cursor());
}

}  // namespace

Buffer apply_item(const Buffer& buffer, const CompletionItem& item) {
  size_t from = replaced_from(buffer, item.start);
  std::u32string inserted = clean_input(base::text::decode(item.text));
  std::u32string text = buffer.text().substr(0, from) + inserted + buffer.text().substr(buffer.cursor());
  return Buffer(text, from + inserted.size());
}

std::u32string common_part(const Buffer& buffer, const std::vector<CompletionItem>& items) {
  if (items.empty()) return {};
  std::optional<std::u32string> common;
  for (const CompletionItem& item : items) {
    size_t from = replaced_from(buffer, item.start);
    std::u32string_view typed = std::u32string_view(buffer.text()).substr(from, buffer.cursor() - from);
    std::u32string text = clean_input(base::text::decode(item.text));
    if (std::u32string_view(text).substr(0, typed.size()) != typed) return {};
    std::u32string rest = text.substr(typed.size());
    if (!common) {
      common = rest;
      continue;
    }
    size_t n = 0;
    while (n < common->size() && n < rest.size() && (*common)[n] == rest[n]) ++n;
    common->resize(n);
  }
  return common.value_or(std::u32string{});
}

CompletionState::CompletionState(Buffer original, std::vector<CompletionItem> items)
    : original_(std::move(original)), items_(std::move(items)) {}

const CompletionItem* CompletionState::highlighted_item() const {
  return highlighted_ ? &items_[*highlighted_] : nullptr;
}

Buffer CompletionState::highlight(std::optional<size_t> index) {
  if (index && *index >= items_.size()) index.reset();
  highlighted_ = index;
  return index ? apply_item(original_, items_[*index]) : original_;
}

std::optional<size_t> CompletionState::step(int count) const {
  if (items_.empty()) return std::nullopt;
  // Positions 0 … n-1 are the items and n is "none"; stepping goes round all n + 1.
  long long n = static_cast<long long>(items_.size());
  long long at = highlighted_ ? static_cast<long long>(*highlighted_) : n;
  long long to = ((at + count) % (n + 1) + (n + 1)) % (n + 1);
  if (to == n) return std::nullopt;
  return static_cast<size_t>(to);
}

size_t CompletionState::first_visible(size_t rows) const {
  if (rows == 0 || items_.size() <= rows) return first_visible_ = 0;
  first_visible_ = std::min(first_visible_, items_.size() - rows);
  if (highlighted_) {
    if (*highlighted_ < first_visible_) first_visible_ = *highlighted_;
    if (*highlighted_ >= first_visible_ + rows) first_visible_ = *highlighted_ + 1 - rows;
  }
  return first_visible_;
}

int CompletionState::widest_start() const {
  int start = 0;
  for (const CompletionItem& item : items_) start = std::min(start, item.start);
  return start;
}

}  // namespace term::editor
