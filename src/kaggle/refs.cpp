/*
 * Cuts slash-separated text into an owner, a slug and perhaps a version, judging the first two by
 * is_ref_part alone; nothing is looked up.
 */
#include "kaggle/refs.h"

#include <cctype>

#include "base/error.h"
#include "base/python_text.h"
#include "base/text.h"

namespace kaggle {

bool is_ref_part(std::string_view part) {
  if (part.empty() || !std::isalnum(static_cast<unsigned char>(part[0]))) return false;
  // The loop takes in the first byte again, so the 0x80 test covers it too: isalnum follows the C
  // locale and may accept such bytes.
  for (char c : part) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '.' || c == '_' || c == '-') || u >= 0x80) return false;
  }
  return true;
}

std::optional<Ref> split_owner_slug(std::string_view text) {
  auto parts = base::text::split(text, "/");
  if (parts.size() != 2 || !is_ref_part(parts[0]) || !is_ref_part(parts[1])) return std::nullopt;
  return Ref{parts[0], parts[1], std::nullopt};
}

base::ValueError invalid_ref(std::string_view what, std::string_view text) {
  return base::ValueError("Invalid " + std::string(what) + " reference " + base::python::repr(text) +
                          ": expected owner/slug");
}

std::string last_ref_part(std::string_view ref) {
  while (!ref.empty() && ref.back() == '/') ref.remove_suffix(1);
  auto slash = ref.rfind('/');
  return std::string(slash == std::string_view::npos ? ref : ref.substr(slash + 1));
}

Ref parse_ref(std::string_view text, std::string_view what, std::string_view default_owner) {
  std::string trimmed = base::text::strip(text);
  auto parts = base::text::split(trimmed, "/");
  auto bad = [&]() { return invalid_ref(what, trimmed); };
  // A bare "slug" becomes two parts here, so the default owner passes the same check as a typed
  // one.
  if (parts.size() == 1 && !default_owner.empty()) parts.insert(parts.begin(), std::string(default_owner));
  if (parts.size() < 2 || parts.size() > 3) throw bad();
  if (!is_ref_part(parts[0]) || !is_ref_part(parts[1])) throw bad();
  Ref ref{parts[0], parts[1], std::nullopt};
  if (parts.size() == 3) {
    // Digits only, so no sign gets through, and nine at most: the largest version is 999999999,
    // which stoll reads without overflow. An empty third part is refused.
    if (parts[2].empty() || parts[2].find_first_not_of("0123456789") != std::string::npos || parts[2].size() > 9) {
      throw bad();
    }
    ref.version = std::stoll(parts[2]);
  }
  return ref;
}

}  // namespace kaggle
