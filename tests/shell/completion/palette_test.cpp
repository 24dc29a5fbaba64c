// The slash palette: which lines open it and how the typed query narrows it.
#include "shell/completion/palette.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace shell::completion {
namespace {

using completion_test::labels;
using completion_test::shipped;

TEST(Palette, OpensOnlyAsTheFirstWord) {
  for (const char* line : {"/", "/dat", "  /dat", "\"/dat"}) EXPECT_TRUE(opens_palette(line)) << line;
  for (const char* line : {"", "/dat ", "execute /tmp", "x/"}) EXPECT_FALSE(opens_palette(line)) << line;
}

TEST(Palette, NarrowsWholeLabelsFirstThenLaterWordsIgnoringCase) {
  const char* const kRuntimeThenRun = "runtime | runtime add | runtime list | runtime remove | runtime show | "
                                      "runtime use | run";
  struct Row {
    const char* query;
    const char* offered;
  } rows[] = {
      {"pull", "pull | dataset pull"},
      {"stat", "status | dataset status | auth --status"},
      {"setup", "auth --setup"},
      {"run", kRuntimeThenRun},
      {"RUN", kRuntimeThenRun},
      {"list", "runtime list | dataset list"},
      {"x", ""},
      {"-", ""},
      {"\u017Ftat", "status | dataset status | auth --status"},  // long s folds to "s"
      {"\uFB01les", "dataset files"},                            // the "fi" ligature folds to "fi"
  };
  for (const Row& r : rows) EXPECT_EQ(labels(detail::palette(shipped(), r.query)), r.offered) << r.query;
  EXPECT_EQ(detail::palette(shipped(), "").size(), 40u);
  EXPECT_EQ(detail::palette(shipped(), "")[34], (Candidate{"auth --setup", "Enter your Kaggle API credentials"}));
}

}  // namespace
}  // namespace shell::completion
