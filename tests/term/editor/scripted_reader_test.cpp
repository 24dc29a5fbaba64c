#include "support/scripted_reader.h"

#include <gtest/gtest.h>

namespace term::editor {
namespace {

TEST(ScriptedReader, PlaysItsScriptThenEndsInputAndRecordsWhatItWasShown) {
  testing_support::ScriptedLineReader r({ReadResult::entered("push"), ReadResult::interrupt()});
  int asked = 0;
  Prompt p;
  p.message = {{"box", "top"}, {"", "\n"}, {"arrow", "> "}};
  p.right = [&] { return Fragments{{"rprompt", " R" + std::to_string(++asked) + " "}}; };
  EXPECT_EQ(r.read(p), ReadResult::entered("push"));
  EXPECT_EQ(r.read(p), ReadResult::interrupt());
  EXPECT_EQ(r.read(p), ReadResult::end_of_input());
  r.print_above("note");
  ASSERT_EQ(r.shown().size(), 3u);
  EXPECT_EQ(r.shown()[0].message, "top\n> ");
  EXPECT_EQ(r.shown()[2].right, " R3 ");
  EXPECT_EQ(r.printed(), (std::vector<std::string>{"note"}));
}

}  // namespace
}  // namespace term::editor
