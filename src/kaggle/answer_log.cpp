#include "kaggle/answer_log.h"

#include <cstring>
#include <utility>

#include "kaggle/errors.h"

namespace kaggle {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr unsigned REPLACEMENT = 0xFFFD;

}  // namespace

LogAnswerScanner::LogAnswerScanner(std::string member, Sink sink, std::size_t other_limit)
    : member_(std::move(member)), sink_(std::move(sink)), other_limit_(other_limit) {}

void LogAnswerScanner::fail(const std::string& why) const {
  throw ProtocolError("The log answer is not valid JSON near byte " + std::to_string(offset_) + ": " + why);
}

void LogAnswerScanner::add_other(char c) {
  if (++other_used_ > other_limit_) {
    throw ProtocolError("The log answer's other members are longer than " + std::to_string(other_limit_) + " bytes");
  }
  (state_ == State::InKey ? key_ : value_) += c;
}

void LogAnswerScanner::feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (state_ == State::InLog) {
      i = log_bytes(bytes, i);
      continue;
    }
    char c = bytes[i++];
    ++offset_;
    any_byte_ = true;
    switch (state_) {
      case State::Start:
        if (is_blank(c)) break;
        if (c != '{') fail("the answer is not an object");
        state_ = State::Key;
        break;
      case State::Key:
        if (is_blank(c)) break;
        if (c == '}' && others_.empty() && key_.empty()) {
          state_ = State::End;
          break;
        }
        if (c != '"') fail("a member name was expected");
        key_.clear();
        state_ = State::InKey;
        escaped_ = false;
        add_other(c);
        break;
      case State::InKey:
        add_other(c);
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          try {
            key_ = base::json::parse(key_).get<std::string>();
          } catch (const std::exception&) {
            fail("a member name is not a string");
          }
          state_ = State::Colon;
        }
        break;
      case State::Colon:
        if (is_blank(c)) break;
        if (c != ':') fail("\":\" was expected after a member name");
        state_ = State::Value;
        break;
      case State::Value:
        if (is_blank(c)) break;
        value_start(c);
        break;
      case State::Other:
        other_byte(c);
        break;
      case State::Next:
        if (is_blank(c)) break;
        if (c == ',') {
          state_ = State::Key;
        } else if (c == '}') {
          state_ = State::End;
        } else {
          fail("\",\" or \"}\" was expected");
        }
        break;
      case State::End:
        if (!is_blank(c)) fail("text follows the answer");
        break;
      case State::InLog: break;
    }
  }
}

void LogAnswerScanner::value_start(char c) {
  if (c == '"' && key_ == member_) {
    state_ = State::InLog;
    escape_ = 0;
    high_ = 0;
    others_.erase(member_);
    return;
  }
  value_.clear();
  depth_ = 0;
  in_string_ = false;
  escaped_ = false;
  state_ = State::Other;
  other_byte(c);
}

void LogAnswerScanner::other_byte(char c) {
  if (in_string_) {
    add_other(c);
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      in_string_ = false;
    }
    return;
  }
  if (depth_ == 0 && (c == ',' || c == '}')) {
    end_other();
    state_ = c == ',' ? State::Key : State::End;
    return;
  }
  if (c == '"') in_string_ = true;
  if (c == '[' || c == '{') ++depth_;
  if (c == ']' || c == '}') {
    if (depth_ == 0) fail("an unmatched \"" + std::string(1, c) + "\"");
    --depth_;
  }
  add_other(c);
}

void LogAnswerScanner::end_other() {
  try {
    others_[key_] = base::json::parse(value_);
  } catch (const std::exception&) {
    fail("the value of \"" + key_ + "\" is not JSON");
  }
  value_.clear();
}

void LogAnswerScanner::emit_code_point(unsigned cp) {
  char out[4];
  std::size_t n;
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  sink_(std::string_view(out, n));
}

// Hands on the plain runs of the log string whole; escapes are decoded one byte at a time,
// whichever chunk their parts arrive in.
std::size_t LogAnswerScanner::log_bytes(std::string_view bytes, std::size_t i) {
  while (i < bytes.size()) {
    if (escape_ > 0) {
      ++offset_;
      escape_byte(bytes[i++]);
      continue;
    }
    if (high_ != 0 && bytes[i] != '\\') {  // a high surrogate with no low half
      high_ = 0;
      emit_code_point(REPLACEMENT);
    }
    const char* start = bytes.data() + i;
    std::size_t left = bytes.size() - i;
    const void* q = std::memchr(start, '"', left);
    const void* b = std::memchr(start, '\\', q ? static_cast<const char*>(q) - start : left);
    const char* stop = static_cast<const char*>(b ? b : q);
    std::size_t run = stop ? static_cast<std::size_t>(stop - start) : left;
    if (run > 0) sink_(std::string_view(start, run));
    i += run;
    offset_ += run;
    if (!stop) return i;
    ++i;
    ++offset_;
    if (*stop == '"') {
      state_ = State::Next;
      return i;
    }
    escape_ = 1;
  }
  return i;
}

void LogAnswerScanner::escape_byte(char c) {
  if (escape_ == 1) {
    if (c == 'u') {
      escape_ = 2;
      code_ = 0;
      return;
    }
    escape_ = 0;
    if (high_ != 0) {
      high_ = 0;
      emit_code_point(REPLACEMENT);
    }
    char out;
    switch (c) {
      case 'n': out = '\n'; break;
      case 'r': out = '\r'; break;
      case 't': out = '\t'; break;
      case 'b': out = '\b'; break;
      case 'f': out = '\f'; break;
      case '"': case '\\': case '/': out = c; break;
      default: fail("an unknown escape \"\\" + std::string(1, c) + "\"");
    }
    sink_(std::string_view(&out, 1));
    return;
  }
  int v = hex_value(c);
  if (v < 0) fail("\"\\u\" needs four hex digits");
  code_ = code_ * 16 + static_cast<unsigned>(v);
  if (++escape_ < 6) return;
  escape_ = 0;
  if (code_ >= 0xD800 && code_ < 0xDC00) {
    if (high_ != 0) emit_code_point(REPLACEMENT);
    high_ = code_;
    return;
  }
  if (code_ >= 0xDC00 && code_ < 0xE000) {
    if (high_ == 0) return emit_code_point(REPLACEMENT);
    unsigned cp = 0x10000 + ((high_ - 0xD800) << 10) + (code_ - 0xDC00);
    high_ = 0;
    return emit_code_point(cp);
  }
  if (high_ != 0) {
    high_ = 0;
    emit_code_point(REPLACEMENT);
  }
  emit_code_point(code_);
}

base::Json LogAnswerScanner::finish() {
  if (!any_byte_) return base::Json::object();
  if (state_ != State::End) fail("the answer ends early");
  return std::move(others_);
}

}  // namespace kaggle
