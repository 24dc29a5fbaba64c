// A member of a project file the user edits by hand (kernel-metadata.json, runtime.json), kept
// as it was written. Such a member may hold any JSON value or be missing, and the program reads
// it as the tool's first, Python version did: by its truth, by str() where a message quotes it,
// by repr() where it is shown as a literal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace project {

class Written {
 public:
  enum class Kind { absent, null, boolean, number, text, list, object };

  /// A member that is not there.
  Written() = default;
  /// A member holding `value`.
  explicit Written(base::Json value);
  /// The member `key` of `object`; absent when `object` is not an object or lacks it.
  static Written member(const base::Json& object, std::string_view key);

  Kind kind() const;
  bool present() const { return value_.has_value(); }

  /// Python's truth of the value (false, null, 0, "", [] and {} are false); false when absent.
  bool truth() const;
  /// truth(), or `absent` when the member is missing (a null is there, and false).
  bool truth_or(bool absent) const;

  /// The value when it is JSON text; nothing otherwise.
  std::optional<std::string> text() const;
  /// Python's str() of the value ("None", "True", "5", "['a']" as one-line JSON, text as it is);
  /// "None" when absent, as dict.get reads a missing key.
  std::string shown() const;
  /// shown(), or `absent` when the member is missing.
  std::string shown_or(std::string_view absent) const;
  /// shown() of each item when the value is a list; empty otherwise.
  std::vector<std::string> shown_items() const;
  /// Python's repr() of the value (text in quotes); "None" when absent.
  std::string literal() const;
  /// The value in the JSON library's compact form ("[1,2]", "true"); empty when absent.
  std::string json_text() const;

  /// The value for a rewrite of its file, or for the push request built from it; null when absent.
  const base::Json* json() const { return value_ ? &*value_ : nullptr; }

  /// Equal as JSON values, a missing member counting as null (as dict.get reads it).
  bool operator==(const Written& other) const;

 private:
  std::optional<base::Json> value_;
};

}  // namespace project
