#include "base/json.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "base/error.h"
#include "base/file.h"
#include "base/json_syntax.h"
#include "base/python_text.h"
#include "base/text.h"

namespace base::json {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// Writes \uXXXX at `out`; returns where it ends.
char* escape_unit(char* out, unsigned unit) {
  *out++ = '\\';
  *out++ = 'u';
  *out++ = HEX[unit >> 12 & 15];
  *out++ = HEX[unit >> 8 & 15];
  *out++ = HEX[unit >> 4 & 15];
  *out++ = HEX[unit & 15];
  return out;
}

// The letter of the two-character escape JSON has for an ASCII byte, or 0.
constexpr char short_escape(unsigned char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\b': return 'b';
    case '\f': return 'f';
    default: return 0;
  }
}

// The ASCII bytes a string is written with as they are: printable ones but the quote and the
// backslash, and DEL where text beyond ASCII is kept too.
constexpr std::array<bool, 256> kept_bytes(bool del) {
  std::array<bool, 256> kept{};
  for (unsigned c = 0x20; c < 0x80; ++c) kept[c] = c != '"' && c != '\\' && (c < 0x7F || del);
  return kept;
}
constexpr std::array<bool, 256> ASCII_KEPT = kept_bytes(false), UTF8_KEPT = kept_bytes(true);

// The escape written for each byte below 0x80 and each code point up to U+00FF read from two bytes
// (a C1 control, a Latin-1 letter), eight bytes a row for one copy, and its length.
struct Escapes {
  std::array<std::array<char, 8>, 256> text{};
  std::array<unsigned char, 256> length{};
};
constexpr Escapes ESCAPES = [] {
  Escapes e;
  for (unsigned c = 0; c < 256; ++c) {
    if (const char letter = c < 0x80 ? short_escape(static_cast<unsigned char>(c)) : 0) {
      e.text[c] = {'\\', letter};
      e.length[c] = 2;
    } else {
      e.text[c] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
      e.length[c] = 6;
    }
  }
  return e;
}();

// One pass, runs of bytes kept copied whole, and runs of characters written otherwise gathered
// in a buffer of their own and appended at once: a log's line of controls or text beyond ASCII
// costs little more than a plain one.
void write_string(std::string& out, std::string_view raw, bool ensure_ascii) {
  const std::array<bool, 256>& kept = ensure_ascii ? ASCII_KEPT : UTF8_KEPT;
  constexpr std::size_t GATHERED = 384, LONGEST = 12;  // a character's longest form: two escapes
  char gathered[GATHERED + LONGEST];
  out.reserve(out.size() + raw.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t run = i;
    while (run < raw.size() && kept[static_cast<unsigned char>(raw[run])]) ++run;
    out.append(raw, i, run - i);
    i = run;
    char* to = gathered;
    while (i < raw.size() && !kept[static_cast<unsigned char>(raw[i])] && to < gathered + GATHERED) {
      const auto c = static_cast<unsigned char>(raw[i]);
      const std::size_t at = i;
      if (c < 0x80) {
        std::memcpy(to, ESCAPES.text[c].data(), 8);
        to += ESCAPES.length[c];
        ++i;
        continue;
      }
      if (ensure_ascii && (c & 0xFE) == 0xC2) {
        // U+0080 to U+00FF (C1 controls, Latin-1 letters), in a row: an escape from the table
        // each, the line of controls a log may be full of costing what a plain run does.
        const char* const limit = gathered + GATHERED;
        const char* p = raw.data() + i;
        const char* const last = raw.data() + raw.size() - 1;
        while (p < last && to < limit) {
          const unsigned lead = static_cast<unsigned char>(p[0]), next = static_cast<unsigned char>(p[1]);
          if ((((lead & 0xFE) ^ 0xC2) | ((next & 0xC0) ^ 0x80)) != 0) break;
          std::memcpy(to, ESCAPES.text[(lead & 1U) << 6 | next].data(), 8);
          to += 6;
          p += 2;
        }
        i = static_cast<std::size_t>(p - raw.data());
        if (i != at) continue;
      }
      // Bytes that are no UTF-8 are U+FFFD, each as to_valid_utf8 reads them. Two bytes (a C1
      // control, most letters beyond ASCII) are read here.
      std::optional<char32_t> read;
      if (const auto next = i + 1 < raw.size() ? static_cast<unsigned char>(raw[i + 1]) : 0; c >= 0xC2 && c <= 0xDF && (next & 0xC0) == 0x80) {
        read = static_cast<char32_t>((c & 0x1F) << 6 | (next & 0x3F));
        i += 2;
      } else {
        read = text::next_code_point(raw, i);
      }
      const char32_t cp = read.value_or(U'\uFFFD');
      if (!ensure_ascii) {
        if (read) {
          to = std::copy(raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(i), to);
        } else {
          for (const char byte : {'\xEF', '\xBF', '\xBD'}) *to++ = byte;  // U+FFFD
        }
      } else if (cp < 0x10000) {
        to = escape_unit(to, cp);
      } else {
        const char32_t v = cp - 0x10000;
        to = escape_unit(to, 0xD800 + (v >> 10));
        to = escape_unit(to, 0xDC00 + (v & 0x3FF));
      }
    }
    out.append(gathered, static_cast<std::size_t>(to - gathered));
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

void append_string(std::string& out, std::string_view text, const Style& style) { write_string(out, text, style.ensure_ascii); }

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
