/*
 * Renders JSON values as Python-style text and tests them for truth as Python does. literal()
 * differs from str() only for a string, which it sends through repr() for quotes and escapes;
 * str() passes floats to float_repr(), while integers, arrays and objects go to json::compact.
 */
#include "base/python_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "base/unicode.h"

namespace base::python {

bool truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<long long>() != 0;
    case Json::value_t::number_unsigned: return value.get<unsigned long long>() != 0;
    // NaN differs from zero, so it counts as true; -0.0 equals zero and counts as false.
    case Json::value_t::number_float: return value.get<double>() != 0.0;
    // Only the empty string is false: "0" and "false" are both true.
    case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !value.empty();
    default: return true;
  }
}

std::string str(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "None";
  if (value.is_boolean()) return bool_text(value.get<bool>());
  if (value.is_number_float()) return float_repr(value.get<double>());
  return json::compact(value);
}

std::string literal(const Json& value) {
  if (value.is_string()) return repr(value.get_ref<const std::string&>());
  return str(value);
}

std::string repr(std::string_view s) {
  bool has_single = s.find('\'') != std::string_view::npos;
  bool has_double = s.find('"') != std::string_view::npos;
  // Double quotes are used only when they save escaping: a text with both kinds gets single
  // quotes, with its own single quotes escaped.
  char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  for (char32_t c : text::decode(s)) {
    if (c == static_cast<char32_t>(quote) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (!unicode::is_printable(c)) {
      char buf[16];
      // The code point picks the shortest form that holds it; the longest is ten characters, which
      // fits buf with its terminator.
      const char* form = c <= 0xFF ? "\\x%02x" : c <= 0xFFFF ? "\\u%04x" : "\\U%08x";
      std::snprintf(buf, sizeof buf, form, static_cast<unsigned>(c));
      out += buf;
    } else {
      text::append_utf8(out, c);
    }
  }
  out += quote;
  return out;
}

std::string float_repr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  double mag = std::fabs(value);
  std::to_chars_result r;
  // Python switches to exponent form below 1e-4 and from 1e16 on.
  if (mag != 0 && (mag < 1e-4 || mag >= 1e16)) {
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  } else {
    // Without a precision, to_chars writes the fewest digits that read back as the same double.
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  }
  std::string out(buf, r.ptr);
  auto e = out.find('e');
  if (e != std::string::npos) {
    // Python writes at least two exponent digits: 1e+16, 1e-05.
    std::string mant = out.substr(0, e), exp = out.substr(e + 1);
    char sign = exp[0] == '-' ? '-' : '+';
    if (exp[0] == '-' || exp[0] == '+') exp = exp.substr(1);
    if (exp.size() < 2) exp = "0" + exp;
    return mant + "e" + sign + exp;
  }
  // A whole number such as 3 comes out without a point and becomes "3.0"; exponent forms have
  // already returned.
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

}  // namespace base::python
