// The tracker cell put at the top of a notebook for the length of a push. On Kaggle it hooks the
// kernel's execution events and keeps the progress record that the per-cell report reads.
#pragma once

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

/// True when the cell's whole source begins with one of tracker_markers().
bool has_tracker(const base::Json& cell);

}  // namespace project::notebook
