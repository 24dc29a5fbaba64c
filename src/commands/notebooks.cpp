#include "commands/notebooks.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <vector>

#include "base/exit.h"
#include "service/kernels/list.h"
#include "service/run_state.h"
#include "ui/json.h"
#include "ui/messages.h"
#include "ui/spinner.h"
#include "ui/table.h"

namespace commands::notebooks {

namespace {

constexpr std::string_view NONE = "—";

// The row as the payload carries it: language and type as text ("" when Kaggle gives none),
// the last run null when the kernel never ran.
base::Json payload_row(const service::kernels::KernelRow& k) {
  return {{"ref", k.ref},
          {"title", k.title},
          {"language", k.language.value_or("")},
          {"type", k.type.value_or("")},
          {"last_run", k.last_run ? base::Json(*k.last_run) : base::Json(nullptr)}};
}

std::string cell(const base::Json& value) {
  if (!value.is_string() || value.get<std::string>().empty()) return std::string(NONE);
  return value.get<std::string>();
}

// One status request per kernel; a kernel whose state cannot be read gets null, but a refused
// sign-in (a process exit) ends the command.
void add_run_states(base::Json& rows) {
  ui::Spinner spinner("Fetching run states…");
  for (auto& row : rows) {
    try {
      row["status"] = service::kernel_status(row.at("ref").get<std::string>()).status.word();
    } catch (const std::exception&) {
      row["status"] = nullptr;
    }
  }
}

}  // namespace

int run(const Options& opts) {
  ui::header("Your Kaggle Notebooks");
  std::vector<service::kernels::KernelRow> kernels;
  {
    ui::Spinner spinner("Fetching notebooks…");
    int page_size = static_cast<int>(std::clamp<long long>(opts.limit, INT_MIN, INT_MAX));
    kernels = service::kernels::list_kernels({.mine = !opts.show_all, .search = opts.search, .page_size = page_size});
  }
  if (kernels.empty()) {
    ui::warn("No notebooks found.");
    return base::EXIT_OK;
  }
  base::Json rows = base::Json::array();
  for (const auto& k : kernels) rows.push_back(payload_row(k));
  if (opts.with_status) add_run_states(rows);
  ui::data({{"notebooks", rows}}, {.command = "notebooks"});

  std::vector<std::string> columns = {"Ref", "Title", "Language", "Type", "Last Run"};
  if (opts.with_status) columns.push_back("Status");
  std::vector<ui::Row> table;
  for (const auto& row : rows) {
    ui::Row cells = {row.at("ref").get<std::string>(), row.at("title").get<std::string>(), cell(row.at("language")),
                     cell(row.at("type")), cell(row.at("last_run"))};
    if (opts.with_status) cells.push_back(cell(row.at("status")));
    table.push_back(std::move(cells));
  }
  ui::print_table(std::to_string(rows.size()) + " notebook(s)", columns, table);
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command(HEAD,
                 {
                     para({
                         "Was 'tovrin list', which said nothing about what it listed — this tool also",
                         "lists datasets, runtimes, local uploads and paths.  The old spelling still",
                         "works and prints a deprecation notice on stderr.",
                     }),
                 })
      .param(option({"--search", "-s"}, "search").default_to("").describe("Filter by keyword").to(&Options::search))
      .param(flag({"--all"}, "show_all").describe("Include public notebooks").to(&Options::show_all))
      .param(option({"--limit"}, "limit").integer().default_to(20).shows_default().to(&Options::limit))
      .param(flag({"--status"}, "with_status")
                 .describe("Also ask Kaggle each notebook's run state (one extra API call per row, so it is opt-in)")
                 .to(&Options::with_status))
      .run(bind(std::move(runner)));
}

}  // namespace commands::notebooks
