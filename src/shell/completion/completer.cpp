#include "shell/completion/completer.h"

namespace shell::completion {
namespace {

// Offers nothing until the analysis lands behind it.
class TovrinCompleter final : public term::editor::Completer {
 public:
  std::vector<term::editor::CompletionItem> complete(const term::editor::CompletionRequest&) override { return {}; }
};

}  // namespace

std::shared_ptr<term::editor::Completer> make_completer(const cli::Command&, ProjectSource) {
  return std::make_shared<TovrinCompleter>();
}

term::editor::ItemKind palette_completion_class() { return term::editor::ItemKind::Palette; }

term::editor::KeyBindings make_palette_key_bindings() { return {}; }

}  // namespace shell::completion
