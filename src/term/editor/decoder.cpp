#include "term/editor/decoder.h"

#include <array>
#include <optional>

#include "base/text.h"

namespace term::editor {
namespace {

constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// Longer than any sequence a terminal sends for a key; beyond it the bytes are not one.
constexpr size_t kMaxSequence = 32;

std::string control_name(unsigned char b) {
  switch (b) {
    case 0x00: return "C-@";
    case 0x09: return "tab";
    case 0x0d: return "enter";
    case 0x1c: return "C-\\";
    case 0x1d: return "C-]";
    case 0x1e: return "C-^";
    case 0x1f: return "C-_";
    case 0x7f: return "backspace";
    default: return std::string("C-") + static_cast<char>('a' + b - 1);
  }
}

std::string modifiers(int param) {
  int m = param > 1 ? param - 1 : 0;
  std::string prefix;
  if (m & 4) prefix += "C-";
  if (m & 2) prefix += "M-";
  if (m & 1) prefix += "S-";
  return prefix;
}

std::optional<std::string> tilde_key(int n) {
  switch (n) {
    case 1: case 7: return "home";
    case 2: return "insert";
    case 3: return "delete";
    case 4: case 8: return "end";
    case 5: return "pageup";
    case 6: return "pagedown";
    default: break;
  }
  // F1-F5 are 11-15, F6-F10 are 17-21, F11 and F12 are 23 and 24.
  static constexpr std::array<const char*, 14> kFunctionKeys = {
      "f1", "f2", "f3", "f4", "f5", nullptr, "f6", "f7", "f8", "f9", "f10", nullptr, "f11", "f12"};
  if (n < 11 || n > 24 || kFunctionKeys[static_cast<size_t>(n - 11)] == nullptr) return std::nullopt;
  return std::string(kFunctionKeys[static_cast<size_t>(n - 11)]);
}

std::optional<std::string> letter_key(char final_byte) {
  switch (final_byte) {
    case 'A': return "up";
    case 'B': return "down";
    case 'C': return "right";
    case 'D': return "left";
    case 'H': return "home";
    case 'F': return "end";
    case 'P': return "f1";
    case 'Q': return "f2";
    case 'R': return "f3";
    case 'S': return "f4";
    default: return std::nullopt;
  }
}

// The key a complete CSI sequence stands for; "paste-start" opens a paste; nothing for
// sequences the editor has no use for (mouse, focus, private replies).
std::optional<std::string> csi_key(std::string_view params, char final_byte) {
  if (!params.empty() && (params[0] < '0' || params[0] > '9') && params[0] != ';') return std::nullopt;
  std::vector<int> nums;
  for (const auto& part : base::text::split(params, ";")) {
    auto n = base::text::parse_int(part);
    nums.push_back(n && *n >= 0 && *n < 100000 ? static_cast<int>(*n) : 0);
  }
  int mod = nums.size() > 1 ? nums[1] : 1;
  if (final_byte == '~') {
    if (nums.empty()) return std::nullopt;
    if (nums[0] == 200) return "paste-start";
    auto key = tilde_key(nums[0]);
    if (!key) return std::nullopt;
    return modifiers(mod) + *key;
  }
  if (final_byte == 'Z') return "S-tab";
  auto key = letter_key(final_byte);
  if (!key) return std::nullopt;
  return modifiers(mod) + *key;
}

size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::vector<Key> KeyDecoder::feed(std::string_view bytes) {
  held_.append(bytes);
  std::vector<Key> out;
  size_t pos = 0;
  while (pos < held_.size() || paste_open_) {
    if (paste_open_) {
      held_.erase(0, pos);
      pos = 0;
      take_paste(out);
      if (paste_open_) return out;
      continue;
    }
    size_t used = decode_one(pos, false, out);
    if (used == 0) break;
    pos += used;
  }
  held_.erase(0, pos);
  return out;
}

std::vector<Key> KeyDecoder::flush() {
  std::vector<Key> out;
  if (paste_open_) return out;
  size_t pos = 0;
  while (pos < held_.size() && !paste_open_) pos += decode_one(pos, true, out);
  held_.erase(0, pos);
  if (paste_open_) {
    auto more = feed("");
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

void KeyDecoder::take_paste(std::vector<Key>& out) {
  size_t end = held_.find(kPasteEnd);
  if (end != std::string::npos) {
    paste_.append(held_, 0, end);
    held_.erase(0, end + kPasteEnd.size());
    paste_open_ = false;
    out.push_back(Key::paste(base::text::to_valid_utf8(paste_)));
    paste_.clear();
    return;
  }
  // Keep a tail that may be the start of the end marker.
  size_t keep = std::min(held_.size(), kPasteEnd.size() - 1);
  while (keep > 0 && held_.compare(held_.size() - keep, keep, kPasteEnd.substr(0, keep)) != 0) --keep;
  paste_.append(held_, 0, held_.size() - keep);
  held_.erase(0, held_.size() - keep);
  if (paste_.size() >= kMaxPaste) {
    // Hand on what came so far, cut at a character boundary.
    size_t cut = paste_.size();
    while (cut > 0 && is_continuation(paste_[cut - 1])) --cut;
    if (cut > 0 && utf8_length(static_cast<unsigned char>(paste_[cut - 1])) > 1) --cut;
    if (cut == 0) cut = paste_.size();
    out.push_back(Key::paste(base::text::to_valid_utf8(std::string_view(paste_).substr(0, cut))));
    paste_.erase(0, cut);
  }
}

size_t KeyDecoder::decode_one(size_t pos, bool final, std::vector<Key>& out) {
  auto b = static_cast<unsigned char>(held_[pos]);
  if (b == 0x1b) return decode_escape(pos, final, out);
  if (b < 0x20 || b == 0x7f) {
    out.push_back(Key::named(control_name(b)));
    return 1;
  }
  if (b < 0x80) {
    out.push_back(Key::typed(std::string_view(&held_[pos], 1)));
    return 1;
  }
  size_t n = utf8_length(b);
  size_t have = std::min(n, held_.size() - pos);
  bool continuations = n > 0;
  for (size_t i = 1; i < have; ++i) continuations = continuations && is_continuation(held_[pos + i]);
  if (continuations && have < n && !final) return 0;
  std::string_view seq = std::string_view(held_).substr(pos, n);
  if (continuations && have == n && base::text::valid_utf8(seq)) {
    out.push_back(Key::typed(seq));
    return n;
  }
  out.push_back(Key::typed(kReplacement));
  return 1;
}

size_t KeyDecoder::decode_escape(size_t pos, bool final, std::vector<Key>& out) {
  if (pos + 1 >= held_.size()) {
    if (!final) return 0;
    out.push_back(Key::named("escape"));
    return 1;
  }
  char next = held_[pos + 1];
  if (next == '[') {
    size_t j = pos + 2;
    while (j < held_.size() && j - pos < kMaxSequence) {
      auto c = static_cast<unsigned char>(held_[j]);
      if (c >= 0x40 && c <= 0x7e) {
        std::string_view params = std::string_view(held_).substr(pos + 2, j - pos - 2);
        if (auto name = csi_key(params, static_cast<char>(c))) {
          if (*name == "paste-start") paste_open_ = true;
          else out.push_back(Key::named(*name));
        }
        return j - pos + 1;
      }
      if (c < 0x20 || c > 0x3f) break;  // not a CSI sequence after all
      ++j;
    }
    if (j >= held_.size() && j - pos < kMaxSequence && !final) return 0;
    out.push_back(Key::named("M-["));
    return 2;
  }
  if (next == 'O') {
    if (pos + 2 >= held_.size()) {
      if (!final) return 0;
      out.push_back(Key::named("M-O"));
      return 2;
    }
    char f = held_[pos + 2];
    if (f == 'M') {
      out.push_back(Key::named("enter"));
      return 3;
    }
    if (auto name = letter_key(f)) {
      out.push_back(Key::named(*name));
      return 3;
    }
    out.push_back(Key::named("M-O"));
    return 2;
  }
  if (next == '\x1b') {
    out.push_back(Key::named("escape"));
    return 1;
  }
  std::vector<Key> inner;
  size_t used = decode_one(pos + 1, final, inner);
  if (used == 0) return 0;
  for (const Key& k : inner) out.push_back(Key::named("M-" + k.name));
  return used + 1;
}

}  // namespace term::editor
