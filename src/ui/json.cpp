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
  term::Stream& out = standard_output();
  // Asked of every log line: where the pinned stream is standard output still, whether it was
  // closed changes nothing, and is not asked of the system.
  return pinned && pinned != &out && !pinned->closed() ? *pinned : out;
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
    // {"line": …} as compact() writes it, without a document built for each line.
    detail::put_log_line(data_out(), [&](std::string& out) {
      out += "{\"line\": ";
      base::json::append_string(out, line);
      out += '}';
    });
    return;
  }
  detail::put_log_line(standard_output(), line, /*sanitize_on_terminal=*/true);
}

}  // namespace ui
