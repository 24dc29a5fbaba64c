#include "kaggle/wire.h"

#include <cctype>
#include <cmath>
#include <variant>

#include "base/python_text.h"
#include "base/text.h"

namespace kaggle::wire {

namespace {

const base::Json& empty_array() {
  static const base::Json value = base::Json::array();
  return value;
}

const base::Json& empty_object() {
  static const base::Json value = base::Json::object();
  return value;
}

std::string number_text(const base::Json& v) {
  if (v.is_number_integer()) return v.dump();
  double d = v.get<double>();
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  return base::python::float_repr(d);
}

}  // namespace

std::string snake_case(std::string_view camel) {
  std::string out;
  for (size_t i = 0; i < camel.size(); ++i) {
    char c = camel[i];
    if (std::isupper(static_cast<unsigned char>(c))) {
      if (i > 0 && camel[i - 1] != '_') out += '_';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

const base::Json* member(const base::Json& object, std::string_view camel) {
  if (!object.is_object()) return nullptr;
  for (const std::string& name : {snake_case(camel), std::string(camel)}) {
    auto it = object.find(name);
    if (it != object.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

std::optional<std::string> opt_text(const base::Json& object, std::string_view camel) {
  const auto* v = member(object, camel);
  if (!v) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) return number_text(*v);
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  return std::nullopt;
}

std::string text(const base::Json& object, std::string_view camel, std::string_view fallback) {
  auto v = opt_text(object, camel);
  return v ? *v : std::string(fallback);
}

std::optional<std::int64_t> opt_int(const base::Json& object, std::string_view camel) {
  const auto* v = member(object, camel);
  if (!v) return std::nullopt;
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_float()) {
    double d = v->get<double>();
    if (std::isfinite(d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    return std::nullopt;
  }
  if (v->is_string()) {
    auto parsed = base::text::parse_int(v->get<std::string>());
    if (parsed) return static_cast<std::int64_t>(*parsed);
  }
  return std::nullopt;
}

std::int64_t integer(const base::Json& object, std::string_view camel, std::int64_t fallback) {
  return opt_int(object, camel).value_or(fallback);
}

std::optional<double> opt_number(const base::Json& object, std::string_view camel) {
  const auto* v = member(object, camel);
  if (!v) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) return base::text::parse_float(v->get<std::string>());
  return std::nullopt;
}

bool boolean(const base::Json& object, std::string_view camel, bool fallback) {
  const auto* v = member(object, camel);
  if (!v) return fallback;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_string()) {
    auto t = base::text::lower_ascii(base::text::strip(v->get<std::string>()));
    if (t == "true") return true;
    if (t == "false") return false;
  }
  return fallback;
}

std::optional<Seconds> opt_seconds(const base::Json& object, std::string_view camel) {
  const auto* v = member(object, camel);
  if (!v) return std::nullopt;
  if (v->is_number_integer()) return Seconds(v->get<long long>());
  if (v->is_number()) return Seconds(v->get<double>());
  if (!v->is_string()) return std::nullopt;
  std::string t = base::text::strip(v->get<std::string>());
  if (!t.empty() && (t.back() == 's' || t.back() == 'S')) t.pop_back();
  if (auto whole = base::text::parse_int(t)) return Seconds(*whole);
  if (auto fraction = base::text::parse_float(t)) return Seconds(*fraction);
  return std::nullopt;
}

std::optional<double> opt_duration(const base::Json& object, std::string_view camel) {
  auto seconds = opt_seconds(object, camel);
  if (!seconds) return std::nullopt;
  return std::visit([](auto value) { return static_cast<double>(value); }, *seconds);
}

std::vector<std::string> texts(const base::Json& object, std::string_view camel) {
  std::vector<std::string> out;
  for (const auto& item : array(object, camel)) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

std::vector<std::string> entries(const base::Json& object, std::string_view camel) {
  const auto* v = member(object, camel);
  if (!v) return {};
  auto entry = [](const base::Json& item) -> std::optional<std::string> {
    if (item.is_string()) return item.get<std::string>();
    if (item.is_number()) return number_text(item);
    return std::nullopt;
  };
  std::vector<std::string> out;
  if (!v->is_array()) {
    auto lone = entry(*v);
    if (lone && !lone->empty() && !(v->is_number() && v->get<double>() == 0)) out.push_back(*lone);
    return out;
  }
  for (const auto& item : *v) {
    if (auto text = entry(item)) out.push_back(*text);
  }
  return out;
}

const base::Json& array(const base::Json& object, std::string_view camel) {
  const auto* v = member(object, camel);
  return v && v->is_array() ? *v : empty_array();
}

const base::Json& object(const base::Json& parent, std::string_view camel) {
  const auto* v = member(parent, camel);
  return v && v->is_object() ? *v : empty_object();
}

std::string enum_name(const base::Json* value, std::string_view prefix,
                      std::initializer_list<std::string_view> by_number) {
  if (!value) return "";
  if (value->is_number_integer()) {
    auto n = value->get<std::int64_t>();
    if (n >= 0 && static_cast<size_t>(n) < by_number.size()) return std::string(by_number.begin()[n]);
    return std::to_string(n);
  }
  if (!value->is_string()) return "";
  std::string raw = base::text::strip(value->get<std::string>());
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == '-' || c == ' ') {
      out += '_';
      continue;
    }
    // camelCase: a capital after a small letter or digit starts a new word.
    if (std::isupper(c) && i > 0 &&
        (std::islower(static_cast<unsigned char>(raw[i - 1])) || std::isdigit(static_cast<unsigned char>(raw[i - 1])))) {
      out += '_';
    }
    out += static_cast<char>(std::toupper(c));
  }
  std::string upper_prefix = base::text::upper_ascii(prefix);
  if (!upper_prefix.empty() && base::text::starts_with(out, upper_prefix) && out.size() > upper_prefix.size()) {
    out = out.substr(upper_prefix.size());
  }
  return out;
}

}  // namespace kaggle::wire
