#include "term/markup.h"

#include <optional>
#include <vector>

#include "base/text.h"

namespace term {
namespace {

struct OpenTag {
  std::string name;  ///< as written, blanks collapsed, lower case: what "[/name]" must match
  Style style;
};

std::string tag_key(std::string_view content) {
  return base::text::lower_ascii(base::text::join(base::text::split_whitespace(content), " "));
}

Style current_style(const std::vector<OpenTag>& stack) {
  Style style;
  for (const OpenTag& tag : stack) style = style.combined(tag.style);
  return style;
}

// Handles "[content]"; false when it is no tag and must print as typed.
bool apply_tag(std::string_view content, std::vector<OpenTag>& stack) {
  if (!content.empty() && content.front() == '/') {
    std::string key = tag_key(content.substr(1));
    if (stack.empty()) return false;
    if (key.empty()) {
      stack.pop_back();
      return true;
    }
    for (size_t i = stack.size(); i-- > 0;) {
      if (stack[i].name == key) {
        stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
    }
    return false;
  }
  if (content.empty() || base::text::is_space(static_cast<unsigned char>(content.front()))) {
    return false;
  }
  std::optional<Style> style = Style::parse(content);
  if (!style) return false;
  stack.push_back({tag_key(content), *style});
  return true;
}

}  // namespace

Text parse_markup(std::string_view markup) {
  Text out;
  std::vector<OpenTag> stack;
  std::string run;
  auto flush = [&] {
    out.append(run, current_style(stack));
    run.clear();
  };
  for (size_t i = 0; i < markup.size();) {
    char c = markup[i];
    if (c == '\\' && i + 1 < markup.size() && (markup[i + 1] == '[' || markup[i + 1] == '\\')) {
      run.push_back(markup[i + 1]);
      i += 2;
      continue;
    }
    if (c == '[') {
      size_t close = markup.find(']', i + 1);
      size_t reopen = markup.find('[', i + 1);
      if (close != std::string_view::npos && (reopen == std::string_view::npos || reopen > close)) {
        std::string_view content = markup.substr(i + 1, close - i - 1);
        std::vector<OpenTag> before = stack;
        if (apply_tag(content, stack)) {
          std::swap(before, stack);
          flush();
          std::swap(before, stack);
          i = close + 1;
          continue;
        }
      }
    }
    run.push_back(c);
    ++i;
  }
  flush();
  return out;
}

std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '[') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string strip_markup(std::string_view markup) { return parse_markup(markup).plain(); }

}  // namespace term
