// The tracker cell put at the top of a notebook for the length of a push. On Kaggle it hooks the
// kernel's execution events and keeps the progress record that the per-cell report reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace project::notebook {

/// The cell's Python source with its four placeholders ($marker, $progress_file, $ready, $app).
extern const std::string_view TRACKER_TEMPLATE;

/// The template with the identity constants put in: 30 lines, each ending with a line feed.
/// Built once; the same text for the life of the process.
const std::string& tracker_source();

/// The texts a tracker cell's source begins with: this build's marker, then the former
/// release's.
const std::vector<std::string>& tracker_markers();

/// A fresh tracker cell: "cell_type", "execution_count", "metadata" (its tag), "outputs",
/// "source" (one text), in that order, and nothing else.
base::Json tracker_cell();

/// True when the cell's whole source begins with one of tracker_markers(): what marks a tracker
/// wherever it stands, though not enough to be one (see has_tracker).
bool starts_like_tracker(const base::Json& cell);

/// True when the cell is a tracker cell, wherever it stands: a code cell that
/// starts_like_tracker and carries the tracker's tag among its metadata's tags (every tracker
/// this program writes has it, and editors keep it when a cell is moved), so a user's cell
/// that only starts like one stays, the first cell included. Markdown and raw cells never are.
/// Throws base::TypeError when the cell is no object or its source is neither a text nor a
/// list of texts.
bool has_tracker(const base::Json& cell);

/// True when the cell is a code cell whose whole source begins with the former release's
/// marker, tagged or not. That release's tag is not known, so such a cell is never cut out
/// as a tracker; a notebook that starts with one is pushed as it is. Throws as has_tracker.
bool starts_like_former_tracker(const base::Json& cell);

}  // namespace project::notebook
