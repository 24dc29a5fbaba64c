/*
 * Turns typed words and outside defaults into parameter values, or throws a usage error naming the
 * parameter. convert() picks the reader by declared type. convert_json() takes a few JSON values
 * directly and sends the rest through convert() as text, so both sources meet mostly the same
 * checks. Choices and paths come back as the word itself, not a normalised form.
 */
#include "cli/convert.h"

#include <unistd.h>

#include <filesystem>
#include <limits>
#include <string>

#include "base/text.h"
#include "cli/errors.h"

namespace cli {

namespace fs = std::filesystem;
namespace text = base::text;

namespace {

std::string path_noun(const PathCheck& c) {
  // The noun follows what is allowed, not what is found: a parameter taking both files and
  // directories says "Path".
  if (c.file_okay && !c.dir_okay) return "File";
  if (c.dir_okay && !c.file_okay) return "Directory";
  return "Path";
}

void check_path(const Param& p, const std::string& word) {
  const PathCheck& c = p.path;
  std::string noun = path_noun(c);
  std::string shown = text::py_repr(word);
  std::error_code ec;
  fs::file_status st = fs::status(word, ec);
  // A path that cannot be examined, for instance below a directory that may not be searched,
  // counts as missing. Unless existence is required, a missing path passes here and the later
  // checks are skipped.
  if (ec || !fs::exists(st)) {
    if (c.exists) throw bad_value(p.error_hint(), noun + " " + shown + " does not exist.");
    return;
  }
  if (!c.file_okay && fs::is_regular_file(st)) throw bad_value(p.error_hint(), noun + " " + shown + " is a file.");
  if (!c.dir_okay && fs::is_directory(st)) throw bad_value(p.error_hint(), noun + " " + shown + " is a directory.");
  // access() tests with the real user id, not the effective one.
  if (c.readable && ::access(word.c_str(), R_OK) != 0) {
    throw bad_value(p.error_hint(), noun + " " + shown + " is not readable.");
  }
  if (c.writable && ::access(word.c_str(), W_OK) != 0) {
    throw bad_value(p.error_hint(), noun + " " + shown + " is not writable.");
  }
}

// Written as an integer, whatever its size: the same word with every digit a zero parses.
bool integer_shaped(std::string word) {
  // "99999999999999999999" becomes twenty zeros, which parse, so the word was only too large.
  // "12x" becomes "00x" and still fails.
  for (char& c : word) {
    if (c >= '0' && c <= '9') c = '0';
  }
  return text::parse_int(word).has_value();
}

Value convert_integer(const Param& p, const std::string& word) {
  std::optional<long long> n = text::parse_int(word);
  if (!n && integer_shaped(word)) {
    // Beyond 64 bits: refused in so many words, never held to the nearest value.
    bool negative = text::strip(word).starts_with('-');
    // The sign picks which 64-bit limit the message quotes.
    std::string bound = negative ? "smallest integer is " + std::to_string(std::numeric_limits<long long>::min())
                                 : "largest integer is " + std::to_string(std::numeric_limits<long long>::max());
    throw bad_value(p.error_hint(), text::py_repr(word) + " is out of range: the " + bound + ".");
  }
  if (!n) throw bad_value(p.error_hint(), text::py_repr(word) + " is not a valid integer.");
  // Both bounds are inclusive and either may be absent: with 1 to 5, the values 1 and 5 pass and 6
  // is refused.
  bool low = p.min && *n < *p.min;
  bool high = p.max && *n > *p.max;
  if (low || high) {
    throw bad_value(p.error_hint(), std::to_string(*n) + " is not in the range " + p.range_text() + ".");
  }
  return *n;
}

Value convert_choice(const Param& p, const std::string& word) {
  for (const auto& c : p.choices) {
    if (c == word) return word;
  }
  std::string listed;
  for (size_t i = 0; i < p.choices.size(); ++i) listed += (i ? ", " : "") + text::py_repr(p.choices[i]);
  // A single choice reads "is not 'a'."; two read "is not one of 'a', 'b'."
  std::string one_of = p.choices.size() == 1 ? listed : "one of " + listed;
  throw bad_value(p.error_hint(), text::py_repr(word) + " is not " + one_of + ".");
}

}  // namespace

Value convert(const Param& p, const std::string& word) {
  switch (p.type) {
    case Type::Integer:
      return convert_integer(p, word);
    case Type::Float: {
      std::optional<double> d = text::parse_float(word);
      if (!d) throw bad_value(p.error_hint(), text::py_repr(word) + " is not a valid float.");
      return *d;
    }
    case Type::Choice:
      return convert_choice(p, word);
    case Type::Path:
      check_path(p, word);
      return word;
    case Type::Flag: {
      // Case and surrounding blanks do not matter, so " Yes " is true.
      std::string w = text::lower_ascii(text::strip(word));
      if (w == "1" || w == "true" || w == "t" || w == "yes" || w == "y" || w == "on") return true;
      if (w == "0" || w == "false" || w == "f" || w == "no" || w == "n" || w == "off") return false;
      throw bad_value(p.error_hint(), text::py_repr(word) + " is not a valid boolean.");
    }
    case Type::Text:
      break;
  }
  return word;
}

Value convert_json(const Param& p, const base::Json& value) {
  if (p.multiple) {
    std::vector<std::string> items;
    if (value.is_array()) {
      // A lone value is treated as a list of one. Non-string items are kept as their JSON text, so
      // [1, "2"] gives "1" and "2".
      for (const auto& item : value) {
        items.push_back(item.is_string() ? item.get<std::string>() : item.dump());
      }
    } else {
      items.push_back(value.is_string() ? value.get<std::string>() : value.dump());
    }
    // Called only for its errors: the converted values are dropped and the list stays text.
    for (const auto& item : items) convert(p, item);
    return items;
  }
  if (value.is_boolean() && p.is_flag()) return value.get<bool>();
  // Goes through the text form so that the range check applies.
  if (value.is_number_integer() && p.type == Type::Integer) return convert(p, value.dump());
  if (value.is_number() && p.type == Type::Float) return value.get<double>();
  // A string is read like a typed word, so "5" works for an integer. A 1.5 given for an integer
  // also lands here and is refused.
  return convert(p, value.is_string() ? value.get<std::string>() : value.dump());
}

}  // namespace cli
