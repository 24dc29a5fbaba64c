#include "term/editor/key.h"

#include "base/text.h"

namespace term::editor {

std::vector<Key> keys_from_script(std::string_view script) {
  std::vector<Key> keys;
  size_t i = 0;
  while (i < script.size()) {
    if (script.substr(i, 2) == "<<") {
      keys.push_back(Key::typed("<"));
      i += 2;
      continue;
    }
    if (script[i] == '<') {
      size_t close = script.find('>', i + 1);
      if (close != std::string_view::npos && close > i + 1) {
        keys.push_back(Key::named(script.substr(i + 1, close - i - 1)));
        i = close + 1;
        continue;
      }
    }
    // One UTF-8 character.
    size_t n = 1;
    auto lead = static_cast<unsigned char>(script[i]);
    if (lead >= 0xF0) n = 4;
    else if (lead >= 0xE0) n = 3;
    else if (lead >= 0xC0) n = 2;
    n = std::min(n, script.size() - i);
    keys.push_back(Key::typed(script.substr(i, n)));
    i += n;
  }
  return keys;
}

}  // namespace term::editor
