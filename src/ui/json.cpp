#include "ui/json.h"

#include <atomic>
#include <cerrno>

#include "base/error.h"
#include "state/identity.h"
#include "ui/detail.h"
#include "ui/output.h"

namespace ui {
namespace {

// What standard output takes once it failed under an OutputMayFail: nothing.
class Dropped final : public term::Stream {
 public:
  void write(std::string_view) override {}
  bool is_terminal() const override { return false; }
  int width() const override { return 80; }
};

struct MayFail {
  std::atomic<bool> held{false};
  std::atomic<int> error{0};
  term::Stream* out = nullptr;  // as bound when it failed, put back at the end
  term::Stream* data = nullptr;
};

// Never destroyed, as the output layer's state: lines gathered for the stream that takes
// standard output's place may still go out at exit.
MayFail& may_fail() {
  static auto* held = new MayFail;
  return *held;
}

term::Stream& dropped() {
  static auto* stream = new Dropped;
  return *stream;
}

// A write to standard output failed: kept, and standard output set aside, while an
// OutputMayFail is held; else false, for the caller to throw.
bool kept(const base::OsError& e) {
  MayFail& m = may_fail();
  if (!m.held) return false;
  if (m.error == 0) {
    m.error = e.error_number() != 0 ? e.error_number() : EIO;
    detail::State& s = detail::state();
    m.out = s.out.exchange(&dropped());
    m.data = s.data.load() ? s.data.exchange(&dropped()) : nullptr;
  }
  return true;
}

void write_document(const base::Json& document) {
  try {
    detail::write(data_out(), base::json::compact(document) + "\n");
  } catch (const base::OsError& e) {
    if (!kept(e)) throw;
  }
}

}  // namespace

OutputMayFail::OutputMayFail() {
  may_fail().error = 0;
  may_fail().held = true;
}

OutputMayFail::~OutputMayFail() {
  MayFail& m = may_fail();
  m.held = false;
  if (m.error == 0) return;
  m.error = 0;
  detail::settle_log_gather();  // nothing gathered for the stand-in goes to standard output
  detail::State& s = detail::state();
  term::Stream* stand_in = &dropped();
  s.out.compare_exchange_strong(stand_in, m.out);
  stand_in = &dropped();
  s.data.compare_exchange_strong(stand_in, m.data);
}

void OutputMayFail::flush() {
  try {
    flush_log_lines();
  } catch (const base::OsError& e) {
    if (!kept(e)) throw;
  }
}

int OutputMayFail::failure() const { return may_fail().error; }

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
  try {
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
  } catch (const base::OsError& e) {
    if (!kept(e)) throw;
  }
}

}  // namespace ui
