#include "project/notebook/split.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "support/temp_dir.h"
#include "test_util.h"

namespace {

using Cells = std::vector<std::string>;
using project::notebook::PythonCheck;

TEST(CellsFromSpans, BlankLinesOutsideStatementsAreBoundaries) {
  // def on lines 1-4 (blank line 3 inside), blank 5 outside, x on 6.
  EXPECT_EQ(project::notebook::cells_from_spans("def f():\n    a = 1\n\n    return a\n\nx = 1\n", {{1, 4}, {6, 6}}),
            (Cells{"def f():\n    a = 1\n\n    return a", "x = 1"}));
  // Runs of blank lines at the start, between blocks and at the end give no empty cells.
  EXPECT_EQ(project::notebook::cells_from_spans("\n\n  \nx = 1\n\n\n\ny = 2\n\n", {{4, 4}, {8, 8}}), (Cells{"x = 1", "y = 2"}));
  // Line ends "\r\n" and "\r" both end lines; cells join with "\n" only.
  EXPECT_EQ(project::notebook::cells_from_spans("a = 1\r\n\r\nb = 2\rc = 3", {{1, 1}, {3, 3}, {4, 4}}), (Cells{"a = 1", "b = 2\nc = 3"}));
  // A form feed line is blank, but not a line end.
  EXPECT_EQ(project::notebook::cells_from_spans("a = 1\n\f\nb = 2\n", {{1, 1}, {3, 3}}), (Cells{"a = 1", "b = 2"}));
  EXPECT_EQ(project::notebook::cells_from_spans("", {}), Cells{});
}

TEST(WholeScriptCell, TrimmedOrNothing) {
  EXPECT_EQ(project::notebook::whole_script_cell("\n def f(:\n\n"), Cells{"def f(:"});
  EXPECT_EQ(project::notebook::whole_script_cell(" \n\t\n"), Cells{});
}

TEST(ScriptSplit, WithoutAnInterpreterTheScriptStaysWhole) {
  auto split = project::notebook::split_script("import os\n\nx = 1\n", "tovrin-no-such-python");
  EXPECT_EQ(split.check.verdict, PythonCheck::Verdict::unavailable);
  EXPECT_NE(split.check.problem.find("tovrin-no-such-python"), std::string::npos);
  EXPECT_EQ(split.cells, Cells{"import os\n\nx = 1"});
  // An interpreter that answers nothing usable counts as none.
  EXPECT_EQ(project::notebook::split_script("a = 1\n\nb = 2\n", "false").cells, Cells{"a = 1\n\nb = 2"});
}

TEST(ScriptSplit, PythonGrammarDecidesTheCells) {
  if (!project_test::have_python()) GTEST_SKIP() << "no python3 on PATH";
  struct Row {
    const char* name;
    std::string script;
    Cells cells;
  } rows[] = {
      {"blank inside a def", "def train(model):\n    total = 0\n\n    return total\n",
       {"def train(model):\n    total = 0\n\n    return total"}},
      {"imports stay together", "import os\nimport sys\n\nx = 1\n\n\n\ny = 2\n", {"import os\nimport sys", "x = 1", "y = 2"}},
      {"leading and trailing blanks", "\n\n  \nx = 1\n\n", {"x = 1"}},
      {"empty", "", {}},
      {"only blank lines", "\n \n\n", {}},
      {"bracketed expression", "x = [\n    1,\n\n    2,\n]\n", {"x = [\n    1,\n\n    2,\n]"}},
      {"triple-quoted string", "s = \"\"\"a\n\nb\"\"\"\nt = 1\n", {"s = \"\"\"a\n\nb\"\"\"\nt = 1"}},
      {"if and else", "if a:\n    b()\n\nelse:\n    c()\n", {"if a:\n    b()\n\nelse:\n    c()"}},
      {"decorator then blank", "@cache\n\ndef f():\n    return 1\n", {"@cache\n\ndef f():\n    return 1"}},
      {"comments", "# setup\nimport os\n\n# train\n\nfit()\n", {"# setup\nimport os", "# train", "fit()"}},
      {"indented comment after a def", "def f():\n    return 1\n\n    # trailing note\nx = 2\n",
       {"def f():\n    return 1", "# trailing note\nx = 2"}},
      {"does not parse", "def f(:\n    pass\n\nx = 1\n", {"def f(:\n    pass\n\nx = 1"}},
      {"nul character", std::string("x = 1\n\ny = '\0'\n", 15), {std::string("x = 1\n\ny = '\0'", 14)}},
      {"crlf", "def f():\r\n    x = 1\r\n\r\n    return x\r\n", {"def f():\n    x = 1\n\n    return x"}},
      {"trailing blanks", "x = 1   \n", {"x = 1"}},
      {"no final line end", "x = 1\n\ny = 2", {"x = 1", "y = 2"}},
      {"two statements on a line", "a = 1; b = 2\n", {"a = 1; b = 2"}},
      {"form feed line", "a = 1\n\f\nb = (\n1,\n\n2)\n", {"a = 1", "b = (\n1,\n\n2)"}},
      {"class with methods", "class A:\n    def f(self):\n        pass\n\n    def g(self):\n        pass\n\nA()\n",
       {"class A:\n    def f(self):\n        pass\n\n    def g(self):\n        pass", "A()"}},
      {"non-ascii", "name = 'caf\u00e9'\n\nprint(name)  # \u65e5\u672c\n", {"name = 'caf\u00e9'", "print(name)  # \u65e5\u672c"}},
      {"byte-order mark does not parse", "\xEF\xBB\xBFx = 1\n\ny = 2\n", {"\xEF\xBB\xBFx = 1\n\ny = 2"}},
  };
  for (const auto& r : rows) {
    auto split = project::notebook::split_script(r.script, project_test::python_path());
    EXPECT_NE(split.check.verdict, PythonCheck::Verdict::unavailable) << r.name << ": " << split.check.problem;
    EXPECT_EQ(split.cells, r.cells) << r.name;
  }
}

TEST(ScriptSplit, VerdictsAreReported) {
  if (!project_test::have_python()) GTEST_SKIP() << "no python3 on PATH";
  const std::string& python = project_test::python_path();
  EXPECT_EQ(project::notebook::check_python("x = 1\n", python).verdict, PythonCheck::Verdict::parsed);
  EXPECT_EQ(project::notebook::check_python("x = = 1\n", python).verdict, PythonCheck::Verdict::syntax_error);
  EXPECT_EQ(project::notebook::check_python("def f():\nreturn 1\n", python).verdict, PythonCheck::Verdict::syntax_error);
  // The script is data: code in it never runs.
  auto check = project::notebook::check_python("import sys\nsys.stdout.write('ran')\nraise SystemExit(3)\n", python);
  EXPECT_EQ(check.verdict, PythonCheck::Verdict::parsed);
  EXPECT_EQ(check.spans, (std::vector<project::notebook::LineSpan>{{1, 1}, {2, 2}, {3, 3}}));
  // The plain entry asks whatever python3 is on PATH.
  EXPECT_EQ(project::notebook::script_to_cells("a = 1\n\nb = 2\n"), (Cells{"a = 1", "b = 2"}));
}

TEST(ScriptSplit, ParserFailureOtherThanGrammarIsAnError) {
  // Stands for an interpreter whose parser gives up for a reason other than the grammar, as
  // Python 3.11 does with MemoryError on a script nested too deeply for its stack.
  testing_support::TempDir dir;
  auto python = dir.write("python3", "#!/bin/sh\ncat >/dev/null\necho '{\"ok\": null, \"error\": \"MemoryError: too deep\"}'\n");
  std::filesystem::permissions(python, std::filesystem::perms::owner_all);
  try {
    project::notebook::split_script("x = " + std::string(20000, '-') + "1\n", python.string());
    FAIL() << "the script was taken as judged";
  } catch (const base::ValueError& e) {
    EXPECT_STREQ(e.what(), "Python could not parse the script: MemoryError: too deep");
  }
}

}  // namespace
