#include "ui/json.h"

#include "state/identity.h"
#include "ui/detail.h"
#include "ui/output.h"

namespace ui {
namespace {

void write_document(const base::Json& document) {
  detail::write(data_out(), base::json::compact(document) + "\n");
}

}  // namespace

void set_json(bool enabled) {
  detail::State& s = detail::state();
  s.json = enabled;
  s.data = enabled ? s.out.load() : nullptr;
}

term::Stream& data_out() {
  term::Stream* pinned = detail::state().data;
  return pinned && !pinned->closed() ? *pinned : standard_output();
}

void data(const base::Json& payload, const DataOptions& options) {
  if (!is_json()) return;
  base::Json envelope = base::Json::object();
  envelope["tovrin"] = std::string(state::identity::VERSION);
  envelope["schema"] = JSON_SCHEMA;
  envelope["ok"] = options.ok;
  envelope["command"] = options.command ? base::Json(*options.command) : base::Json(nullptr);
  envelope["data"] = payload;
  write_document(envelope);
}

void log_line(std::string_view line) {
  if (is_json()) {
    base::Json document = base::Json::object();
    document["line"] = std::string(line);
    detail::put_log_line(data_out(), base::json::compact(document), /*sanitize_on_terminal=*/false);
    return;
  }
  detail::put_log_line(standard_output(), line, /*sanitize_on_terminal=*/true);
}

}  // namespace ui
