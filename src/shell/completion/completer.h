// What the shell's line editor is built with for Tab and the "/" palette: a completer that
// reads the live command tree at every request (no network, no writes, no printing), the
// item kind that marks a palette entry, and the key bindings that make "/" a menu.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "cli/command.h"
#include "term/editor/bindings.h"
#include "term/editor/completion.h"

namespace shell::completion {

/// The shell's current project folder, asked anew at every completion request (on the
/// editor's completion thread); nothing when there is none.
using ProjectSource = std::function<std::optional<std::filesystem::path>()>;

/// The completer the shell hands its editor (run it on the editor's worker thread). Each
/// request answers with exactly one kind of item: palette entries on a palette line, file or
/// folder names where a path is wanted, literal candidates everywhere else. `group` is read
/// at every request and must outlive the completer; an empty `project` means no project.
std::shared_ptr<term::editor::Completer> make_completer(const cli::Command& group, ProjectSource project = {});

/// The kind that marks an item as a palette entry, the one mark Enter asks about.
term::editor::ItemKind palette_completion_class();

/// A new set of bindings: "/" opens the palette where it starts the line's first word;
/// letters, digits, "-" and "_" narrow it and Backspace widens it on a palette line; Enter
/// on a palette entry (or on an open palette with nothing highlighted, taking the first)
/// puts the command on the line without running it.
term::editor::KeyBindings make_palette_key_bindings();

}  // namespace shell::completion
