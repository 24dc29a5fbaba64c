// The main thread's loop while the full screen is up: keys to their handlers, one frame per
// tick, until the user quits or asks for something the full screen cannot host.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "dashboard/key_reader.h"
#include "dashboard/state.h"
#include "term/widgets.h"

namespace dashboard {

/// Where frames go: the full screen, or a recorder in tests.
class Live {
 public:
  virtual ~Live() = default;
  /// The terminal's size now.
  virtual term::WindowSize size() const = 0;
  /// Shows `frame` from now on; the frame is never changed after it is handed over.
  virtual void update(term::Region frame) = 0;
};

void key_quit(DashboardState& state);
void key_down(DashboardState& state);
void key_up(DashboardState& state);
void key_attach(DashboardState& state);
void key_refresh(DashboardState& state);
void key_follow(DashboardState& state);
void key_execute(DashboardState& state);

using KeyHandler = void (*)(DashboardState&);

/// Every bound key, matched exactly (case matters): each handler makes one call on the state.
inline constexpr std::array<std::pair<std::string_view, KeyHandler>, 9> KEY_ACTIONS{{
    {"q", key_quit},
    {"\x1b", key_quit},
    {"j", key_down},
    {"k", key_up},
    {"\r", key_attach},
    {"\n", key_attach},
    {"r", key_refresh},
    {"f", key_follow},
    {"x", key_execute},
}};

/// Runs the handler bound to `key`; false, with no effect, for an unbound key.
bool handle_key(std::string_view key, DashboardState& state);
/// Hands every key queued so far to handle_key, in typing order.
void drain(KeyQueue& keys, DashboardState& state);

/// Log lines the log pane shows on a terminal of `rows` rows (at least 3).
int log_height(int rows);
/// Notebook rows the notebook pane shows on a terminal of `rows` rows (at least 1).
int notebook_height(int rows);

/// Until the stop event is set or an action is pending: drain the keys, take the pending
/// action, paint a frame, sleep `tick` seconds on `clock`. Returns the action ("execute"),
/// or nothing when the user quit. A frame that would show exactly what the last one showed
/// (same snapshot, terminal size and clock second) is not built again. Catches nothing:
/// Ctrl-C during the sleep passes on.
std::optional<std::string> loop(Live& live, DashboardState& state, KeyQueue& keys, base::Clock& clock,
                                double tick = TICK);

}  // namespace dashboard
