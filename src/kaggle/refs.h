// Kernel and dataset references, checked before they become URL parts or file names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kaggle {

/// "owner/slug" with an optional version ("owner/slug/3").
struct Ref {
  std::string owner;
  std::string slug;
  std::optional<long long> version;

  /// "owner/slug" (without the version).
  std::string text() const { return owner + "/" + slug; }
};

/// True when `part` is a reference part: a letter or digit, then letters, digits, ".", "_", "-";
/// "." and ".." alone never pass.
bool is_ref_part(std::string_view part);

/// `text` as owner and slug when it is exactly "owner/slug" with both parts reference parts
/// (no version, no blanks around it); nothing otherwise.
std::optional<Ref> split_owner_slug(std::string_view text);

/// The refusal of a text that is no reference: "Invalid <what> reference '<text>': expected
/// owner/slug", the text as Python's repr() shows it.
base::ValueError invalid_ref(std::string_view what, std::string_view text);

/// The last "/" part of a reference once trailing "/" are removed ("owner/slug/" → "slug");
/// the whole text when it has no "/". Checks nothing.
std::string last_ref_part(std::string_view ref);

/// Parses "owner/slug", "owner/slug/N" or, with `default_owner`, a bare "slug".
/// Throws base::ValueError naming the text when it is not such a reference.
Ref parse_ref(std::string_view text, std::string_view what, std::string_view default_owner = "");

}  // namespace kaggle
