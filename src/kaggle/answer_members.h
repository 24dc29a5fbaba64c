// The members of an answer that a call reads, taken as the answer arrives: the rest (a dataset's
// files, a kernel's source) is passed over unkept, however long, so that the size of an answer
// costs time alone. What is kept is bounded.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "kaggle/json_scan.h"

namespace kaggle {

/// What an AnswerMembers keeps passed its bound.
class KeptTooLong : public std::exception {
 public:
  const char* what() const noexcept override { return "the members kept are too long"; }
};

class AnswerMembers final : private json_scan::Handler {
 public:
  /// Keeps the top-level members `names` names, in either spelling wire reads ("ownerRef" and
  /// "owner_ref"), at most `limit` bytes of the answer for all of them together.
  AnswerMembers(std::span<const std::string_view> names, std::size_t limit);

  /// Throws json_scan::Malformed as soon as the bytes cannot be JSON, or nest deeper than
  /// base::json::MAX_DEPTH; KeptTooLong past the bound.
  void feed(std::string_view bytes);
  /// Once the whole answer has come: the members kept of an object (a name repeated keeps its
  /// last value), null for any other value (nothing of it is kept), nothing for blank text.
  /// Throws json_scan::Malformed when the text ends early or a text kept is not UTF-8.
  std::optional<base::Json> finish();

 private:
  enum class Top { None, Object, Other };

  void open(char bracket) override;
  void close(char bracket) override;
  bool string_start(bool key) override;
  void text(std::string_view piece) override;
  void string_end() override;
  void scalar(std::string_view token) override;
  bool wanted(std::string_view name) const;
  void keep_if_complete();
  void check_bound() const;

  json_scan::Scanner scanner_{*this};
  std::vector<std::string> names_;
  std::size_t longest_ = 0;  // of names_: a longer name is none of them
  std::size_t limit_;
  std::size_t used_ = 0;  // by the members kept so far
  base::Json kept_ = base::Json::object();
  Top top_ = Top::None;
  std::string name_;  // of the member being read
  bool in_name_ = false;
  bool name_too_long_ = false;
  bool keeping_ = false;  // the value being read is kept
  json_scan::Builder value_;
};

}  // namespace kaggle
