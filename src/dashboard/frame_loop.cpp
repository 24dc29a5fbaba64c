#include "dashboard/frame_loop.h"

#include <algorithm>

#include "dashboard/header_footer.h"
#include "dashboard/panels.h"

namespace dashboard {

void key_quit(DashboardState& state) { state.quit(); }
void key_down(DashboardState& state) { state.move(1); }
void key_up(DashboardState& state) { state.move(-1); }
void key_attach(DashboardState& state) { state.attach(); }
void key_refresh(DashboardState& state) { state.request_refresh(); }
void key_follow(DashboardState& state) { state.toggle_follow(); }
void key_execute(DashboardState& state) { state.request(std::string(ACTION_EXECUTE)); }

bool handle_key(std::string_view key, DashboardState& state) {
  for (const auto& [bound, handler] : KEY_ACTIONS) {
    if (bound == key) {
      handler(state);
      return true;
    }
  }
  return false;
}

void drain(KeyQueue& keys, DashboardState& state) {
  while (std::optional<std::string> key = keys.try_pop()) handle_key(*key, state);
}

int log_height(int rows) { return std::max(3, rows - CHROME_HEIGHT); }
int notebook_height(int rows) { return std::max(1, rows - NOTEBOOK_CHROME); }

std::optional<std::string> loop(Live& live, DashboardState& state, KeyQueue& keys, base::Clock& clock, double tick) {
  // What the last frame was built from: an idle dashboard builds a frame once a second, for
  // its clock, instead of four times.
  struct Shown {
    Snapshot snapshot;
    term::WindowSize size;
    std::string now;
  };
  std::optional<Shown> shown;
  while (true) {
    if (state.stop().is_set()) return std::nullopt;
    drain(keys, state);
    if (std::optional<std::string> action = state.take_request()) return action;
    if (state.stop().is_set()) return std::nullopt;
    Snapshot snapshot = state.snapshot();
    term::WindowSize size = live.size();
    std::string now = clock_text(clock.wall_seconds());
    if (!shown || !shows_the_same(shown->snapshot, snapshot) || shown->size.columns != size.columns ||
        shown->size.rows != size.rows || shown->now != now) {
      live.update(build_layout(snapshot, now, log_height(size.rows), notebook_height(size.rows)));
      shown = Shown{std::move(snapshot), size, std::move(now)};
    }
    clock.sleep_for(base::seconds(tick));
  }
}

}  // namespace dashboard
