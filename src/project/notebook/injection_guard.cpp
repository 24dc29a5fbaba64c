#include "project/notebook/injection_guard.h"

#include <exception>

#include "base/error.h"
#include "project/notebook/instrument.h"
#include "project/notebook/undo_sidecar.h"

namespace project::notebook {

InjectionGuard::InjectionGuard(std::filesystem::path path, Warn warn) : path_(std::move(path)), warn_(std::move(warn)) {
  // The copy beside the notebook goes first: a kill that allows no restore still leaves it.
  bool kept = false;
  try {
    undo_ = inject_tracker(path_, [&](const std::string& undo) {
      keep_undo(path_, undo);
      kept = true;
    });
  } catch (...) {
    if (kept) drop_undo(path_);  // the notebook was not written
    throw;
  }
  injected_ = undo_.has_value();
}

InjectionGuard::~InjectionGuard() {
  if (!undo_) return;
  try {
    restore();
  } catch (const std::exception& e) {
    if (warn_) warn_(restore_failed_message(path_, base::first_line(e.what())));
  } catch (...) {
    if (warn_) warn_(restore_failed_message(path_, "interrupted"));
  }
}

void InjectionGuard::restore() {
  if (!undo_) return;
  std::string undo = std::move(*undo_);
  undo_.reset();
  restore_notebook(path_, undo);
  drop_undo(path_);
}

std::string restore_failed_message(const std::filesystem::path& path, const std::string& reason) {
  return "Could not put back " + path.string() + " (" + reason +
         "); its first cell is still the tracker cell, which can be deleted by hand.";
}

}  // namespace project::notebook
