#include "project/written.h"

#include "base/python_text.h"

namespace project {

Written::Written(base::Json value) : value_(std::move(value)) {}

Written Written::member(const base::Json& object, std::string_view key) {
  const base::Json* value = base::json::find(object, key);
  return value ? Written(*value) : Written();
}

Written::Kind Written::kind() const {
  if (!value_) return Kind::absent;
  switch (value_->type()) {
    case base::Json::value_t::null: return Kind::null;
    case base::Json::value_t::boolean: return Kind::boolean;
    case base::Json::value_t::string: return Kind::text;
    case base::Json::value_t::array: return Kind::list;
    case base::Json::value_t::object: return Kind::object;
    case base::Json::value_t::number_integer:
    case base::Json::value_t::number_unsigned:
    case base::Json::value_t::number_float: return Kind::number;
    default: return Kind::null;  // the parser makes no other kind
  }
}

bool Written::truth() const { return value_ && base::python::truthy(*value_); }

bool Written::truth_or(bool absent) const { return value_ ? base::python::truthy(*value_) : absent; }

std::optional<std::string> Written::text() const {
  if (!value_ || !value_->is_string()) return std::nullopt;
  return value_->get<std::string>();
}

std::string Written::shown() const { return shown_or("None"); }

std::string Written::shown_or(std::string_view absent) const {
  return value_ ? base::python::str(*value_) : std::string(absent);
}

std::vector<std::string> Written::shown_items() const {
  std::vector<std::string> out;
  if (!value_ || !value_->is_array()) return out;
  for (const auto& item : *value_) out.push_back(base::python::str(item));
  return out;
}

std::string Written::literal() const { return value_ ? base::python::literal(*value_) : "None"; }

std::string Written::json_text() const { return value_ ? value_->dump() : ""; }

bool Written::operator==(const Written& other) const {
  static const base::Json none;
  return (value_ ? *value_ : none) == (other.value_ ? *other.value_ : none);
}

}  // namespace project
