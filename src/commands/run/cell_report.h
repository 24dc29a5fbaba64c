// The per-cell report after a run: one row per notebook cell, from the tracker's progress
// record among the outputs, else from the notebook Kaggle hands back.
#pragma once

#include <filesystem>
#include <optional>

namespace commands {

/// Prints "Cell Execution Report" and its table. The rows come from the progress record in
/// `outputs_dir` (third column "Elapsed") when it lists any cell, else from the executed
/// notebook (third column "Last output"). Prints nothing at all when neither source gives a
/// row; never fails.
void show_cell_report(const std::optional<std::filesystem::path>& notebook_path,
                      const std::optional<std::filesystem::path>& outputs_dir = std::nullopt);

}  // namespace commands
