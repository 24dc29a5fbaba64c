#include "commands/run/status_detail.h"

#include <array>
#include <ctime>
#include <exception>
#include <regex>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "commands/quota_cache.h"
#include "project/json_doc.h"
#include "service/client_cache.h"
#include "service/kernel_list.h"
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

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : DAYS[m - 1];
}

std::string shape_name(const std::string& shape) {
  for (const auto& [key, name] : SHAPE_NAMES) {
    if (key == shape) return std::string(name);
  }
  return shape;
}

// The "gpu" entry of the snapshot stored when this kernel was last pushed, if any.
const base::Json* gpu_at_push(const base::Json& config, const std::string& kernel_ref) {
  const base::Json* at_push = base::json::find(config, std::string(QUOTA_AT_PUSH_PREFIX) + kernel_ref);
  if (!at_push || !project::truthy(*at_push)) return nullptr;
  const base::Json* gpu = base::json::find(*at_push, "gpu");
  return gpu && project::truthy(*gpu) ? gpu : nullptr;
}

void add_row_facts(base::Json& extras, const service::DetailRow& row, const service::StatusRecord& s,
                   const base::Clock& clock) {
  if (row.machine_shape && !row.machine_shape->empty()) extras["accelerator"] = *row.machine_shape;
  extras["last_run"] = row.last_run ? base::Json(*row.last_run) : base::Json(nullptr);
  if (!row.last_run || row.last_run->empty() || s.status != "running") return;
  std::optional<double> started = epoch_seconds(*row.last_run);
  if (!started) return;
  double running = clock.wall_seconds() - *started;
  // A start in the future is clock skew between here and Kaggle: say nothing rather than guess.
  if (running >= 0) extras["running_seconds"] = static_cast<long long>(running);
}

}  // namespace

std::optional<double> epoch_seconds(std::string_view iso) {
  static const std::regex FORM(
      R"(^(\d{4})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?)"
      R"((Z|z|[+-]\d{2}(?::?\d{2})?)?$)");
  std::string text = base::text::strip(iso);
  std::smatch m;
  if (!std::regex_match(text, m, FORM)) return std::nullopt;
  auto num = [&](int i) { return m[i].matched ? std::stoi(m[i].str()) : 0; };
  int year = num(1), month = num(2), day = num(3), hour = num(4), minute = num(5), second = num(6);
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  double seconds = static_cast<double>(timegm(&tm));
  if (m[7].matched) seconds += std::stod("0." + m[7].str());
  if (m[8].matched && m[8].str() != "Z" && m[8].str() != "z") {
    std::string zone = m[8].str();
    std::string digits = base::text::replace_all(zone.substr(1), ":", "");
    int hours = std::stoi(digits.substr(0, 2));
    int minutes = digits.size() > 2 ? std::stoi(digits.substr(2)) : 0;
    if (hours > 23 || minutes > 59) return std::nullopt;
    double offset = hours * 3600.0 + minutes * 60.0;
    seconds += zone[0] == '+' ? -offset : offset;
  }
  return seconds;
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
  if (auto row = service::kernel_row(kernel_ref)) add_row_facts(extras, *row, s, clock);

  base::Json snapshot;
  try {
    snapshot = quota_snapshot(service::get_client()->quota_view());
  } catch (const std::exception&) {
    return extras;  // a refused sign-in is a process exit and still ends the command
  }
  const base::Json& live = snapshot["gpu"];
  if (!project::truthy(live)) return extras;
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
  if (const base::Json* shape = base::json::find(extras, "accelerator"); shape && project::truthy(*shape)) {
    ui::info("  Hardware:  " + shape_name(project::py_str(*shape)));
  }
  const base::Json* running = base::json::find(extras, "running_seconds");
  const base::Json* last_run = base::json::find(extras, "last_run");
  if (running && running->is_number()) {
    ui::info("  Running:   " + running_span(running->get<long long>()) + " so far");
  } else if (last_run && project::truthy(*last_run)) {
    ui::info("  Last run:  " + project::py_str(*last_run));
  }
  if (const base::Json* quota = base::json::find(extras, "quota_gpu"); quota && project::truthy(*quota)) {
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
