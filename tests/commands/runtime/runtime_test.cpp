// The runtime commands on real project folders: what they print, what they write into
// runtime.json and kernel-metadata.json, and what they leave alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "commands/command_output.h"
#include "project/runtime/document.h"
#include "project/runtime/machines.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using commands_test::has;
using commands_test::Line;
using commands_test::table_rows;
using Rows = std::vector<std::vector<std::string>>;

// The object is left open: the text has no closing brace, so it is not valid JSON until metadata()
// adds the brace.
constexpr const char* NOTEBOOK_META = R"({"id": "me/demo", "kernel_type": "notebook", "code_file": "demo.ipynb")";

// Gives each test its own temporary project folder p and runs the commands on it through --dir.
// The commands leave their results in runtime.json and kernel-metadata.json there, so the tests
// check them by reading both files back.
class RuntimeCommands : public ::testing::Test {
 protected:
  // The folder starts empty. A test that needs a real project calls metadata() first, and the
  // refusal test counts on finding nothing here.
  void SetUp() override { fs::create_directory(project); }

  /// A kernel-metadata.json with `extra` members (JSON text after a comma) after the usual ones.
  void metadata(const std::string& extra = "") {
    // With extra = "enable_gpu": true the text ends in "demo.ipynb", "enable_gpu": true}. An empty
    // extra adds no comma, since a comma right before the brace would make the JSON invalid.
    dir.write("p/kernel-metadata.json", std::string(NOTEBOOK_META) + (extra.empty() ? "" : ", " + extra) + "}");
  }
  // Wraps the subcommand's own arguments: {"list"} with json becomes --json runtime list --dir
  // <project>. "runtime" goes in first and --json in front of it, because --json is an option of
  // the root command, not of runtime.
  Line rt(std::vector<std::string> argv, bool json = false) {
    argv.insert(argv.begin(), "runtime");
    if (json) argv.insert(argv.begin(), "--json");
    argv.insert(argv.end(), {"--dir", project.string()});
    return commands_test::run_built(argv);
  }
  // Both readers parse the file anew at each call, so a test sees what the last command stored. A
  // Json kept from an earlier call does not follow later commands.
  Json runtime_json() const { return Json::parse(dir.read("p/runtime.json")); }
  Json meta() const { return Json::parse(dir.read("p/kernel-metadata.json")); }

  // Must stay declared before project, whose initializer calls dir.path(): members are initialized
  // in the order of their declaration.
  testing_support::TempDir dir;
  // canonical() resolves symbolic links in the temporary path, so the path matches the one in the
  // messages, which tests compare in full. It takes only the parent, since p does not exist until
  // SetUp and canonical() fails on a missing path.
  fs::path project = fs::canonical(dir.path()) / "p";
};

// The five commands share one folder, and it must still be empty after each of them. Commands that
// otherwise create runtime.json, such as use and add, must therefore refuse before they write. The
// refusal goes to standard error and the hint about init to standard output.
TEST_F(RuntimeCommands, EveryCommandRefusesAFolderThatIsNoProjectAndWritesNothing) {
  for (const auto& argv : std::vector<std::vector<std::string>>{
           {"list"}, {"show"}, {"use", "gpu"}, {"add", "fast", "--gpu"}, {"remove", "gpu"}}) {
    Line l = rt(argv);
    EXPECT_EQ(l.status, 1) << argv[0];
    EXPECT_EQ(l.err, "✗  No kernel-metadata.json in " + project.string() + "\n") << argv[0];
    EXPECT_EQ(l.out, "ℹ  Run  'tovrin init'  first.\n") << argv[0];
    EXPECT_TRUE(fs::is_empty(project)) << argv[0];
  }
}

// The expected names come from presets(), not from a list kept here, so a new built-in runtime
// fails this test until the help names it.
TEST(RuntimeHelp, NamesEveryBuiltInRuntimeAndTheRetiredOnesAsSuch) {
  Line l = commands_test::run_built({"runtime", "--help"});
  ASSERT_EQ(l.status, 0);
  const auto at = l.out.find("Built-in runtimes:");
  ASSERT_NE(at, std::string::npos) << l.out;
  // Cuts out the one line that starts at the heading. The blank added at its end lets the last
  // name match the pattern below, which wants a blank after every name. If no line break follows,
  // the length is larger than the rest and substr stops at the end of the text.
  const std::string line = l.out.substr(at, l.out.find('\n', at) - at) + " ";
  for (const auto& [name, settings] : project::runtime::presets().items()) {
    // The shape may be null, as for a runtime without a fixed machine, and get<std::string>()
    // throws on null, so is_string() has to come first.
    const base::Json& shape = settings["machine_shape"];
    const bool retired = shape.is_string() && project::runtime::retired_shape(shape.get<std::string>());
    // The blanks on both sides keep one name from being found inside another: " gpu " does not
    // match in " gpu-p100 (retired) ".
    EXPECT_NE(line.find(" " + name + (retired ? " (retired) " : " ")), std::string::npos) << name << " in: " << line;
  }
}

// The examples a user copies ask for machines Kaggle still has.
TEST(RuntimeHelp, ExamplesNameNoRetiredShape) {
  // The empty verb stands for the help of runtime itself: *verb is then the terminating zero, and
  // no subcommand is added to the arguments.
  for (const char* verb : {"", "add", "use", "list", "show", "remove"}) {
    std::vector<std::string> argv = {"runtime"};
    if (*verb) argv.push_back(verb);
    argv.push_back("--help");
    Line l = commands_test::run_built(argv);
    ASSERT_EQ(l.status, 0) << verb;
    // Help and shape are both put in lower case, so a retired shape is found however the example
    // spells it.
    const std::string help = base::text::lower_ascii(l.out);
    for (const auto& retired : project::runtime::RETIRED_SHAPES) {
      EXPECT_EQ(help.find(base::text::lower_ascii(retired.shape)), std::string::npos) << verb << ": " << l.out;
    }
  }
}

TEST_F(RuntimeCommands, ReadingWithoutRuntimeJsonShowsTheBuiltInsAndWritesNothing) {
  // Each row pairs members of kernel-metadata.json with the runtime that must be inferred from
  // them. With both switches true the TPU wins. In the last row enable_gpu is true but the shape
  // TpuV5E8 decides, which gives tpu.
  struct Row {
    const char* extra;
    const char* active;
  } rows[] = {
      {R"("enable_tpu": true, "enable_gpu": true)", "tpu"},
      {R"("enable_gpu": true)", "gpu"},
      {"", "default"},
      // Kaggle's own client writes the switches as text; the shape picks the machine.
      {R"("enable_gpu": "false", "enable_tpu": "false", "enable_internet": "true")", "default"},
      {R"("enable_gpu": "TRUE", "enable_tpu": "False")", "gpu"},
      {R"("enable_gpu": true, "machine_shape": "TpuV5E8")", "tpu"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.active);
    // Replaces the metadata for this row. No runtime.json may appear during the loop, or the later
    // rows would read their active runtime from it instead of from the metadata.
    metadata(r.extra);
    Line list = rt({"list"});
    EXPECT_EQ(list.status, 0);
    Rows expected = {{"default", "CPU (default)", "CPU", "✓", ""},
                     {"gpu", "GPU T4 ×2", "GPU (NvidiaTeslaT4)", "✓", ""},
                     {"gpu-p100", "GPU P100 (retired)", "retired → GPU T4 ×2", "✓", ""},
                     {"tpu", "TPU v5e-8", "TPU", "✓", ""}};
    // The rows differ only in which one carries the mark. For "tpu" the fourth row gets it and the
    // other three keep an empty last cell.
    for (auto& row : expected) {
      if (row[0] == r.active) row[4] = "◀ active";
    }
    EXPECT_EQ(table_rows(list.out), expected);
    EXPECT_EQ(commands_test::table_columns(list.out),
              (std::vector<std::string>{"Name", "Label", "Accelerator", "Internet", ""}));
    EXPECT_TRUE(has(list.out, "Runtimes  —  p")) << list.out;
    EXPECT_TRUE(has(list.out, "4 runtime(s)")) << list.out;
    EXPECT_TRUE(has(list.out,
                    "\n\nNo runtime.json yet — showing the built-in runtimes, with the active one\n"
                    "read from kernel-metadata.json.  It is written the first time you run  tovrin runtime use.\n"
                    "\nSwitch with:  tovrin runtime use <name>\n"))
        << list.out;

    Line show = rt({"show"});
    EXPECT_EQ(show.status, 0);
    // The two blanks and the parenthesis end the name, so an expected "gpu" is not satisfied by
    // "gpu-p100".
    EXPECT_TRUE(has(show.out, std::string("✓  Active runtime:  ") + r.active + "  (")) << show.out;
    EXPECT_TRUE(has(show.out,
                    "\n\nNo runtime.json yet — inferred from kernel-metadata.json.  Written on the first  tovrin "
                    "runtime use.\n"))
        << show.out;
    // Neither list nor show may store what it inferred; the file is first made by a command that
    // changes something.
    EXPECT_FALSE(fs::exists(project / "runtime.json"));
  }
}

// Shows how gaps in a stored runtime are read. "bare" has no label and shows its name instead,
// while the empty label of "offline" stays empty. A missing enable_internet counts as on, and a
// missing accelerator switch as off.
TEST_F(RuntimeCommands, HandMadeRuntimesAreShownAsStored) {
  metadata();
  dir.write("p/runtime.json", R"({"active": "bare", "runtimes": {
      "bare": {"enable_gpu": true, "machine_shape": "NvidiaTeslaT4"},
      "offline": {"label": "", "enable_internet": false, "enable_tpu": true}}})");
  Line list = rt({"list"});
  EXPECT_EQ(table_rows(list.out), (Rows{{"bare", "bare", "GPU (NvidiaTeslaT4)", "✓", "◀ active"},
                                        {"offline", "", "TPU", "✗", ""}}));
  EXPECT_FALSE(has(list.out, "No runtime.json yet"));

  Line show = rt({"show"});
  // The whole output is compared, which also proves that no note about inferring the runtime
  // follows once runtime.json exists.
  EXPECT_EQ(show.out,
            "✓  Active runtime:  bare  (GPU (NvidiaTeslaT4))\n"
            "ℹ  Label:     bare\n"
            "ℹ  GPU:       ✓\n"
            "ℹ  TPU:       ✗\n"
            "ℹ  Internet:  ✓\n");
}

// A hand-made runtime with a retired shape is listed and shown as what Kaggle runs, marked.
TEST_F(RuntimeCommands, ARetiredShapeIsShownAsWhatKaggleRunsInItsPlace) {
  metadata();
  // The three shapes also test how a retired one is recognized: "nvidiateslap100" differs in case
  // and " TpuV38 " has blanks around it, yet both are matched. Each has its own replacement: the
  // P100 becomes GPU T4 ×2, TpuV232 the CPU and TpuV38 the TPU v5e-8. Only list reads the shape
  // with blanks here; use refuses such a shape.
  dir.write("p/runtime.json", R"({"active": "old-tpu", "runtimes": {
      "p100": {"enable_gpu": true, "machine_shape": "nvidiateslap100"},
      "old-tpu": {"enable_tpu": true, "machine_shape": "TpuV232"},
      "v3": {"enable_tpu": true, "machine_shape": " TpuV38 "}}})");
  EXPECT_EQ(table_rows(rt({"list"}).out),
            (Rows{{"p100", "p100", "retired → GPU T4 ×2", "✓", ""},
                  {"old-tpu", "old-tpu", "retired → CPU", "✓", "◀ active"},
                  {"v3", "v3", "retired → TPU v5e-8", "✓", ""}}));
  EXPECT_TRUE(has(rt({"show"}).out, "✓  Active runtime:  old-tpu  (retired → CPU)\n"));
}

// When the active name has no entry, no other runtime takes its place. list marks no row, and show
// fails with the names that do exist.
TEST_F(RuntimeCommands, AnActiveNameWithoutEntryMarksNoRowAndIsNamed) {
  metadata();
  struct Row {
    const char* doc;
    const char* shown;
  } rows[] = {
      {R"({"active": "gone", "runtimes": {"default": {"label": "Mine", "enable_gpu": true}}})",
       "The active runtime 'gone' has no entry in runtime.json.  Available: default"},
      {R"({"active": "gone", "runtimes": {"x": {"label": "X"}}})",
       "The active runtime 'gone' has no entry in runtime.json.  Available: x"},
  };
  for (const auto& r : rows) {
    dir.write("p/runtime.json", r.doc);
    for (const auto& row : table_rows(rt({"list"}).out)) EXPECT_EQ(row[4], "") << row[0];
    const Line shown = rt({"show"});
    EXPECT_NE(shown.status, 0);
    EXPECT_TRUE(has(shown.err, r.shown)) << shown.err;
    EXPECT_FALSE(has(shown.out, "Active runtime:")) << shown.out;
  }
  // A file that holds no runtimes is not the same as no file: the built-ins are not filled in, so
  // list counts 0 and leaves out the note about the missing file.
  dir.write("p/runtime.json", R"({"runtimes": {}})");
  Line empty = rt({"list"});
  EXPECT_TRUE(table_rows(empty.out).empty());
  EXPECT_TRUE(has(empty.out, "0 runtime(s)")) << empty.out;
  EXPECT_FALSE(has(empty.out, "No runtime.json yet"));
}

TEST_F(RuntimeCommands, UseSwitchesAndAppliesTheRuntime) {
  // Starts from a GPU project with a title, so the test can tell that use turns the old switch off
  // as well as the new one on, and that members it does not manage survive.
  metadata(R"("enable_gpu": true, "title": "Demo")");
  Line use = rt({"use", "tpu"});
  EXPECT_EQ(use.status, 0) << use.err;
  EXPECT_EQ(use.out,
            "✓  Runtime set to  'tpu'  (TPU)\n"
            "ℹ  Label:     TPU v5e-8\n"
            "ℹ  GPU:       ✗\n"
            "ℹ  TPU:       ✓\n"
            "ℹ  Internet:  ✓\n"
            "\nkernel-metadata.json updated.  Next 'tovrin execute' will use this runtime.\n");
  EXPECT_EQ(runtime_json()["active"], "tpu");
  Json m = meta();
  EXPECT_EQ(m["enable_gpu"], false);
  EXPECT_EQ(m["enable_tpu"], true);
  EXPECT_EQ(m["machine_shape"], "TpuV5E8");
  EXPECT_EQ(m["title"], "Demo");
}

// runtime.json is seeded with the built-ins before the name is looked up, so even a refused use
// leaves that file behind. The metadata must stay the same byte for byte.
TEST_F(RuntimeCommands, UseOfAnUnknownNameSeedsButChangesNothingElse) {
  metadata(R"("enable_gpu": true)");
  std::string before = dir.read("p/kernel-metadata.json");
  Line l = rt({"use", "warp"});
  EXPECT_EQ(l.status, 1);
  EXPECT_EQ(l.err, "✗  Runtime 'warp' not found.  Available: default, gpu, gpu-p100, tpu\n");
  EXPECT_EQ(l.out, "");
  EXPECT_EQ(runtime_json()["active"], "gpu");  // the seed, from the metadata
  EXPECT_EQ(dir.read("p/kernel-metadata.json"), before);
}

TEST_F(RuntimeCommands, AProjectFileThatIsNotJsonIsARefusal) {
  metadata();
  // Makes runtime.json while the metadata can still be read; the commands below then fail only on
  // the broken kernel-metadata.json.
  rt({"use", "gpu"});
  dir.write("p/kernel-metadata.json", "{not json");
  // The order matters. use makes tpu the active runtime before it fails, so remove then deals with
  // the active one, which also has to change the metadata. Its failure there must leave the entry
  // in place.
  for (const auto& argv : std::vector<std::vector<std::string>>{{"use", "tpu"}, {"remove", "tpu"}}) {
    Line l = rt(argv);
    EXPECT_EQ(l.status, 1) << argv[0];
    // rfind with position 0 matches only at the very start, so this checks that the error begins
    // with the mark.
    EXPECT_EQ(l.err.rfind("✗  ", 0), 0u) << l.err;
    EXPECT_FALSE(has(l.err, "Traceback")) << l.err;
  }
  EXPECT_EQ(runtime_json()["active"], "tpu");  // use stores the choice before the metadata fails
  EXPECT_TRUE(runtime_json()["runtimes"].contains("tpu"));  // the removal of the active one is not stored
}

TEST_F(RuntimeCommands, AddStoresExactlyWhatWasAskedAndNothingElse) {
  metadata(R"("enable_gpu": true)");
  std::string meta_before = dir.read("p/kernel-metadata.json");
  // "Odd" is no known shape, so nothing can contradict --tpu: the switch decides and the shape is
  // stored as typed.
  Line first = rt({"add", "fast", "--tpu", "--label", "Fast", "--machine-shape", "Odd", "--no-internet"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, "✓  Runtime 'fast' saved  (TPU)\nActivate with:  tovrin runtime use fast\n");
  EXPECT_EQ(runtime_json()["runtimes"]["fast"].dump(),
            R"({"label":"Fast","enable_gpu":false,"enable_tpu":true,"machine_shape":"Odd","enable_internet":false})");

  // Replaces the seeded "gpu" entry as a whole instead of merging into it. The shape it had
  // becomes null, Internet goes back to on, and the empty label turns into the name.
  Line second = rt({"add", "gpu", "--gpu", "--label", ""});
  EXPECT_EQ(second.out, "✓  Runtime 'gpu' saved  (GPU)\nActivate with:  tovrin runtime use gpu\n");
  Json doc = runtime_json();
  EXPECT_EQ(doc["runtimes"]["gpu"].dump(),
            R"({"label":"gpu","enable_gpu":true,"enable_tpu":false,"machine_shape":null,"enable_internet":true})");
  // This value comes from the seed, which read enable_gpu from the metadata; add never chooses the
  // active runtime.
  EXPECT_EQ(doc["active"], "gpu");
  EXPECT_EQ(dir.read("p/kernel-metadata.json"), meta_before);  // applied only by use or a run
}

// A known shape sets the switches its machine needs; a shape that contradicts them, both
// accelerators, a built-in name for another machine and a blank name are refused, writing nothing.
TEST_F(RuntimeCommands, AddSavesOnlyAMachineItsShapeAndNameAgreeOn) {
  // Status 1 is a refusal by the command itself, while 2 is the usage error for passing both
  // accelerators. A built-in name may be saved again as long as its machine stays the same, so
  // "default" with --no-internet is accepted but "gpu" without --gpu is not.
  struct Row {
    std::vector<std::string> args;
    int status;
    const char* said;  ///< the saved line's label, or part of the refusal
    // The defaults let the refused rows leave out the switches, which are compared only for rows
    // that save.
    bool gpu = false, tpu = false;
  } rows[] = {
      {{"t4", "--machine-shape", "NvidiaTeslaT4"}, 0, "(GPU (NvidiaTeslaT4))", true, false},
      {{"v5", "--machine-shape", "TpuV5E8"}, 0, "(TPU)", false, true},
      {{"old", "--tpu", "--machine-shape", "TpuV232"}, 1, "The machine shape TpuV232 runs on no accelerator, not on "
                                                          "what --tpu asks for"},
      {{"x", "--tpu", "--machine-shape", "NvidiaTeslaT4"}, 1, "The machine shape NvidiaTeslaT4 runs on a GPU, not on "
                                                             "what --tpu asks for: pass the one that matches it."},
      {{"x", "--gpu", "--machine-shape", "TpuV5E8"}, 1, "runs on a TPU, not on what --gpu asks for"},
      {{"x", "--gpu", "--tpu"}, 2, "--gpu and --tpu both choose the accelerator; pass only one."},
      {{"default", "--gpu", "--machine-shape", "NvidiaTeslaT4"}, 1,
       "'default' is a built-in runtime for no accelerator: it cannot be redefined for a GPU."},
      {{"tpu", "--gpu"}, 1, "'tpu' is a built-in runtime for a TPU: it cannot be redefined for a GPU."},
      {{"gpu"}, 1, "'gpu' is a built-in runtime for a GPU: it cannot be redefined for no accelerator."},
      {{""}, 1, "A runtime needs a name: '' has none."},
      {{" "}, 1, "A runtime needs a name: ' ' has none."},
      {{"default", "--no-internet"}, 0, "(CPU)"},
      {{"x", "--gpu", "--machine-shape", "   "}, 1, "The machine shape '   ' is blank: name one, or leave --machine-shape out."},
      {{"x", "--machine-shape", " TpuV5E8 "}, 1, "The machine shape ' TpuV5E8 ' has blanks around it: pass it as 'TpuV5E8'."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args.front() + " " + std::to_string(r.args.size()));
    metadata();
    // Clears what an earlier accepted row saved; otherwise the check that a refusal wrote no file
    // would fail because of that row. Removing a file that is not there is no error.
    fs::remove(project / "runtime.json");
    std::vector<std::string> argv = {"add"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    Line line = rt(argv);
    EXPECT_EQ(line.status, r.status) << line.err;
    if (r.status != 0) {
      EXPECT_TRUE(has(line.err, r.said)) << line.err;
      EXPECT_FALSE(fs::exists(project / "runtime.json"));
      continue;
    }
    EXPECT_TRUE(has(line.out, r.said)) << line.out;
    const Json saved = runtime_json()["runtimes"][r.args.front()];
    // For "t4" no accelerator was passed, so a true here can only come from the shape.
    EXPECT_EQ(saved["enable_gpu"], r.gpu);
    EXPECT_EQ(saved["enable_tpu"], r.tpu);
  }
}

// A hand-edited runtime whose switches contradict its shape is shown as the machine the shape
// picks, and said.
TEST_F(RuntimeCommands, AHandEditedShapeNamesTheMachineOverItsSwitches) {
  metadata();
  // "odd" asks for a GPU with a TPU shape, and the shape wins. "kaggle" holds its switches as
  // text: "false" and "False" must be read as false, not as true for being strings that are not
  // empty.
  dir.write("p/runtime.json", R"({"active": "odd", "runtimes": {
      "odd": {"enable_gpu": true, "machine_shape": "TpuV5E8"},
      "kaggle": {"enable_gpu": "false", "enable_tpu": "False", "enable_internet": "false"}}})");
  EXPECT_EQ(table_rows(rt({"list"}).out),
            (Rows{{"odd", "odd", "TPU", "✓", "◀ active"}, {"kaggle", "kaggle", "CPU", "✗", ""}}));
  Line show = rt({"show"});
  EXPECT_TRUE(has(show.out, "✓  Active runtime:  odd  (TPU)\n"
                            "ℹ  Label:     odd\n"
                            "ℹ  GPU:       ✗\n"
                            "ℹ  TPU:       ✓\n")) << show.out;
  // The two streams are joined because the test does not fix which of them carries the note.
  EXPECT_TRUE(has(show.out + show.err, "Runtime 'odd': machine_shape TpuV5E8 is a TPU, but enable_gpu is true and enable_tpu "
                            "false — Kaggle is sent them as written and runs it on TPU.")) << show.out;
}

// A shape of blanks written by hand names no machine: Kaggle would be sent the blanks. It is
// refused in one line naming the file and the runtime, as `runtime add` refuses it, by every
// command that would apply or show it as the active runtime; kernel-metadata.json stays.
TEST_F(RuntimeCommands, ABlankShapeWrittenByHandIsRefused) {
  metadata();
  for (const char* shape : {"  ", "\t", " \n "}) {
    // dump() writes a tab or line break as an escape, so the trace of a failing row stays
    // readable.
    SCOPED_TRACE(Json(shape).dump());
    // mygpu is already active, so show meets its shape as well as use. Building the document as
    // Json escapes the tab and the line break, which may not stand raw inside a JSON string.
    Json doc = {{"active", "mygpu"},
                {"runtimes", {{"default", Json::object()}, {"mygpu", {{"enable_gpu", true}, {"machine_shape", shape}}}}}};
    dir.write("p/runtime.json", doc.dump());
    const std::string before = dir.read("p/kernel-metadata.json");
    for (const auto& argv : std::vector<std::vector<std::string>>{{"use", "mygpu"}, {"show"}}) {
      Line l = rt(argv);
      EXPECT_EQ(l.status, 1) << argv[0];
      EXPECT_EQ(l.err, "✗  \"machine_shape\" of runtime 'mygpu' in runtime.json is blank: name a machine, or leave it "
                       "out\n") << argv[0];
      EXPECT_EQ(dir.read("p/kernel-metadata.json"), before) << argv[0];
    }
  }
  // Nor is a machine with blanks around it, which Kaggle would be sent as written.
  for (const char* shape : {" NvidiaTeslaT4 ", "NvidiaTeslaT4\t", "\nNvidiaTeslaT4"}) {
    SCOPED_TRACE(Json(shape).dump());
    // Here default is active, so the shape is refused while switching to a runtime that was not in
    // use before.
    Json doc = {{"active", "default"},
                {"runtimes", {{"default", Json::object()}, {"mygpu", {{"enable_gpu", true}, {"machine_shape", shape}}}}}};
    dir.write("p/runtime.json", doc.dump());
    Line l = rt({"use", "mygpu"});
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.err, "✗  \"machine_shape\" of runtime 'mygpu' in runtime.json has blanks around it: write the "
                     "machine without them\n");
  }
  // No shape at all is no shape: the switches decide.
  dir.write("p/runtime.json", R"({"active": "mygpu", "runtimes": {"mygpu": {"enable_gpu": true, "machine_shape": ""}}})");
  EXPECT_EQ(rt({"use", "mygpu"}).status, 0);
}

TEST_F(RuntimeCommands, RemoveRules) {
  metadata();
  // default is refused before runtime.json is seeded, so no file appears. An absent name, below,
  // is looked up in the seeded document and does leave the file behind.
  Line refused = rt({"remove", "default"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "✗  The 'default' runtime cannot be removed.\n");
  EXPECT_FALSE(fs::exists(project / "runtime.json"));

  // A name that is not there is named and refused, never said to be removed.
  Line absent = rt({"remove", "nothing-here"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.out, "");
  EXPECT_EQ(absent.err, "✗  Runtime 'nothing-here' not found.  Available: default, gpu, gpu-p100, tpu\n");
  EXPECT_EQ(runtime_json()["runtimes"].size(), 4u);  // seeded, as `use` seeds it
  // A document that holds none says so, where it would name them.
  dir.write("p/runtime.json", R"({"active": "default", "runtimes": {}})");
  EXPECT_EQ(rt({"remove", "gpu"}).err, "✗  Runtime 'gpu' not found.  runtime.json holds none.\n");
  // Without the file, the next use seeds the built-ins again. The document written above holds
  // none, and gpu-p100 would not be found in it.
  fs::remove(project / "runtime.json");

  // Makes the runtime active first, so that its removal has to choose another. use writes the
  // retired shape to the metadata as stored, not its replacement.
  rt({"use", "gpu-p100"});
  EXPECT_EQ(meta()["machine_shape"], "NvidiaTeslaP100");
  // Removing the active runtime falls back to default and applies it to kernel-metadata.json at
  // once. Both switches go off, and machine_shape is taken out instead of being left as null.
  Line active = rt({"remove", "gpu-p100"});
  EXPECT_EQ(active.status, 0);
  Json doc = runtime_json();
  EXPECT_EQ(doc["active"], "default");
  EXPECT_FALSE(doc["runtimes"].contains("gpu-p100"));
  Json m = meta();
  EXPECT_EQ(m["enable_gpu"], false);
  EXPECT_EQ(m["enable_tpu"], false);
  EXPECT_EQ(m["enable_internet"], true);
  EXPECT_FALSE(m.contains("machine_shape"));
}

TEST_F(RuntimeCommands, JsonModeKeepsStandardOutputEmpty) {
  metadata();
  // The commands run in this order on one project: "x" has to be added before it can be removed.
  // The last one fails, so errors are covered as well as successes.
  for (const auto& argv : std::vector<std::vector<std::string>>{
           {"list"}, {"show"}, {"use", "gpu"}, {"add", "x"}, {"remove", "x"}, {"use", "nope"}}) {
    Line l = rt(argv, true);
    EXPECT_EQ(l.out, "") << argv[0];
    EXPECT_NE(l.err, "") << argv[0];
  }
}

}  // namespace
