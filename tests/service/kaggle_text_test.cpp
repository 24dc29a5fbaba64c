#include "service/kaggle_text.h"

#include "service_fixture.h"
#include "ui/capture.h"
#include "ui/output.h"

namespace service_test {
namespace {

// Kaggle's texts lose the token in use (whatever its shape), any token and the key behind it;
// on a terminal they keep to one row, anywhere else their bytes are otherwise kept.
TEST(KaggleText, MaskedEverywhereAndKeptToOneRowOnATerminal) {
  testing_support::TempDir home;
  testing_support::EnvGuard env;
  env.set("HOME", home.path().string());
  env.unset("KAGGLE_CONFIG_DIR");
  env.set("KAGGLE_API_TOKEN", "KGAT_odd-shape");
  env.set("KAGGLE_USERNAME", "tester");
  env.set("KAGGLE_KEY", "0123456789abcdef0123456789abcdef");
  struct Row {
    std::string text;
    std::string masked;
    std::string on_terminal;
  } rows[] = {
      {"Title KGAT_odd-shape", "Title ***", "Title ***"},
      {"key 0123456789abcdef0123456789abcdef, token kgat_0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d", "key ***, token ***",
       "key ***, token ***"},
      {"KGAT_v2 features", "KGAT_v2 features", "KGAT_v2 features"},
      {"Oops\n✓  All done.\r\n\u202Eevil\x1b]0;t\x07", "Oops\n✓  All done.\r\n\u202Eevil\x1b]0;t\x07",
       "Oops↵✓  All done.↵evil"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    const service::KaggleText text;
    EXPECT_EQ(text.masked(r.text), r.masked);
    {
      ui::Capture cap({.out = {.terminal = true}});
      EXPECT_EQ(text.shown(r.text), r.on_terminal);
      EXPECT_EQ(service::shown_text(r.text), r.on_terminal);
    }
    ui::Capture cap({.err = {.terminal = true}});
    EXPECT_EQ(text.shown(r.text), r.masked);  // the human stream is a pipe
    EXPECT_EQ(service::shown_text(r.text, ui::standard_error()), r.on_terminal);
  }
}

}  // namespace
}  // namespace service_test
