// dataset attach, detach and sources: the "dataset_sources" of a project, checked before it
// is written.
#include "base/json.h"
#include "command_fixture.h"
#include "unanswered_asks.h"

namespace dataset_commands_test {
namespace {

class Attach : public DatasetCommand {
 protected:
  void SetUp() override {
    DatasetCommand::SetUp();
    project = dir / "my-project";
    dir.write("my-project/kernel-metadata.json", R"({"id": "tester/my-notebook", "dataset_sources": []})");
  }
  std::vector<std::string> sources() {
    return base::json::read_document(project / "kernel-metadata.json")["dataset_sources"].get<std::vector<std::string>>();
  }
  Line attach(const std::string& ref, std::vector<std::string> more = {}) {
    std::vector<std::string> argv = {"dataset", "attach", ref, "--dir", project.string()};
    argv.insert(argv.end(), more.begin(), more.end());
    return run(argv);
  }
  fs::path project;
};

// Kaggle refuses a notebook's source pinned to a version, and the run then goes without the
// data: a version on the command line is accepted and checked, but only owner/slug is written,
// and one line says why.
TEST_F(Attach, AVersionIsAcceptedButOnlyOwnerSlugIsWritten) {
  kaggle.add_dataset({.ref = "tester/weather"});
  Line line = attach("tester/weather/versions/3");
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_EQ(line.out,
            "✓  Attached  tester/weather  to  my-project\n"
            "⚠  A notebook always gets the dataset's latest version: version 3 is not pinned.\n"
            "Inside the kernel:  /kaggle/input/datasets/tester/weather/  (older sessions: /kaggle/input/weather/)\n"
            "ℹ  All attached datasets: tester/weather\n");
  EXPECT_EQ(sources(), std::vector<std::string>{"tester/weather"});
  auto asked = kaggle.requests("GetDataset");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].json(), (base::Json{{"ownerSlug", "tester"}, {"datasetSlug", "weather"}}));

  // Again, and in the other form of a version: no second entry, the same lines.
  Line again = attach("tester/weather/3");
  EXPECT_EQ(again.out, line.out);
  EXPECT_EQ(sources(), std::vector<std::string>{"tester/weather"});

  // Without a version there is nothing to say about one.
  Line plain = attach("tester/weather");
  EXPECT_FALSE(has(plain.out, "latest version")) << plain.out;

  // Detached by the words it was attached with.
  Line detached = run({"dataset", "detach", "tester/weather/versions/3", "--dir", project.string()});
  EXPECT_EQ(detached.out, "✓  Detached  tester/weather  from  my-project\n");
  EXPECT_TRUE(sources().empty());
}

TEST_F(Attach, SomeoneElsesPublicDatasetAttaches) {
  // Kaggle answers its status request to the owner only; what counts is whether the account
  // can see it.
  kaggle.add_dataset({.ref = "other/public-data", .is_private = false});
  Line line = attach("other/public-data");
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_EQ(sources(), std::vector<std::string>{"other/public-data"});
  EXPECT_EQ(kaggle.count("GetDatasetStatus"), 0u);
}

// A dataset of the account's that Kaggle gave up on is refused as dataset status refuses it:
// nothing is attached. One still being unpacked attaches, as before.
TEST_F(Attach, ADatasetKaggleGaveUpOnIsNotAttached) {
  const std::string before = dir.read("my-project/kernel-metadata.json");
  struct Case {
    const char* state;
    const char* err;
  } cases[] = {
      {"FAILED", "✗  tester/weather:  failed — Kaggle gave up on it; waiting will not help.\n"},
      {"DATABUNDLE_VERSION_STATUS_DELETED", "✗  tester/weather:  deleted — it was deleted on Kaggle; waiting will not help.\n"},
  };
  for (const auto& c : cases) {
    kaggle.add_dataset({.ref = "tester/weather", .status = c.state});
    Line line = attach("tester/weather");
    EXPECT_EQ(line.status, 1) << c.state;
    EXPECT_EQ(line.err, c.err);
    EXPECT_FALSE(has(line.out, "Attached")) << line.out;
    EXPECT_EQ(dir.read("my-project/kernel-metadata.json"), before) << c.state;
  }
  // Its state not told, nothing is said of it either way, and nothing is attached.
  kaggle.add_dataset({.ref = "tester/weather", .status = "READY"});
  kaggle.script("GetDatasetStatus", Reply::error(500, "Internal error"));
  Line untold = attach("tester/weather");
  EXPECT_EQ(untold.status, 1);
  EXPECT_EQ(untold.err, "✗  Kaggle did not say whether  tester/weather  is there (500 Internal Server Error: Internal "
                        "error): nothing was attached.\n");
  EXPECT_EQ(dir.read("my-project/kernel-metadata.json"), before);
  kaggle.add_dataset({.ref = "tester/weather", .status = "BLOBS_RECEIVED"});
  EXPECT_EQ(attach("tester/weather").status, 0);
  EXPECT_EQ(sources(), std::vector<std::string>{"tester/weather"});
}

TEST_F(Attach, TheTrimmedRefIsWhatIsStored) {
  kaggle.add_dataset({.ref = "tester/weather"});
  Line line = attach("  tester/weather \t");
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_TRUE(has(line.out, "✓  Attached  tester/weather  to  my-project\n")) << line.out;
  EXPECT_EQ(sources(), std::vector<std::string>{"tester/weather"});
}

TEST_F(Attach, MalformedRefsAreRefusedBeforeKaggleIsAsked) {
  for (const char* ref : {"weather", "tester/weather/versions/x", "tester/weather/v/3", "a/b/versions/3/4",
                          "tester/.hidden", "_tester/weather", "tester/-x", "test er/weather"}) {
    Line line = attach(ref);
    EXPECT_EQ(line.status, 1) << ref;
    EXPECT_EQ(line.err, std::string("✗  '") + ref + "' is not a valid dataset reference.\n") << ref;
    EXPECT_EQ(line.out,
              "ℹ  Expected  owner/slug  (optionally  owner/slug/versions/N)\n"
              "Find the ref with:  tovrin dataset search <query>\n")
        << ref;
  }
  EXPECT_TRUE(sources().empty());
  EXPECT_EQ(kaggle.requests().size(), 0u);
}

TEST_F(Attach, ADatasetKaggleDoesNotShowIsRefusedWithRemedies) {
  kaggle.add_dataset({.ref = "other/private-data"});
  const std::string before = dir.read("my-project/kernel-metadata.json");
  for (const char* ref : {"tester/not-uploaded-yet", "other/private-data"}) {
    Line line = attach(ref);
    EXPECT_EQ(line.status, 1) << ref;
    EXPECT_EQ(line.err, std::string("✗  Dataset  ") + ref + "  not found on Kaggle, or not visible to your account.\n");
    EXPECT_EQ(line.out, std::string("ℹ  Search for it:      tovrin dataset search <query>\n"
                                    "ℹ  Upload it first:    tovrin dataset upload <path>\n"
                                    "Attach it anyway:   tovrin dataset attach ") +
                            ref + " --no-verify\n");
  }
  EXPECT_EQ(dir.read("my-project/kernel-metadata.json"), before);
}

TEST_F(Attach, NoVerifyAttachesWithoutAsking) {
  Line unchecked = attach("tester/not-uploaded-yet", {"--no-verify"});
  EXPECT_EQ(unchecked.status, 0) << unchecked.err;
  EXPECT_TRUE(has(unchecked.out, "Skipping the Kaggle existence check (--no-verify).\n✓  Attached  ")) << unchecked.out;
  EXPECT_EQ(kaggle.requests().size(), 0u);
}

// Only Kaggle's answer attaches: any failure to ask (a refusal, a server error, a wait that
// never ended, no answer at all, an answer that holds no JSON object) says nothing of whether the dataset is there, and attaches
// nothing; --no-verify is the way past. A refused sign-in ends as one does anywhere.
TEST_F(Attach, AnAnswerThatSaysNothingAttachesNothing) {
  const std::string before = dir.read("my-project/kernel-metadata.json");
  const std::string remedy = "Attach it anyway:   tovrin dataset attach tester/other-one --no-verify\n";
  for (const auto& c : unanswered_asks_of("GetDataset")) {
    SCOPED_TRACE(c.name);
    kaggle.script("GetDataset", c.reply, c.times);
    Line line = attach("tester/other-one");
    EXPECT_EQ(line.status, 1);
    EXPECT_EQ(line.err, std::string("✗  Kaggle did not say whether  tester/other-one  is there (") + c.failure +
                            "): nothing was attached.\n");
    EXPECT_EQ(line.out, remedy);
    kaggle.verify();
  }
  kaggle.script("GetDataset", Reply::dropped(), 3);
  Line dropped = attach("tester/other-one");
  EXPECT_EQ(dropped.status, 1);
  EXPECT_TRUE(has(dropped.err, "✗  Kaggle did not say whether  tester/other-one  is there (")) << dropped.err;
  EXPECT_TRUE(has(dropped.err, "): nothing was attached.\n")) << dropped.err;
  EXPECT_FALSE(has(dropped.err, "TOVRIN_TRACEBACK")) << dropped.err;

  kaggle.script("GetDataset", Reply::error(401, "Unauthenticated"));
  Line refused = attach("tester/other-one");
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(has(refused.err, "Kaggle auth failed: 401 Unauthorized: Unauthenticated\n")) << refused.err;
  EXPECT_EQ(dir.read("my-project/kernel-metadata.json"), before);
}

TEST_F(Attach, AFolderThatIsNoProjectIsRefusedFirst) {
  fs::create_directories(dir / "plain");
  for (const char* cmd : {"attach", "detach"}) {
    Line line = run({"dataset", cmd, "not a ref", "--dir", (dir / "plain").string()});
    EXPECT_EQ(line.status, 1) << cmd;
    EXPECT_EQ(line.err, "✗  No kernel-metadata.json in " + (dir / "plain").string() + "\n") << cmd;
    EXPECT_EQ(line.out, "ℹ  Run  'tovrin init'  first.\n") << cmd;
  }
  EXPECT_FALSE(fs::exists(dir / "plain/kernel-metadata.json"));

  dir.write("my-project/kernel-metadata.json", "{damaged");
  EXPECT_EQ(attach("tester/weather", {"--no-verify"}).status, 1);
  EXPECT_EQ(dir.read("my-project/kernel-metadata.json"), "{damaged");
}

// A ref names the same dataset whatever its case and the blanks around it: one entry, written
// and shown as Kaggle spells it (its answer to the check), respelled in its place when listed
// otherwise; without the check, a listed entry keeps its spelling.
TEST_F(Attach, ARefInAnotherCaseIsTheSameEntrySpelledAsKaggleSpellsIt) {
  kaggle.add_dataset({.ref = "tester/iris-mini"});
  Line first = attach(" Tester/Iris-Mini ");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            "✓  Attached  tester/iris-mini  to  my-project\n"
            "Inside the kernel:  /kaggle/input/datasets/tester/iris-mini/  (older sessions: /kaggle/input/iris-mini/)\n"
            "ℹ  All attached datasets: tester/iris-mini\n");
  EXPECT_EQ(kaggle.requests("GetDataset").back().json(),
            (base::Json{{"ownerSlug", "Tester"}, {"datasetSlug", "Iris-Mini"}}));
  EXPECT_EQ(attach("TESTER/iris-mini/versions/2").status, 0);
  EXPECT_EQ(sources(), std::vector<std::string>{"tester/iris-mini"});

  dir.write("my-project/kernel-metadata.json",
            R"({"id": "tester/my-notebook", "dataset_sources": ["other/b", "Tester/IRIS-mini"]})");
  Line unchecked = attach("tester/IRIS-MINI", {"--no-verify"});
  EXPECT_TRUE(has(unchecked.out, "✓  Attached  Tester/IRIS-mini  to  my-project\n")) << unchecked.out;
  EXPECT_EQ(sources(), (std::vector<std::string>{"other/b", "Tester/IRIS-mini"}));
  attach("tester/iris-mini");
  EXPECT_EQ(sources(), (std::vector<std::string>{"other/b", "tester/iris-mini"}));

  // Entries an older release pinned to a version are the dataset's too: the one entry takes
  // the place of the first, and the others go.
  for (const bool verified : {true, false}) {
    dir.write("my-project/kernel-metadata.json", R"({"id": "tester/my-notebook", "dataset_sources": )"
                                                 R"(["Tester/IRIS-mini/versions/2", "other/b", "tester/iris-mini/3"]})");
    Line pinned = attach("tester/iris-mini", verified ? std::vector<std::string>{} : std::vector<std::string>{"--no-verify"});
    const std::string spelled = verified ? "tester/iris-mini" : "Tester/IRIS-mini";
    EXPECT_TRUE(has(pinned.out, "ℹ  All attached datasets: " + spelled + ", other/b\n")) << pinned.out;
    EXPECT_EQ(sources(), (std::vector<std::string>{spelled, "other/b"}));
  }
}

// detach finds the entry whatever the case and blanks; owner/slug takes the dataset's pinned
// entries too (an older release wrote them), a version takes that version's entry, written in
// either form, when one is listed, else the dataset's.
TEST_F(Attach, DetachTakesTheDatasetItNamesWhateverItsSpelling) {
  struct Row {
    const char* name;
    std::vector<std::string> before;
    const char* typed;
    const char* out;
    std::vector<std::string> after;
  } rows[] = {
      {"pinned only", {"tester/weather/versions/3", "other/b"}, "tester/weather",
       "✓  Detached  tester/weather  from  my-project\n", {"other/b"}},
      {"case and blanks", {"tester/weather", "Tester/Weather/versions/2", "other/b"}, " TESTER/weather ",
       "✓  Detached  tester/weather  from  my-project\n", {"other/b"}},
      {"that version", {"tester/weather/versions/3", "tester/weather/versions/4"}, "Tester/Weather/versions/3",
       "✓  Detached  tester/weather/versions/3  from  my-project\n", {"tester/weather/versions/4"}},
      {"that version, the other form", {"tester/weather/versions/3", "tester/weather/4"}, "tester/weather/3",
       "✓  Detached  tester/weather/versions/3  from  my-project\n", {"tester/weather/4"}},
      {"a version not listed", {"tester/weather", "other/b"}, "tester/weather/versions/9",
       "✓  Detached  tester/weather  from  my-project\n", {"other/b"}},
      {"another dataset", {"tester/weather-2", "other/b"}, "tester/weather",
       "⚠  tester/weather  was not attached to  my-project\n", {"tester/weather-2", "other/b"}},
      {"another dataset, blanks around", {"tester/weather-2"}, " tester/weather\t",
       "⚠  tester/weather  was not attached to  my-project\n", {"tester/weather-2"}},
      {"that version, leading zeros", {"tester/weather/versions/3", "tester/weather/4"}, "tester/weather/versions/003",
       "✓  Detached  tester/weather/versions/3  from  my-project\n", {"tester/weather/4"}},
      // No ref, but an entry written so by hand: it goes by its text.
      {"an entry that is no ref", {"tester/weather/", "other/b"}, " Tester/Weather/ ",
       "✓  Detached  tester/weather/  from  my-project\n", {"other/b"}},
  };
  for (const auto& r : rows) {
    const std::string text = base::Json{{"id", "tester/my-notebook"}, {"dataset_sources", r.before}}.dump();
    dir.write("my-project/kernel-metadata.json", text);
    Line line = run({"dataset", "detach", r.typed, "--dir", project.string()});
    EXPECT_EQ(line.status, 0) << r.name;
    EXPECT_EQ(line.out, r.out) << r.name;
    EXPECT_EQ(sources(), r.after) << r.name;
    if (r.after == r.before) {
      EXPECT_EQ(dir.read("my-project/kernel-metadata.json"), text) << r.name << ": rewritten";
    }
  }
  EXPECT_EQ(kaggle.requests().size(), 0u);
}

TEST_F(Attach, SourcesShowMountsAndTheUploadOrigin) {
  fs::create_directories(dir / "plain");
  Line none = run({"dataset", "sources", "--dir", (dir / "plain").string()});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "ℹ  No datasets attached.  Use  'tovrin dataset attach <ref>'  to add one.\n");

  dir.write("my-project/kernel-metadata.json",
            R"({"id": "tester/my-notebook", "dataset_sources": ["tester/mine", "tester/mine/versions/2", "x/y/z/w/"]})");
  state::paths::record_local_upload("tester/mine", "/data/mine", "mine");
  Line listed = run({"dataset", "sources", "--dir", project.string()});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_TRUE(has(listed.out, "Attached Datasets  —  my-project")) << listed.out;
  EXPECT_TRUE(has(listed.out,
                  "ℹ    tester/mine  →  /kaggle/input/datasets/tester/mine/  (older sessions: /kaggle/input/mine/)  "
                  "← /data/mine\n"
                  "ℹ    tester/mine/versions/2  →  /kaggle/input/datasets/tester/mine/  (older sessions: "
                  "/kaggle/input/mine/)\n"
                  "ℹ    x/y/z/w/  →  /kaggle/input/w/\n"))
      << listed.out;

  // An uploads index damaged by hand or by a crash names no origin, and the list stands.
  for (const std::string damaged : {"[]", R"({"tester/mine": 7})", R"({"tester/mine": {"slug": "mine"}})", "\xff{}"}) {
    dir.write(state::paths::local_uploads_index(), damaged);
    Line line = run({"dataset", "sources", "--dir", project.string()});
    EXPECT_EQ(line.status, 0) << damaged << line.err;
    EXPECT_TRUE(has(line.out, "ℹ    tester/mine  →  /kaggle/input/datasets/tester/mine/  (older sessions: "
                              "/kaggle/input/mine/)\nℹ    tester/mine/versions/2"))
        << damaged << "\n" << line.out;
  }
}

TEST_F(Attach, JsonModePrintsNoDocument) {
  kaggle.add_dataset({.ref = "tester/weather"});
  for (const auto& argv : std::vector<std::vector<std::string>>{
           {"--json", "dataset", "attach", "tester/weather", "--dir", project.string()},
           {"--json", "dataset", "sources", "--dir", project.string()},
           {"--json", "dataset", "detach", "tester/weather", "--dir", project.string()}}) {
    Line line = run(argv);
    EXPECT_EQ(line.status, 0) << argv[2] << line.err;
    EXPECT_EQ(line.out, "") << argv[2];
  }
}

}  // namespace
}  // namespace dataset_commands_test
