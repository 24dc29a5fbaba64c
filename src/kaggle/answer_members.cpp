#include "kaggle/answer_members.h"

#include <algorithm>

#include "kaggle/wire.h"

namespace kaggle {

AnswerMembers::AnswerMembers(std::span<const std::string_view> names, std::size_t limit) : limit_(limit) {
  for (std::string_view name : names) {
    for (std::string spelling : {std::string(name), wire::snake_case(name)}) {
      longest_ = std::max(longest_, spelling.size());
      names_.push_back(std::move(spelling));
    }
  }
}

void AnswerMembers::feed(std::string_view bytes) { scanner_.feed(bytes); }

std::optional<base::Json> AnswerMembers::finish() {
  scanner_.finish();
  if (top_ == Top::None) return std::nullopt;
  if (top_ == Top::Other) return base::Json();
  // Strict JSON holds UTF-8 alone; only what is kept is looked at.
  if (!json_scan::all_utf8(kept_)) throw json_scan::Malformed(scanner_.offset(), "a text that is not UTF-8");
  return std::move(kept_);
}

bool AnswerMembers::wanted(std::string_view name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

void AnswerMembers::check_bound() const {
  if (used_ + value_.size() > limit_) throw KeptTooLong();
}

void AnswerMembers::keep_if_complete() {
  check_bound();
  if (!value_.complete()) return;
  used_ += value_.size() + name_.size();
  kept_[name_] = value_.take();
  keeping_ = false;
}

void AnswerMembers::open(char bracket) {
  const std::size_t depth = scanner_.depth();
  // What is passed over is bounded too: each level open costs a byte of the scanner's.
  if (depth > static_cast<std::size_t>(base::json::MAX_DEPTH)) throw json_scan::Malformed(scanner_.here(), "nesting too deep");
  if (depth == 1) {
    top_ = bracket == '{' ? Top::Object : Top::Other;
    return;
  }
  if (!keeping_) return;
  value_.open(bracket);
  check_bound();
}

void AnswerMembers::close(char bracket) {
  if (!keeping_ || scanner_.depth() == 0) return;
  value_.close(bracket);
  keep_if_complete();
}

bool AnswerMembers::string_start(bool key) {
  const std::size_t depth = scanner_.depth();
  if (depth == 0) top_ = Top::Other;
  in_name_ = key && depth == 1 && top_ == Top::Object;
  if (in_name_) {
    name_.clear();
    name_too_long_ = false;
    return true;
  }
  if (keeping_) value_.string_start(key);
  return keeping_;
}

void AnswerMembers::text(std::string_view piece) {
  if (!in_name_) {
    value_.text(piece);
    check_bound();
  } else if (!name_too_long_) {
    // A name longer than every wanted one is none of them, however long it goes on.
    name_too_long_ = name_.size() + piece.size() > longest_;
    if (!name_too_long_) name_ += piece;
  }
}

void AnswerMembers::string_end() {
  if (in_name_) {
    in_name_ = false;
    keeping_ = !name_too_long_ && wanted(name_);
    return;
  }
  if (!keeping_) return;
  value_.string_end();
  keep_if_complete();
}

void AnswerMembers::scalar(std::string_view token) {
  if (scanner_.depth() == 0) top_ = Top::Other;
  if (!keeping_) return;
  value_.scalar(token);
  keep_if_complete();
}

}  // namespace kaggle
