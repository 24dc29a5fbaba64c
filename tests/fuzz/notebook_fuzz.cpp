// Instrumenting a notebook and giving it back: whatever bytes the file holds, either the
// tracker goes in and the restore brings back exactly those bytes (less the tracker cells an
// earlier run left), or the notebook is refused with a clear error and left as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "fuzz_support.h"
#include "project/notebook/instrument.h"
#include "project/notebook/tracker.h"

namespace {

bool is_refusal(const std::exception& e) {
  return dynamic_cast<const base::JsonDecodeError*>(&e) || dynamic_cast<const base::TypeError*>(&e) ||
         dynamic_cast<const base::UnicodeDecodeError*>(&e);
}

// True when a cell the run made comes back: a tracker, wherever it stands.
bool holds_run_tracker(const base::Json& cells) {
  return std::ranges::any_of(cells, [](const base::Json& cell) {
    try {
      return project::notebook::has_tracker(cell);
    } catch (const base::TypeError&) {
      return false;  // no cell a tracker can be
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string original(fuzz::as_text(data, size));
  const auto path = fuzz::fresh_dir("notebook") / "work.ipynb";
  fuzz::put(path, original);

  // A leftover tracker is taken out as the whole document says, however little of the file the
  // answer needed.
  std::optional<std::string> whole;
  try {
    whole = project::notebook::without_tracker(original);
  } catch (const std::exception&) {
  }
  {
    const auto leftover = path.parent_path() / "leftover.ipynb";
    fuzz::put(leftover, original);
    FUZZ_CHECK(project::notebook::take_out_tracker(leftover) == whole.has_value(),
               "taking out a leftover tracker answered unlike the whole document");
    FUZZ_CHECK(fuzz::slurp(leftover) == whole.value_or(original), "taking out a leftover tracker wrote unlike the whole document");
  }

  std::optional<std::string> undo;
  try {
    undo = project::notebook::inject_tracker(path);
  } catch (const std::exception& e) {
    if (!is_refusal(e)) {
      fuzz::unexpected(e, "instrumenting");
      return 0;
    }
    FUZZ_CHECK(std::string(e.what()).size() > 0, "a refusal without a message");
    FUZZ_CHECK(fuzz::slurp(path) == original, "a refused notebook was changed");
    return 0;
  }
  if (!undo) {
    // Already instrumented: nothing was written.
    FUZZ_CHECK(fuzz::slurp(path) == original, "a notebook that starts with a tracker was changed");
    return 0;
  }
  // The user's bytes, less the trackers an earlier run left.
  FUZZ_CHECK(*undo == whole.value_or(original), "the undo text is not the file's bytes less its trackers");

  // Python's json reads what our reader refuses (lone surrogate escapes): such a notebook is
  // instrumented and restored too, but its cells are counted only where the reader can.
  std::optional<base::Json> before;
  try {
    before = base::json::parse(original);
  } catch (const std::exception&) {
  }
  if (before) {
    // The pushed copy is a notebook whose first cell is the tracker, the user's cells after it.
    base::Json pushed = base::json::parse(fuzz::slurp(path));
    const base::Json& cells = pushed.at("cells");
    FUZZ_CHECK(!cells.empty() && project::notebook::has_tracker(cells.front()), "the tracker is not the first cell");
    const base::Json users = base::json::parse(*undo).value("cells", base::Json::array());
    size_t user_cells = users.size();
    FUZZ_CHECK(cells.size() == user_cells + 1, "cells were lost or added");
    FUZZ_CHECK(!holds_run_tracker(users), "a tracker was handed back as the user's");

    // A leftover tracker comes out alone.
    FUZZ_CHECK(project::notebook::take_out_tracker(path), "the tracker cell was not recognised");
    FUZZ_CHECK(base::json::parse(fuzz::slurp(path)).at("cells").size() == user_cells, "removal took a user's cell");
  }

  project::notebook::restore_notebook(path, *undo);
  FUZZ_CHECK(fuzz::slurp(path) == *undo, "the restore did not give back the same bytes");
  project::notebook::restore_notebook(path, *undo);  // a second restore finds nothing to do
  FUZZ_CHECK(fuzz::slurp(path) == *undo, "a second restore changed the file");
  return 0;
}
