#include "commands/run/status_detail.h"

#include <array>
#include <exception>
#include <string_view>
#include <utility>

#include "base/iso_time.h"
#include "base/python_text.h"
#include "base/text.h"
#include "service/kernels/list.h"
#include "service/quota_cache.h"
#include "state/paths.h"
#include "ui/messages.h"

namespace commands::status::detail {

namespace {

// Display names of Kaggle machine shapes on the hardware line; a shape not listed is shown as
// it is.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> SHAPE_NAMES = {{
    {"NvidiaTeslaT4", "T4 GPU"},
    {"NvidiaTeslaP100", "P100 GPU"},
    {"Tpu1VmV38", "TPU v3-8"},
}};

std::string shape_name(const std::string& shape) {
  for (const auto& [key, name] : SHAPE_NAMES) {
    if (key == shape) return std::string(name);
  }
  return shape;
}

// The "gpu" entry of the snapshot stored when this kernel was last pushed, if any.
const base::Json* gpu_at_push(const base::Json& config, const std::string& kernel_ref) {
  const base::Json* at_push = base::json::find(config, std::string(service::QUOTA_AT_PUSH_PREFIX) + kernel_ref);
  if (!at_push || !base::python::truthy(*at_push)) return nullptr;
  const base::Json* gpu = base::json::find(*at_push, "gpu");
  return gpu && base::python::truthy(*gpu) ? gpu : nullptr;
}

void add_row_facts(base::Json& extras, const service::kernels::DetailRow& row, const service::StatusRecord& s,
                   const base::Clock& clock) {
  if (row.machine_shape && !row.machine_shape->empty()) extras["accelerator"] = *row.machine_shape;
  extras["last_run"] = row.last_run ? base::Json(*row.last_run) : base::Json(nullptr);
  if (!row.last_run || row.last_run->empty() || s.status.kind() != service::RunState::Kind::Running) return;
  std::optional<double> started = epoch_seconds(*row.last_run);
  if (!started) return;
  double running = clock.wall_seconds() - *started;
  // A start in the future is clock skew between here and Kaggle: say nothing rather than guess.
  if (running >= 0) extras["running_seconds"] = static_cast<long long>(running);
}

}  // namespace

std::optional<double> epoch_seconds(std::string_view iso) {
  auto when = base::iso8601(iso);
  if (!when) return std::nullopt;
  return base::epoch_seconds(*when);
}

std::string running_span(long long seconds) {
  long long minutes = seconds / 60, sec = seconds % 60;
  long long h = minutes / 60, m = minutes % 60;
  if (h != 0) return std::to_string(h) + "h " + std::to_string(m) + "m";
  if (m != 0) return std::to_string(m) + "m " + std::to_string(sec) + "s";
  return std::to_string(sec) + "s";
}

base::Json status_detail(const std::string& kernel_ref, const service::StatusRecord& s, const base::Clock& clock) {
  base::Json extras = base::Json::object();
  if (auto row = service::kernels::kernel_row(kernel_ref)) add_row_facts(extras, *row, s, clock);

  base::Json snapshot;
  try {
    snapshot = service::quota_snapshot(service::fetch_quota());
  } catch (const std::exception&) {
    return extras;  // a refused sign-in is no std::exception and still ends the command
  }
  const base::Json& live = snapshot["gpu"];
  if (!base::python::truthy(live)) return extras;
  extras["quota_gpu"] = live;

  // Only the snapshot taken at this kernel's push measures this run; the shared cache may be
  // any age.
  const base::Json config = state::paths::get_all();
  const base::Json* then = gpu_at_push(config, kernel_ref);
  if (!then) return extras;
  const base::Json* used_then = base::json::find(*then, "used");
  if (!used_then || !used_then->is_number()) return extras;
  double consumed = live["used"].get<double>() - used_then->get<double>();
  if (consumed >= 0) extras["gpu_hours_since_push"] = std::stod(base::text::fixed(consumed, 2));
  return extras;
}

void print_status_detail(const base::Json& extras) {
  if (const base::Json* shape = base::json::find(extras, "accelerator"); shape && base::python::truthy(*shape)) {
    ui::info("  Hardware:  " + shape_name(base::python::str(*shape)));
  }
  const base::Json* running = base::json::find(extras, "running_seconds");
  const base::Json* last_run = base::json::find(extras, "last_run");
  if (running && running->is_number()) {
    ui::info("  Running:   " + running_span(running->get<long long>()) + " so far");
  } else if (last_run && base::python::truthy(*last_run)) {
    ui::info("  Last run:  " + base::python::str(*last_run));
  }
  if (const base::Json* quota = base::json::find(extras, "quota_gpu"); quota && base::python::truthy(*quota)) {
    const base::Json* used = base::json::find(*quota, "used");
    const base::Json* total = base::json::find(*quota, "total");
    std::string line = "  GPU quota: " + base::text::fixed(used && used->is_number() ? used->get<double>() : 0, 1) +
                       "h used";
    if (total && total->is_number()) line += " of " + base::text::fixed(total->get<double>(), 1) + "h";
    ui::info(line);
  }
  if (const base::Json* hours = base::json::find(extras, "gpu_hours_since_push"); hours && hours->is_number()) {
    ui::info("  This run:  " + base::text::fixed(hours->get<double>(), 2) + " GPU-hours since push");
  }
}

}  // namespace commands::status::detail
