// What a key press costs in the shell's prompt, set up as the shell sets it up: 10,000 history
// entries behind the suggestion, Tab completion against the command tree over a folder of
// 10,000 files (its listing kept, as between two presses), the boxed prompt and its styles.
// Each press is handled, laid out and turned into the bytes of the whole frame (everything but
// the system calls); the completer runs inline so its work is counted. The baseline draws the
// same frame for a key that changes nothing. Goal: at most 1 ms of work a key.
#include <benchmark/benchmark.h>

#include "big_folder.h"
#include "gbench_figures.h"
#include "shell/prompt_setup.h"
#include "term/editor/layout.h"
#include "term/editor/screen.h"

namespace {

namespace ed = term::editor;

bench::BigFolder& folder() { return bench::big_folder(); }

struct Prompt {
  explicit Prompt(const std::string& typed) {
    auto history = std::make_shared<ed::History>();
    for (int i = 0; i < 10000; ++i) history->add("execute --timeout " + std::to_string(i) + " --dir project-" + std::to_string(i % 97));
    ed::EditorConfig config = shell::repl::editor_config(history, {}, folder().root);
    config.complete_on_worker = false;
    editor = std::make_unique<ed::Editor>(std::move(config));
    for (const ed::Key& k : ed::keys_from_script(typed)) editor->handle(k);
  }

  // One key: handled, laid out, turned into bytes.
  size_t press(const ed::Key& key) {
    editor->handle(key);
    ed::Fragments right = {{"rprompt", " train  ·  GPU 8.5h "}};
    std::u32string suggestion = editor->suggestion();
    ed::View view{message, right, styles, editor->buffer(), suggestion, editor->completion()};
    return writer.draw(ed::lay_out(view, {120, 40}, true), term::ColorDepth::TrueColor).size();
  }

  std::unique_ptr<ed::Editor> editor;
  ed::Fragments message = shell::repl::prompt_message(118);
  ed::StyleTable styles = shell::repl::prompt_styles();
  ed::ScreenWriter writer;
};

std::string in_folder(const std::string& rest) { return "execute " + folder().dir.path().string() + "/" + rest; }

void BM_DrawFrameOnly(benchmark::State& state) {
  Prompt p("execute --timeout 6");
  ed::Key nothing = ed::Key::named("f20");
  for (auto _ : state) benchmark::DoNotOptimize(p.press(nothing));
}
BENCHMARK(BM_DrawFrameOnly)->Unit(benchmark::kMicrosecond);

// Typing with a suggestion from 10,000 history entries: a character, then Backspace.
void BM_TypeWithSuggestion(benchmark::State& state) {
  Prompt p("execute --timeout 6");
  ed::Key x = ed::Key::typed("1");
  ed::Key back = ed::Key::named("backspace");
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.press(x));
    benchmark::DoNotOptimize(p.press(back));
  }
}
BENCHMARK(BM_TypeWithSuggestion)->Unit(benchmark::kMicrosecond);

// Tab on "file-1" in the folder (1,111 matches: the menu opens), then Escape closes it.
void BM_TabOpensMenu(benchmark::State& state) {
  Prompt p(in_folder("file-1"));
  ed::Key tab = ed::Key::named("tab");
  ed::Key escape = ed::Key::named("escape");
  p.press(tab);
  if (!p.editor->completion()) state.SkipWithError("no menu opened");
  p.press(escape);
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.press(tab));
    benchmark::DoNotOptimize(p.press(escape));
  }
}
BENCHMARK(BM_TabOpensMenu)->Unit(benchmark::kMicrosecond);

// Down through the open menu of all 10,000 files.
void BM_DownInWholeFolderMenu(benchmark::State& state) {
  Prompt p(in_folder("file-"));
  p.press(ed::Key::named("tab"));
  if (!p.editor->completion()) state.SkipWithError("no menu opened");
  ed::Key down = ed::Key::named("down");
  for (auto _ : state) benchmark::DoNotOptimize(p.press(down));
}
BENCHMARK(BM_DownInWholeFolderMenu)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const std::string base = "drawing the frame alone";
  const std::string goal = "<= 1000 us";
  return bench::run_figures(
      argc, argv,
      {{"key press: typed, history suggestion (10k)", "BM_TypeWithSuggestion", base, "BM_DrawFrameOnly", goal, 2},
       {"key press: Tab/Esc, menu of 1111 in 10k folder", "BM_TabOpensMenu", base, "BM_DrawFrameOnly", goal, 2},
       {"key press: Down in a 10k-item menu", "BM_DownInWholeFolderMenu", base, "BM_DrawFrameOnly", goal}});
}
