// Every dataset command reads a reference one way: what one refuses, every one refuses alike,
// and what one takes as a dataset, every one takes as that dataset.
#include "base/json.h"
#include "command_fixture.h"

namespace dataset_commands_test {
namespace {

// Gives each test one dataset known in three places under the same lower-case ref: on the fake
// Kaggle, in a project's dataset_sources and in the local index. Every command thus has something
// it could act on, so a wrongly accepted ref would leave a trace.
class OneReading : public DatasetCommand {
 protected:
  void SetUp() override {
    DatasetCommand::SetUp();
    kaggle.add_dataset({.ref = "tester/iris-mini", .files = {{"iris.csv", 120}}});
    dir.write("proj/kernel-metadata.json", R"({"id": "tester/my-notebook", "dataset_sources": ["tester/iris-mini"]})");
    // Only the record is made; the iris folder itself is never created.
    state::paths::record_dataset("tester/iris-mini", (dir / "iris").string());
  }
  std::string project() const { return (dir / "proj").string(); }
};

TEST_F(OneReading, WhatOneCommandRefusesEveryCommandRefusesAlike) {
  // Snapshots taken before any command runs, compared after the loops to show that no refusal
  // changed the project or the index.
  const std::string meta = dir.read("proj/kernel-metadata.json");
  const auto records = state::paths::list_datasets();
  for (const std::string text :
       {" TESTER/Iris-Mini/ ", "tester/iris-mini//", "tester//iris-mini", "https://www.kaggle.com/datasets/tester/iris-mini",
        "http://kaggle.com/datasets/tester/iris-mini/data", "www.kaggle.com/datasets/tester/iris-mini?select=iris.csv",
        "tester/iris-mini#iris.csv", "tester/iris-mini/versions/\u0663", "tester/iris-mini/9999999999", "tester/iris-mini/versions/0", "tester/iris-mini/00",
        "t\u0435ster/iris-mini", "iris-mini", "tester/./iris-mini", "tester/../iris-mini", "-tester/iris-mini"}) {
    for (const bool json : {false, true}) {
      // Each argv is a copy, so the arguments inserted below do not carry over to the next round.
      for (std::vector<std::string> argv : std::vector<std::vector<std::string>>{
               {"dataset", "attach", "--dir", project()},
               {"dataset", "detach", "--dir", project()},
               {"dataset", "pull"},
               {"dataset", "remove"},
               {"dataset", "files"},
               {"dataset", "status"}}) {
        // Read before --json goes in front, which would make argv[1] "dataset".
        const std::string command = argv[1];
        const std::string name = command + " " + text + (json ? " --json" : "");
        if (json) argv.insert(argv.begin(), "--json");
        argv.insert(argv.end(), {"--", text});  // "-tester/…" is no option
        Line line = run(argv);
        EXPECT_EQ(line.status, 1) << name << "\n" << line.out << line.err;
        // The message quotes the ref exactly as typed, outer blanks included.
        EXPECT_TRUE(has(line.err, "✗  '" + text + "' is not a valid dataset reference.\n")) << name << line.err;
        const std::string remedy = "ℹ  Expected  owner/slug  (optionally  owner/slug/versions/N)\n"
                                   "Find the ref with:  tovrin dataset search <query>\n";
        // The remedy moves to stderr under --json, which keeps stdout empty.
        EXPECT_TRUE(has(json ? line.err : line.out, remedy)) << name << line.out << line.err;
        if (json) {
          EXPECT_EQ(line.out, "") << name;  // a refusal, as every command's: no document
        }
      }
    }
  }
  EXPECT_EQ(dir.read("proj/kernel-metadata.json"), meta);
  EXPECT_EQ(state::paths::list_datasets(), records);
  // Each ref is refused before anything is asked of the server.
  EXPECT_EQ(kaggle.requests().size(), 0u);
}

// Blanks around a ref, another case of it and another form of its version name the one dataset
// in every command.
TEST_F(OneReading, EveryCommandTakesEverySpellingAsTheOneDataset) {
  // The heading loses the outer blanks but keeps the typed case and the 02.
  Line files = run({"dataset", "files", " TESTER/Iris-Mini/versions/02 "});
  EXPECT_EQ(files.status, 0) << files.err;
  EXPECT_TRUE(has(files.out, "Files in  TESTER/Iris-Mini/versions/02 ─")) << files.out;
  EXPECT_TRUE(has(files.out, "iris.csv")) << files.out;

  Line status = run({"--json", "dataset", "status", "\tTester/IRIS-mini "});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(base::json::parse(status.out)["data"].dump(), R"({"ref":"Tester/IRIS-mini","status":"ready"})");

  // The answer names the record's own key, not the spelling typed.
  Line removed = run({"dataset", "remove", "TESTER/iris-mini"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "✓  Removed  tester/iris-mini  from local index.\n");

  // The short version form /3 still finds the source listed without a version, and detaching works
  // though the index entry is already gone.
  Line detached = run({"dataset", "detach", " TESTER/Iris-Mini/3 ", "--dir", project()});
  EXPECT_EQ(detached.status, 0) << detached.err;
  EXPECT_EQ(detached.out, "✓  Detached  tester/iris-mini  from  proj\n");
}

}  // namespace
}  // namespace dataset_commands_test
