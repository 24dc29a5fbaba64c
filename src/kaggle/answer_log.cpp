#include "kaggle/answer_log.h"

#include <utility>

#include "base/text.h"
#include "kaggle/errors.h"

namespace kaggle {

LogAnswerScanner::LogAnswerScanner(std::string member, Sink sink, std::size_t other_limit)
    : member_(std::move(member)), sink_(std::move(sink)), other_limit_(other_limit) {}

namespace {

ProtocolError not_json(const json_scan::Malformed& e) {
  return ProtocolError("The log answer is not valid JSON near byte " + std::to_string(e.offset()) + ": " + e.what());
}

}  // namespace

void LogAnswerScanner::feed(std::string_view bytes) {
  try {
    scanner_.feed(bytes);
  } catch (const json_scan::Malformed& e) {
    throw not_json(e);
  }
}

base::Json LogAnswerScanner::finish() {
  try {
    scanner_.finish();
  } catch (const json_scan::Malformed& e) {
    throw not_json(e);
  }
  // Bytes that are not UTF-8 are refused in the members kept beside the log (they could not even
  // be sent back, as a page token is), but for the output files' names, which cost their file
  // alone: whoever fetches them judges them one by one.
  for (const auto& [name, member] : others_.items()) {
    if (!base::text::valid_utf8(name) || (name != "files" && !json_scan::all_utf8(member))) {
      throw ProtocolError("The log answer is not valid JSON: a member beside the log holds bytes that are not UTF-8");
    }
  }
  return std::move(others_);
}

void LogAnswerScanner::check_bound() const {
  if (other_used_ + value_.size() > other_limit_) {
    throw ProtocolError("The log answer's other members are longer than " + std::to_string(other_limit_) + " bytes");
  }
}

void LogAnswerScanner::keep_if_complete() {
  check_bound();
  if (!value_.complete()) return;
  other_used_ += value_.size();
  others_[name_] = value_.take();
}

void LogAnswerScanner::open(char bracket) {
  // No deeper than a strict reader reads: what is kept is walked by recursion, and a few MiB of
  // brackets would overflow the stack.
  if (scanner_.depth() > static_cast<std::size_t>(base::json::MAX_DEPTH)) {
    throw json_scan::Malformed(scanner_.here(), "nesting deeper than " + std::to_string(base::json::MAX_DEPTH));
  }
  if (scanner_.depth() == 1) {
    if (bracket != '{') throw json_scan::Malformed(scanner_.offset(), "the answer is not an object");
    return;
  }
  value_.open(bracket);
  check_bound();
}

void LogAnswerScanner::close(char bracket) {
  if (scanner_.depth() == 0) return;
  value_.close(bracket);
  keep_if_complete();
}

bool LogAnswerScanner::string_start(bool key) {
  const std::size_t depth = scanner_.depth();
  if (depth == 0) throw json_scan::Malformed(scanner_.offset(), "the answer is not an object");
  if (depth == 1 && key) {
    part_ = Part::Name;
    name_.clear();
  } else if (depth == 1 && name_ == member_) {
    part_ = Part::Log;
    others_.erase(member_);
  } else {
    part_ = Part::Other;
    value_.string_start(key);
  }
  return true;
}

void LogAnswerScanner::text(std::string_view piece) {
  switch (part_) {
    case Part::Name:
      other_used_ += piece.size();
      check_bound();
      name_ += piece;
      break;
    case Part::Log: sink_(piece); break;
    case Part::Other:
      value_.text(piece);
      check_bound();
      break;
  }
}

void LogAnswerScanner::string_end() {
  if (part_ != Part::Other) return;
  value_.string_end();
  keep_if_complete();
}

void LogAnswerScanner::scalar(std::string_view token) {
  if (scanner_.depth() == 0) throw json_scan::Malformed(scanner_.offset(), "the answer is not an object");
  value_.scalar(token);
  keep_if_complete();
}

}  // namespace kaggle
