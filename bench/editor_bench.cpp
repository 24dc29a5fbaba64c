// What one key press costs the line editor: the editing model's handling plus laying out and
// writing the whole frame (everything but the system calls), on a prompt like the shell's with
// 10,000 history entries behind the suggestion. The baseline renders the same frame without
// any editing, so the two figures sit side by side. Target: well under a millisecond a key.
#include <benchmark/benchmark.h>

#include "gbench_figures.h"
#include "term/editor/editor.h"
#include "term/editor/layout.h"
#include "term/editor/screen.h"

namespace {

using namespace term::editor;

const Fragments kMessage = {{"box", "╭──────────────────────────────────────────────────────────────────────────────╮"},
                            {"", "\n"},
                            {"box", "│ "},
                            {"arrow", "> "}};

StyleTable shell_styles() {
  StyleTable t;
  auto set = [&](const char* cls, const char* spec) { t[cls] = *term::Style::parse(spec); };
  set("box", "#5f6b60");
  set("arrow", "bold #6cc494");
  set("rprompt", "#5f6b60");
  set("completion-menu.completion", "#b4bdb5 on #181c18");
  set("completion-menu.completion.current", "bold #ffffff on #1f6f8b");
  set("completion-menu.meta.completion", "#6b7570 on #181c18");
  set("completion-menu.meta.completion.current", "#dfe6e0 on #1f6f8b");
  set("scrollbar.background", "on #181c18");
  set("scrollbar.button", "on #3a463c");
  return t;
}

class Items final : public Completer {
 public:
  explicit Items(size_t n) {
    for (size_t i = 0; i < n; ++i) items_.push_back({"entry-" + std::to_string(i), 0, "what entry " + std::to_string(i) + " does"});
  }
  std::vector<CompletionItem> complete(const CompletionRequest&) override { return items_; }

 private:
  std::vector<CompletionItem> items_;
};

struct Prompted {
  explicit Prompted(size_t menu_items = 0) {
    auto history = std::make_shared<History>();
    for (int i = 0; i < 10000; ++i) history->add("execute --timeout " + std::to_string(i) + " --dir project-" + std::to_string(i % 97));
    EditorConfig c;
    c.history = history;
    c.complete_on_worker = false;
    if (menu_items > 0) c.completer = std::make_shared<Items>(menu_items);
    editor = std::make_unique<Editor>(std::move(c));
    for (const Key& k : keys_from_script("execute --timeout 600 --dir ~/projects/train")) editor->handle(k);
  }

  // One key: handled, laid out, turned into bytes.
  size_t press(const Key& key) {
    editor->handle(key);
    Fragments right = {{"rprompt", " train  ·  GPU 8.5h "}};
    std::u32string suggestion = editor->suggestion();
    View view{kMessage, right, styles, editor->buffer(), suggestion, editor->completion()};
    return writer.draw(lay_out(view, {80, 24}, true), term::ColorDepth::TrueColor).size();
  }

  std::unique_ptr<Editor> editor;
  StyleTable styles = shell_styles();
  ScreenWriter writer;
};

void BM_Baseline_DrawFrameOnly(benchmark::State& state) {
  Prompted p;
  for (auto _ : state) benchmark::DoNotOptimize(p.press(Key::named("f20")));  // a key that does nothing
}
BENCHMARK(BM_Baseline_DrawFrameOnly)->Unit(benchmark::kMicrosecond);

void BM_TypeAndDeleteACharacter(benchmark::State& state) {
  Prompted p;
  Key x = Key::typed("x");
  Key back = Key::named("backspace");
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.press(x));
    benchmark::DoNotOptimize(p.press(back));
  }
}
BENCHMARK(BM_TypeAndDeleteACharacter)->Unit(benchmark::kMicrosecond);

void BM_HistorySearchUpAndDown(benchmark::State& state) {
  Prompted p;
  p.press(Key::named("C-u"));
  p.press(Key::typed("e"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.press(Key::named("up")));
    benchmark::DoNotOptimize(p.press(Key::named("down")));
  }
}
BENCHMARK(BM_HistorySearchUpAndDown)->Unit(benchmark::kMicrosecond);

void BM_MoveThroughAnOpenMenu(benchmark::State& state) {
  Prompted p(static_cast<size_t>(state.range(0)));
  p.press(Key::typed(" "));
  p.editor->start_completion();
  Key down = Key::named("down");
  for (auto _ : state) benchmark::DoNotOptimize(p.press(down));
}
BENCHMARK(BM_MoveThroughAnOpenMenu)->Arg(40)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const std::string base = "editor: drawing the frame alone";
  const std::string draw = "BM_Baseline_DrawFrameOnly";
  return bench::run_figures(argc, argv,
                            {{"editor: type and delete a character", "BM_TypeAndDeleteACharacter", base, draw, "-", 2},
                             {"editor: history search up and down", "BM_HistorySearchUpAndDown", base, draw, "-", 2},
                             {"editor: Down in a menu of 40", "BM_MoveThroughAnOpenMenu/40", base, draw, "-"},
                             {"editor: Down in a menu of 1000", "BM_MoveThroughAnOpenMenu/1000", base, draw, "-"}});
}
