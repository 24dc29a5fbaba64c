#include "base/json.h"

#include <cstdio>

#include "base/error.h"
#include "base/file.h"
#include "base/json_syntax.h"
#include "base/python_text.h"
#include "base/text.h"

namespace base::json {

namespace {

void write_string(std::string& out, std::string_view raw, bool ensure_ascii) {
  std::string valid = text::to_valid_utf8(raw);
  out += '"';
  char buf[16];
  auto escape_unit = [&](unsigned unit) {
    std::snprintf(buf, sizeof buf, "\\u%04x", unit);
    out += buf;
  };
  for (char32_t c : text::decode(valid)) {
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    if (c < 0x20) {
      escape_unit(c);
    } else if (c < 0x7F || (c >= 0x7F && !ensure_ascii)) {
      text::append_utf8(out, c);
    } else if (c < 0x10000) {
      escape_unit(c);
    } else {
      char32_t v = c - 0x10000;
      escape_unit(0xD800 + (v >> 10));
      escape_unit(0xDC00 + (v & 0x3FF));
    }
  }
  out += '"';
}

void write_value(std::string& out, const Json& v, const Style& st, int depth) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: out += std::to_string(v.get<long long>()); return;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<unsigned long long>()); return;
    case Json::value_t::number_float: {
      double d = v.get<double>();
      std::string s = python::float_repr(d);
      if (s == "nan") s = "NaN";
      if (s == "inf") s = "Infinity";
      if (s == "-inf") s = "-Infinity";
      out += s;
      return;
    }
    case Json::value_t::string: write_string(out, v.get_ref<const std::string&>(), st.ensure_ascii); return;
    case Json::value_t::binary: out += "null"; return;
    case Json::value_t::discarded: return;
    case Json::value_t::array:
    case Json::value_t::object: break;
  }
  bool is_obj = v.is_object();
  if (v.empty()) {
    out += is_obj ? "{}" : "[]";
    return;
  }
  out += is_obj ? '{' : '[';
  bool indented = st.indent >= 0;
  std::string inner, outer;
  if (indented) {
    inner = std::string(st.newline) + std::string(static_cast<size_t>(st.indent) * (depth + 1), ' ');
    outer = std::string(st.newline) + std::string(static_cast<size_t>(st.indent) * depth, ' ');
  }
  bool first = true;
  auto sep = [&] {
    if (!first) out += indented ? "," : ", ";
    first = false;
    if (indented) out += inner;
  };
  if (is_obj) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      sep();
      write_string(out, it.key(), st.ensure_ascii);
      out += ": ";
      write_value(out, it.value(), st, depth + 1);
    }
  } else {
    for (const auto& item : v) {
      sep();
      write_value(out, item, st, depth + 1);
    }
  }
  if (indented) out += outer;
  out += is_obj ? '}' : ']';
}

// Refused before parsing: every later walk of a document (our writer included) recurses.
void check_depth(std::string_view text) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_DEPTH) {
        throw JsonDecodeError("Arrays and objects nested deeper than " + std::to_string(MAX_DEPTH) + " levels");
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

// What the reader is told about text the parser refused: what was expected where, in the
// person's terms rather than the parser's ("[json.exception.parse_error.101] ... last read").
std::string refusal(std::string_view text, const Json::exception& e) {
  if (std::optional<std::string> found = syntax_error(text)) return *found;
  // The two readings disagree: keep the parser's own words without its internal code.
  std::string_view words = e.what();
  if (auto code_end = words.find("] "); words.starts_with("[json.exception.") && code_end != std::string_view::npos) {
    words.remove_prefix(code_end + 2);
  }
  return std::string(words);
}

}  // namespace

std::string dump(const Json& value, const Style& style) {
  std::string out;
  write_value(out, value, style, 0);
  return out;
}

std::string pretty(const Json& value) { return dump(value, Style{.indent = 2}); }

std::string compact(const Json& value) { return dump(value, Style{}); }

Json parse(std::string_view text) {
  text::require_utf8(text);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    throw JsonDecodeError("Unexpected UTF-8 BOM (decode using utf-8-sig): line 1 column 1 (char 0)");
  }
  check_depth(text);
  try {
    // ordered_map keeps the first position of a repeated key; assignment takes the last value.
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    throw JsonDecodeError(refusal(text, e));
  } catch (const Json::out_of_range& e) {
    // A number beyond a double ("1e999"): a damaged document, not a failure of the reader.
    throw JsonDecodeError(refusal(text, e));
  }
}

Json parse_document(std::string_view text, const std::filesystem::path& source) {
  return naming_source(source, [&] { return parse(text); });
}

const Json* find(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

Json read_document(const std::filesystem::path& path, std::size_t max_bytes) {
  return parse_document(file::read_small(path, {.max_bytes = max_bytes}), path);
}

}  // namespace base::json
