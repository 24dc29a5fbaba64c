// One frame of the dashboard: the layout built from a snapshot, drawn on a 120 x 40 canvas and
// handed to the full-screen writer (which writes only changed rows), as the frame loop does
// whenever something on the screen changed (at most four times a second).
#include <benchmark/benchmark.h>

#include "dashboard/frame_loop.h"
#include "dashboard/panels.h"
#include "gbench_figures.h"
#include "term/screen.h"

namespace {

dashboard::DashboardState& busy_state() {
  static dashboard::DashboardState state(std::filesystem::path("/home/ann/alpha"), "ann/notebook-3");
  static bool filled = [] {
    std::vector<service::kernels::KernelRow> rows;
    for (int i = 0; i < 30; ++i) rows.push_back({.ref = "ann/notebook-" + std::to_string(i)});
    state.set_notebooks(rows);
    for (int i = 1; i <= 2000; ++i) state.append_log("step " + std::to_string(i) + " loss 0.1234 accuracy 0.9876");
    state.set_status({.status = service::RunState(service::RunState::Kind::Running)});
    state.set_quota(dashboard::QuotaMap{dashboard::QuotaEntry{12.5, 30.0}, dashboard::QuotaEntry{0.0, 20.0}, ""});
    return true;
  }();
  (void)filled;
  return state;
}

void BM_Frame(benchmark::State& bench) {
  dashboard::DashboardState& state = busy_state();
  std::size_t written = 0;
  term::FullScreen screen({.write = [&](std::string_view b) { written += b.size(); },
                           .size = [] { return term::WindowSize{120, 40}; }});
  for (auto _ : bench) {
    term::Region frame = dashboard::build_layout(state.snapshot(), "12:00:00", dashboard::log_height(40),
                                                 dashboard::notebook_height(40));
    screen.show(term::draw_on(120, 40, [&](term::Canvas& c, const term::Rect& r) { frame.draw(c, r); }));
  }
  benchmark::DoNotOptimize(written);
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

void BM_Snapshot(benchmark::State& bench) {
  dashboard::DashboardState& state = busy_state();
  for (auto _ : bench) benchmark::DoNotOptimize(state.snapshot());
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_figures(argc, argv,
                            {{"dashboard: one 120x40 frame", "BM_Frame", "a snapshot of its state alone", "BM_Snapshot",
                              "-"}});
}
