// Parse table: each line either reaches its command with these values, or is a usage error.
#include <gtest/gtest.h>

#include <ostream>

#include "harness.h"
#include "sample_tree.h"
#include "support/faults.h"
#include "support/temp_dir.h"

namespace {

using cli::Source;
using cli::Value;
using cli_test::Recorder;

Value S(const char* s) { return std::string(s); }
Value I(long long n) { return n; }
Value B(bool b) { return b; }
Value L(std::vector<std::string> v) { return v; }
const Value NONE{};

struct Want {
  std::string name;
  Value value;
  std::optional<Source> source = std::nullopt;
};

struct Row {
  const char* name;
  std::vector<std::string> argv;
  std::string path;            // the command path reached (empty: a usage error is expected)
  std::vector<Want> values;    // checked when a command ran
  std::string error = {};      // the usage error's last line
};

// A row shows as its name, so test listings stay the same from run to run.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class ParseTable : public ::testing::TestWithParam<Row> {};

TEST_P(ParseTable, Line) {
  const Row& row = GetParam();
  Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  cli_test::Outcome o = cli_test::run_main(root, row.argv);
  if (row.path.empty()) {
    EXPECT_EQ(o.status, 2) << o.err;
    ASSERT_FALSE(o.err.empty());
    std::string last = o.err.substr(o.err.rfind('\n', o.err.size() - 2) + 1);
    EXPECT_EQ(last, "Error: " + row.error + "\n") << o.err;
    EXPECT_NE(o.err.find("' for help."), std::string::npos) << o.err;
    for (const auto& c : rec.calls) EXPECT_EQ(c.path, "tovrin") << "a command ran: " << c.path;
    return;
  }
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_FALSE(rec.calls.empty());
  const cli_test::Call& call = rec.last();
  EXPECT_EQ(call.path, row.path);
  for (const auto& w : row.values) {
    ASSERT_TRUE(call.args.has(w.name)) << w.name;
    EXPECT_EQ(call.args.value(w.name), w.value) << w.name;
    if (w.source) {
      EXPECT_EQ(call.args.source(w.name), *w.source) << w.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ParseTable,
    ::testing::Values(
        // Defaults and where each value came from.
        Row{"logs_defaults", {"logs"}, "tovrin logs",
            {{"kernel_ref", NONE, Source::Default}, {"folder", S("."), Source::Default},
             {"follow", B(false)}, {"tail", NONE}, {"output_file", NONE}}},
        Row{"init_default_argument_is_a_default", {"init"}, "tovrin init",
            {{"notebook", S("notebook.ipynb"), Source::Default}, {"gpu", NONE}, {"folder", NONE}}},
        Row{"init_typed_argument_is_commandline", {"init", "notebook.ipynb"}, "tovrin init",
            {{"notebook", S("notebook.ipynb"), Source::CommandLine}}},
        // On/off pairs: absent, either state, the last one typed wins.
        Row{"pair_off", {"init", "x.ipynb", "--no-gpu"}, "tovrin init", {{"gpu", B(false)}}},
        Row{"pair_last_wins", {"init", "--no-gpu", "--gpu"}, "tovrin init", {{"gpu", B(true)}}},
        Row{"pair_last_wins_off", {"init", "--gpu", "--no-gpu"}, "tovrin init", {{"gpu", B(false)}}},
        Row{"independent_flags_both_on", {"push", "--gpu", "--no-gpu"}, "tovrin push",
            {{"gpu", B(true)}, {"no_gpu", B(true)}}},
        // Integers read as Python's int() reads them.
        Row{"int_underscores_and_blanks", {"watch", "--interval", " 1_000 "}, "tovrin watch",
            {{"interval", I(1000), Source::CommandLine}}},
        Row{"int_attached_value", {"watch", "--interval=30"}, "tovrin watch", {{"interval", I(30)}}},
        Row{"int_not_a_real", {"watch", "--interval", "1.5"}, "",
            {}, "Invalid value for '--interval': '1.5' is not a valid integer."},
        Row{"int_no_hex", {"watch", "--interval", "0x10"}, "",
            {}, "Invalid value for '--interval': '0x10' is not a valid integer."},
        Row{"int_no_unit", {"logs", "--tail", "1h"}, "",
            {}, "Invalid value for '--tail': '1h' is not a valid integer."},
        Row{"int_below_bound", {"watch", "--interval", "0"}, "",
            {}, "Invalid value for '--interval': 0 is not in the range x>=1."},
        Row{"negative_value_taken_verbatim", {"logs", "--since", "-1"}, "tovrin logs", {{"since", I(-1)}}},
        Row{"float", {"watch", "--ratio", "2.5"}, "tovrin watch", {{"ratio", Value{2.5}}}},
        Row{"float_bad", {"watch", "--ratio", "x"}, "",
            {}, "Invalid value for '--ratio': 'x' is not a valid float."},
        // Choices are case-sensitive.
        Row{"choice", {"watch", "--on-timeout", "cancel"}, "tovrin watch", {{"on_timeout", S("cancel")}}},
        Row{"choice_default", {"watch"}, "tovrin watch", {{"on_timeout", S("warn"), Source::Default}}},
        Row{"choice_case", {"watch", "--on-timeout", "Cancel"}, "",
            {}, "Invalid value for '--on-timeout': 'Cancel' is not one of 'warn', 'cancel'."},
        // Short names, attached values and clusters.
        Row{"short_flag", {"logs", "-f"}, "tovrin logs", {{"follow", B(true)}}},
        Row{"short_value_next", {"notebooks", "-s", "mnist"}, "tovrin notebooks", {{"search", S("mnist")}}},
        Row{"short_value_attached", {"notebooks", "-smnist"}, "tovrin notebooks", {{"search", S("mnist")}}},
        Row{"notebooks_defaults", {"notebooks"}, "tovrin notebooks",
            {{"search", S("")}, {"limit", I(20)}}},
        // Values are taken verbatim, even when they look like options.
        Row{"value_looks_like_option", {"logs", "--dir", "--json"}, "tovrin logs", {{"folder", S("--json")}}},
        Row{"repeated_scalar_last_wins", {"logs", "--dir", "a", "--dir", "b"}, "tovrin logs", {{"folder", S("b")}}},
        // Repeatable options keep every value in typed order.
        Row{"repeatable", {"pull", "--only", "a*", "--only", "b*"}, "tovrin pull", {{"only", L({"a*", "b*"})}}},
        Row{"repeatable_empty", {"pull"}, "tovrin pull", {{"only", L({})}, {"pull_nb_legacy", B(false)}}},
        // Options and arguments interleave; "--" ends the options.
        Row{"interleaved", {"logs", "-f", "owner/k", "--tail", "5"}, "tovrin logs",
            {{"kernel_ref", S("owner/k")}, {"tail", I(5)}, {"follow", B(true)}}},
        Row{"double_dash", {"logs", "--", "-weird"}, "tovrin logs", {{"kernel_ref", S("-weird")}}},
        // Groups.
        Row{"subgroup_command", {"dataset", "search", "titanic"}, "tovrin dataset search", {{"query", S("titanic")}}},
        Row{"hidden_still_runs", {"commands"}, "tovrin commands", {}},
        // Usage errors.
        Row{"unknown_option", {"logs", "--bogus"}, "", {}, "No such option: --bogus"},
        Row{"unknown_short", {"logs", "-x"}, "", {}, "No such option: -x"},
        Row{"root_option_after_command", {"logs", "--json"}, "", {}, "No such option: --json"},
        Row{"missing_value", {"dataset", "upload", ".", "--message"}, "", {}, "Option '--message' requires an argument."},
        Row{"flag_with_value", {"logs", "--follow=yes"}, "", {}, "Option '--follow' does not take a value."},
        Row{"missing_argument", {"dataset", "search"}, "", {}, "Missing argument 'QUERY'."},
        Row{"extra_argument", {"push", "x"}, "", {}, "Got unexpected extra argument (x)"},
        Row{"extra_arguments", {"logs", "a", "b", "c"}, "", {}, "Got unexpected extra arguments (b c)"},
        Row{"unknown_command", {"lst"}, "", {}, "No such command 'lst'."},
        Row{"unknown_subcommand", {"dataset", "lisst"}, "", {}, "No such command 'lisst'."},
        Row{"path_missing", {"convert", "./definitely-missing.py"}, "",
            {}, "Invalid value for 'SCRIPT': Path './definitely-missing.py' does not exist."},
        Row{"path_argument_missing", {"convert"}, "", {}, "Missing argument 'SCRIPT'."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParsePaths, ExistenceFolderAndWritability) {
  testing_support::TempDir dir;
  std::string file = dir.write("data.csv", "a,b\n").string();
  std::string folder = dir.path().string();
  std::string fresh = (dir / "new.log").string();
  Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);

  // A folder argument that must be a folder: the folder passes as typed, a file is refused.
  auto ok = cli_test::run_main(root, {"dataset", "upload", folder});
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(rec.last().args.get<std::string>("path"), folder);
  auto file_refused = cli_test::run_main(root, {"dataset", "upload", file});
  EXPECT_EQ(file_refused.status, 2);
  EXPECT_NE(file_refused.err.find("Invalid value for 'PATH': Directory '" + file + "' is a file."),
            std::string::npos)
      << file_refused.err;

  // An output file may be new; an existing folder is refused.
  EXPECT_EQ(cli_test::run_main(root, {"logs", "--output", fresh}).status, 0);
  EXPECT_EQ(rec.last().args.get<std::optional<std::string>>("output_file"), fresh);
  auto dir_refused = cli_test::run_main(root, {"logs", "--output", folder});
  EXPECT_EQ(dir_refused.status, 2);
  EXPECT_NE(dir_refused.err.find("File '" + folder + "' is a directory."), std::string::npos) << dir_refused.err;

  // An existing file that cannot be written is refused.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  testing_support::without_privileges([&] {
    auto ro = cli_test::run_main(root, {"logs", "--output", file});
    EXPECT_EQ(ro.status, 2);
    EXPECT_NE(ro.err.find("Invalid value for '--output': File '" + file + "' is not writable."), std::string::npos)
        << ro.err;
  });
}

TEST(ParseArgs, TypedGettersFollowTheDeclarations) {
  cli::Args a;
  a.set("gpu", Value{}, Source::Default);
  a.set("tail", I(5), Source::CommandLine);
  a.set("folder", S("."), Source::DefaultMap);
  a.set("only", L({"x"}), Source::CommandLine);
  EXPECT_EQ(a.get<std::optional<bool>>("gpu"), std::nullopt);
  EXPECT_EQ(a.get<std::optional<long long>>("tail"), 5);
  EXPECT_EQ(a.get<int>("tail"), 5);
  EXPECT_EQ(a.get<std::string>("folder"), ".");
  EXPECT_TRUE(a.given("folder"));
  EXPECT_EQ(a.get<std::vector<std::string>>("only"), std::vector<std::string>{"x"});
  EXPECT_THROW(a.get<std::string>("tail"), std::logic_error);
  EXPECT_THROW(a.value("nope"), std::logic_error);
  EXPECT_EQ(cli::source_name(Source::DefaultMap), "DEFAULT_MAP");
}

}  // namespace
