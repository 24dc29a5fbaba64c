// init: the project folder, the code file (scaffolded, found or copied in, always inside the
// project), a fresh or merged kernel-metadata.json, the summary, and the shell hand-back.
#include <gtest/gtest.h>

#include <climits>

#include "base/error.h"
#include "base/file.h"
#include "base/project_files.h"
#include "base/slugify.h"
#include "base/text.h"
#include "commands/run/init.h"
#include "commands/run/init_receipt.h"
#include "commands/run/push.h"
#include "commands/command_output.h"
#include "commands/run/run_fixture.h"
#include "commands/tree_harness.h"
#include "kaggle/refs.h"
#include "project/kernel_metadata_edit.h"
#include "project/runtime/select.h"
#include "state/session.h"
#include "ui/capture.h"
#include "ui/questions.h"

namespace {

using namespace run_test;
using commands::init::Options;

const char* const SCRIPT =
    "# tovrin scaffold\n"
    "import os, sys\n"
    "print('Python:', sys.version)\n"
    "print('GPU available:', os.path.exists('/dev/nvidia0'))\n";

std::string slurp(const fs::path& p) { return base::file::read(p); }
void put(const fs::path& p, const std::string& bytes) { base::file::write_atomic(p, bytes, {.make_parents = true}); }

class Init : public RunCommandTest {
 protected:
  struct Done {
    int status;
    std::string out, err;
  };
  /// Runs init; a typed NOTEBOOK counts as given, as the parser would record it.
  Done init(Options o) {
    if (o.notebook != "notebook.ipynb") o.given.insert("notebook");
    ui::Capture cap;
    int status = status_of([&] { return commands::init::run(o); });
    // The summary and what follows the heading; the heading itself is the output layer's.
    std::string out = cap.out();
    auto start = out.find("ℹ  Project folder:");
    return {status, start == std::string::npos ? out : out.substr(start), cap.err()};
  }
  fs::path notebooks() const { return fs::canonical(home.path()) / "data" / "notebooks"; }
  base::Json meta_of(const fs::path& folder) const {
    return base::json::parse(slurp(folder / "kernel-metadata.json"));
  }
};

TEST_F(Init, AFirstInitScaffoldsANotebookThatPushesAtOnce) {
  Done d = init({});
  ASSERT_EQ(d.status, 0) << d.err;
  const fs::path folder = notebooks() / "notebook";
  const std::string data = (fs::canonical(home.path()) / "data").string();
  EXPECT_EQ(d.out, "ℹ  Project folder:  " + folder.string() + "\n" +
                       "✓  Created notebook:  " + (folder / "notebook.ipynb").string() + "\n" +
                       "✓  Created metadata:  " + (folder / "kernel-metadata.json").string() + "\n" +
                       "ℹ  GPU:      ✗ disabled\n"
                       "ℹ  Internet: ✓ enabled\n"
                       "ℹ  Outputs → " + data + "/outputs/tester_notebook\n"
                       "  (override: tovrin paths set output_dir <path> --kernel tester/notebook)\n"
                       "ℹ  \n"
                       "ℹ  Next steps:\n"
                       "  1. Edit  " + (folder / "notebook.ipynb").string() + "\n"
                       "  2. Run:  tovrin execute --dir \"" + folder.string() + "\"\n");
  base::Json nb = base::json::parse(slurp(folder / "notebook.ipynb"));
  EXPECT_EQ(nb.dump(),
            R"({"nbformat":4,"nbformat_minor":5,"metadata":{"kernelspec":{"display_name":"Python 3","language":"python",)"
            R"("name":"python3"},"language_info":{"name":"python","version":"3.10.0"}},"cells":[{"cell_type":"code",)"
            R"("execution_count":null,"metadata":{},"outputs":[],"source":["# tovrin scaffold\n","import os, sys\n",)"
            R"("print('Python:', sys.version)\n","print('GPU available:', os.path.exists('/dev/nvidia0'))\n"]}]})");
  base::Json meta = meta_of(folder);
  EXPECT_EQ(meta["id"], "tester/notebook");
  EXPECT_EQ(meta["code_file"], "notebook.ipynb");
  EXPECT_FALSE(fs::exists(folder / "runtime.json"));

  ui::Capture cap;
  EXPECT_EQ(status_of([&] { return commands::push::run({.folder = folder.string()}); }), 0) << cap.err();
  EXPECT_EQ(kaggle.count("SaveKernel"), 1u);
}

TEST_F(Init, TheFolderIsNamedAfterTheNotebookAndAScriptMakesAScriptKernel) {
  Done d = init({.notebook = "train.py", .gpu = true});
  ASSERT_EQ(d.status, 0) << d.err;
  const fs::path train = notebooks() / "train";
  EXPECT_EQ(slurp(train / "train.py"), SCRIPT);
  EXPECT_EQ(meta_of(train)["kernel_type"], "script");
  EXPECT_NE(d.out.find("✓  Created script:  " + (train / "train.py").string()), std::string::npos);
  EXPECT_NE(d.out.find("ℹ  GPU:      ✓ enabled\n"), std::string::npos);

  for (const char* name : {"My Model.ipynb", "my_model.ipynb"}) {
    ASSERT_EQ(init({.notebook = name}).status, 0);
    EXPECT_TRUE(fs::exists(notebooks() / "my-model" / name)) << name;
  }
}

// A new kernel's slug is the one Kaggle makes of its title, the file's stem: read in ASCII, a-z,
// 0-9 and "-", each run of other characters one "-" and none at either end, so tovrin's reference
// check takes it too.
TEST(NotebookSlug, EveryNameGivesTheSlugKaggleMakesOfItsTitle) {
  struct Row {
    const char* name;
    const char* slug;
  } rows[] = {
      {"My Notebook_Final.ipynb", "my-notebook-final"},
      {"first-run.ipynb", "first-run"},
      {"my--model.ipynb", "my-model"},
      {"model-.ipynb", "model"},
      {"train2.PY", "train2"},
      {"model.v2.ipynb", "model-v2"},
      {"Data+Model.v2.ipynb", "data-model-v2"},
      {"Untitled (1).ipynb", "untitled-1"},  // an editor's name for a copy
      {"data_analysis - v2.ipynb", "data-analysis-v2"},
      {"résumé_net.ipynb", "resume-net"},
      {"Tom's model.py", "tom-s-model"},
      {"Tom’s model.py", "toms-model"},
      {"a😀b.py", "ab"},
      {"bad\xff.ipynb", "bad"},
      {"-model.ipynb", "model"},
      {"__init__.py", "init"},
      {"😀 Émoji.ipynb", "emoji"},
      {".ipynb", "ipynb"},
      {"日本.ipynb", "ri-ben"},
      {"😀.ipynb", ""},
      {"…….ipynb", ""},
      {"---.py", ""},
  };
  for (const auto& r : rows) {
    const std::string slug = project::kernel_metadata::notebook_slug(r.name);
    EXPECT_EQ(slug, r.slug) << r.name;
    if (slug.empty()) continue;
    const std::string id = "tester/" + slug;
    EXPECT_TRUE(kaggle::split_owner_slug(id)) << id;
    EXPECT_EQ(kaggle::parse_ref(id, "kernel").slug, slug) << id;
    EXPECT_EQ(slug.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos) << id;
  }
}

TEST_F(Init, TheKernelAndItsFolderTakeANameKaggleAccepts) {
  struct Row {
    const char* name;
    const char* slug;
  } rows[] = {{"model.v2.ipynb", "model-v2"},
              {"Data+Model.v2.ipynb", "data-model-v2"},
              {"résumé_net.py", "resume-net"},
              {"Untitled (1).ipynb", "untitled-1"},
              {"data_analysis - v2.ipynb", "data-analysis-v2"},
              {"Kırmızı elma.ipynb", "kirmizi-elma"},
              {"数据分析 analysis.py", "shu-ju-fen-xi-analysis"}};
  for (const auto& r : rows) {
    Done d = init({.notebook = r.name});
    ASSERT_EQ(d.status, 0) << r.name << d.err;
    const fs::path folder = notebooks() / r.slug;
    EXPECT_TRUE(fs::exists(folder / r.name)) << r.name;
    EXPECT_EQ(meta_of(folder)["id"], std::string("tester/") + r.slug);
    EXPECT_EQ(meta_of(folder)["title"], project::kernel_metadata::file_stem(r.name));
    EXPECT_EQ(base::slugify(meta_of(folder)["title"].get<std::string>()), r.slug) << r.name;
    EXPECT_EQ(d.out.find("is cut to"), std::string::npos) << r.name;
    ui::Capture cap;
    EXPECT_EQ(status_of([&] { return commands::push::run({.folder = folder.string()}); }), 0) << r.name << cap.err();
    EXPECT_TRUE(kaggle.kernel(std::string("tester/") + r.slug)) << r.name;
  }
}

// A name longer than Kaggle takes: the title is cut at the end of a word, the id and the folder
// follow its slug, the file keeps its whole name, and one line says so.
TEST_F(Init, ALongNameGivesATitleCutAtAWordAndKeepsTheFileName) {
  const std::string name = "Training and evaluation of the big model for the final round.ipynb";
  Done d = init({.notebook = name});
  ASSERT_EQ(d.status, 0) << d.err;
  const fs::path folder = notebooks() / "training-and-evaluation-of-the-big-model-for-the";
  EXPECT_TRUE(fs::exists(folder / name));
  const base::Json meta = meta_of(folder);
  EXPECT_EQ(meta["id"], "tester/training-and-evaluation-of-the-big-model-for-the");
  EXPECT_EQ(meta["title"], "Training and evaluation of the big model for the");
  EXPECT_EQ(meta["code_file"], name);
  EXPECT_NE(d.out.find("✓  Created metadata:  " + (folder / "kernel-metadata.json").string() + "\n" +
                       "⚠  Kaggle takes at most 50 characters in a kernel's slug and title: the title is cut to "
                       "'Training and evaluation of the big model for the' (tester/training-and-evaluation-of-the-big-"
                       "model-for-the); " + name + " keeps its name.\n"),
            std::string::npos)
      << d.out;
  ui::Capture cap;
  EXPECT_EQ(status_of([&] { return commands::push::run({.folder = folder.string()}); }), 0) << cap.err();
  EXPECT_TRUE(kaggle.kernel("tester/training-and-evaluation-of-the-big-model-for-the"));
}

// A name with nothing Kaggle takes in a slug cannot name a new kernel: refused before a folder
// or a file is made. An existing project keeps its id, so it may take such a file.
TEST_F(Init, ANameWithNoLetterOrDigitCannotStartAKernel) {
  const fs::path proj = work() / "proj";
  for (const auto& o : {Options{.notebook = "😀.ipynb"}, Options{.notebook = "😀.ipynb", .folder = proj.string()}}) {
    Done d = init(o);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.err, "✗  Cannot name a Kaggle kernel after '😀.ipynb' — a kernel's slug is made of a-z, 0-9 and '-', "
                     "and nothing in this name reads as a letter or digit.\n");
    EXPECT_TRUE(d.out.ends_with("───\nℹ  Give the file a name with one, e.g.  tovrin init my-kernel.ipynb\n"))
        << d.out;
  }
  EXPECT_FALSE(fs::exists(proj));
  EXPECT_FALSE(fs::exists(notebooks()) && !fs::is_empty(notebooks()));

  ASSERT_EQ(init({.notebook = "nb.ipynb", .folder = proj.string()}).status, 0);
  ASSERT_EQ(init({.notebook = "…….ipynb", .folder = proj.string()}).status, 0);
  EXPECT_EQ(meta_of(proj)["id"], "tester/nb");
  EXPECT_EQ(meta_of(proj)["code_file"], "…….ipynb");
  const std::string kept = slurp(proj / "kernel-metadata.json");
  Done forced = init({.folder = proj.string(), .force = true});
  EXPECT_EQ(forced.status, 1);
  EXPECT_NE(forced.err.find("Cannot name a Kaggle kernel after '…….ipynb'"), std::string::npos) << forced.err;
  EXPECT_EQ(slurp(proj / "kernel-metadata.json"), kept);
}

// A name whose first 50 characters read as nothing, with words after them that read: the title,
// the id and the folder come from those words, and the push goes through.
TEST_F(Init, ANameWhoseFrontReadsAsNothingIsTitledByTheRest) {
  std::string name;
  for (int i = 0; i < 51; ++i) name += "\U0001F600";
  name += " analysis.ipynb";
  Done d = init({.notebook = name});
  ASSERT_EQ(d.status, 0) << d.err;
  const fs::path folder = notebooks() / "analysis";
  EXPECT_TRUE(fs::exists(folder / name));
  EXPECT_EQ(meta_of(folder)["id"], "tester/analysis");
  EXPECT_EQ(meta_of(folder)["title"], "analysis");
  ui::Capture cap;
  EXPECT_EQ(status_of([&] { return commands::push::run({.folder = folder.string()}); }), 0) << cap.err();
  EXPECT_EQ(cap.out().find("⚠"), std::string::npos) << cap.out();
  EXPECT_TRUE(kaggle.kernel("tester/analysis"));
}

// A file name longer than the file system takes is refused in one line before anything is made,
// typed or recorded by an earlier project, into a new folder or an existing one.
TEST_F(Init, AFileNameTheDiskCannotHoldIsRefusedBeforeAnythingIsMade) {
  std::string wide;
  for (int i = 0; i < 5000; ++i) wide += "\u00e9";
  const std::string long_ascii = std::string(294, 'a') + ".ipynb";
  const fs::path proj = work() / "proj";
  const fs::path there = work() / "there";
  put(there / "kernel-metadata.json", metadata("tester/my-notebook", long_ascii).dump(2));
  const std::string before = slurp(there / "kernel-metadata.json");
  struct Row {
    Options options;
    std::size_t bytes;
  } rows[] = {
      {{.notebook = long_ascii}, 300},
      {{.notebook = long_ascii, .folder = proj.string()}, 300},
      {{.notebook = "sub/" + long_ascii, .folder = proj.string()}, 300},
      {{.notebook = wide + ".py"}, 10003},
      {{.folder = there.string()}, 300},
      {{.folder = there.string(), .force = true}, 300},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.bytes);
    Done d = init(r.options);
    EXPECT_EQ(d.status, 1);
    const std::string shown = r.bytes == 300 ? std::string(59, 'a') : wide.substr(0, 59 * 2);
    EXPECT_EQ(d.err, "✗  The file name '" + shown + "…' has " + std::to_string(r.bytes) +
                         " bytes, and the file system takes at most 255: give the file a shorter name.\n");
    EXPECT_EQ(d.out.find("Project folder:"), std::string::npos) << d.out;
  }
  EXPECT_FALSE(fs::exists(proj));
  EXPECT_FALSE(fs::exists(notebooks()) && !fs::is_empty(notebooks()));
  EXPECT_EQ(slurp(there / "kernel-metadata.json"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(there), fs::directory_iterator()), 1);
}

// A folder so deep that the code file's whole path runs over what the system takes, though each
// name fits: refused in one line before anything is made, never taken for a file that is there.
TEST_F(Init, APathTheSystemCannotHoldIsRefusedBeforeAnythingIsMade) {
  fs::path deep = work();
  while (deep.string().size() < 4000) deep /= std::string(200, 'd');
  const std::string name = std::string(200, 'n') + ".ipynb";
  const std::string path = (deep / name).string();
  for (const bool folder_there : {false, true}) {
    SCOPED_TRACE(folder_there);
    if (folder_there) fs::create_directories(deep);
    Done d = init({.notebook = name, .folder = deep.string()});
    EXPECT_EQ(d.status, 1);
    EXPECT_TRUE(d.err.starts_with("✗  The path '" + path.substr(0, 59) + "…' has " + std::to_string(path.size()) +
                                  " bytes, and a file written there may have at most "))
        << d.err;
    EXPECT_TRUE(d.err.ends_with(": put the file in a folder with a shorter path, or give it a shorter name.\n")) << d.err;
    EXPECT_EQ(d.out.find("Project folder:"), std::string::npos) << d.out;
    EXPECT_EQ(fs::exists(deep), folder_there);
    if (folder_there) {
      EXPECT_TRUE(fs::is_empty(deep));
    }
  }
}

// A folder deep enough that a short code file fits but kernel-metadata.json, whose name is
// longer, does not: refused in one line before the code file is made, never an OSError after it.
TEST_F(Init, AFolderTooDeepForTheMetadataIsRefusedBeforeAnythingIsMade) {
  fs::path deep = work();
  while (deep.string().size() < 3800) deep /= std::string(200, 'd');
  // Room for "a.ipynb" and the temp it is written through, not for kernel-metadata.json's.
  deep /= std::string(PATH_MAX - 31 - deep.string().size() - 1, 'e');
  fs::create_directories(deep);
  Done d = init({.notebook = "a.ipynb", .folder = deep.string()});
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.err, "✗  The path '" + deep.string().substr(0, 59) + "…' has " + std::to_string(deep.string().size()) +
                       " bytes, too long for the kernel-metadata.json a project keeps there: put the project in a "
                       "folder with a shorter path.\n");
  EXPECT_EQ(d.out.find("Project folder:"), std::string::npos) << d.out;
  EXPECT_TRUE(fs::is_empty(deep));
}

// Refused before anything is made: no folder, no notebook; a folder that was there stays as it was.
TEST_F(Init, AUserNameThatCannotOwnAKernelIsRefused) {
  record_session("bad name");
  const fs::path made = work() / "proj";
  const fs::path there = work() / "there";
  put(there / "notes.txt", "mine");
  for (const Options& o : {Options{.folder = made.string()}, Options{.notebook = "train.py", .folder = there.string()},
                           Options{.notebook = "analysis.ipynb"}}) {
    Done d = init(o);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.err, "✗  'bad name' is no Kaggle user name — a kernel's owner is letters, digits, '.', '_' and '-'.\n");
    EXPECT_EQ(d.out.find("Project folder:"), std::string::npos) << d.out;
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_FALSE(fs::exists(notebooks() / "analysis"));
  EXPECT_EQ(std::distance(fs::directory_iterator(there), fs::directory_iterator()), 1);
  EXPECT_EQ(slurp(there / "notes.txt"), "mine");
  // The name Kaggle gave keeps to its row on a terminal.
  record_session("tester\n✓  Created notebook\u202e");
  ui::Capture cap({.err = {.terminal = true}});
  EXPECT_EQ(status_of([&] { return commands::init::run({.folder = made.string()}); }), 1);
  EXPECT_NE(cap.err().find("'tester↵✓  Created notebook' is no Kaggle user name"), std::string::npos) << cap.err();
}

// Nobody signed in, so init asks for the user name: a token pasted there, or its first line
// when the paste was cut in two, never becomes the kernel's owner, nor is it shown or written
// anywhere.
TEST_F(Init, ATokenGivenAsTheUserNameIsRefusedUnshown) {
  env.unset("KAGGLE_USERNAME");
  env.unset("KAGGLE_KEY");
  const fs::path made = work() / "proj";
  for (const char* pasted : {"KGAT_5ec7e70a1b2c3d4e5f60718293a4b5c6", "kgat_5ec7e70a1b2c3d4e5f", "KGAT_5ec7e7 "}) {
    SCOPED_TRACE(pasted);
    commands_test::Typed typed(std::string(pasted) + "\n");
    ui::Capture cap(typed.terminal());
    int status = status_of([&] { return commands::init::run({.folder = made.string()}); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(cap.err(), "✗  That looks like an access token, not a Kaggle user name: it was not kept.\n");
    EXPECT_TRUE(cap.out().ends_with("ℹ  Sign in with  tovrin auth --setup  (the token goes there), then init again.\n"))
        << cap.out();
    EXPECT_EQ((cap.out() + cap.err()).find("5ec7e7"), std::string::npos);
    EXPECT_FALSE(fs::exists(made));
  }
}

// The key of credentials Kaggle refused, typed at the same question, or the rest of a token
// pasted across two lines: neither becomes the owner, nor is shown.
TEST_F(Init, AKeyOrTokenOfTheCredentialsHereGivenAsTheUserNameIsRefusedUnshown) {
  const std::string key = "0000wrong0000wrong0000wrong00000";
  env.set("KAGGLE_KEY", key);
  const fs::path made = work() / "proj";
  for (const std::string& typed : {key, key.substr(5)}) {
    SCOPED_TRACE(typed);
    commands_test::Typed answer(typed + "\n");
    ui::Capture cap(answer.terminal());
    int status = status_of([&] { return commands::init::run({.folder = made.string()}); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(cap.err(),
              "✗  That holds a key or token of the credentials on this machine, not a Kaggle user name: it was not "
              "kept.\n");
    EXPECT_EQ((cap.out() + cap.err()).find("wrong0000"), std::string::npos) << cap.out();
    EXPECT_FALSE(fs::exists(made));
  }
}

TEST_F(Init, AKindItCannotScaffoldMustBeAFileItWillUse) {
  CwdGuard cwd(dir.path());
  const fs::path proj = work() / "proj";
  const std::string refused = "✗  Cannot create 'report.R' — tovrin scaffolds .ipynb notebooks or .py scripts.\n";

  Done missing = init({.notebook = "report.R", .folder = proj.string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, refused);
  EXPECT_NE(missing.out.find("ℹ  Name an existing file to bring it in as-is instead.\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(proj));

  // Only in the working directory: a bare name is never copied, so it would not be used.
  dir.write("report.R", "print(1)\n");
  EXPECT_EQ(init({.notebook = "report.R", .folder = proj.string()}).status, 1);
  EXPECT_FALSE(fs::exists(proj / "report.R"));

  // Named with its folder it is copied in; inside the project it is used as it is.
  ASSERT_EQ(init({.notebook = "./sub/../report.R", .folder = proj.string()}).status, 1);
  ASSERT_EQ(init({.notebook = (work() / "report.R").string(), .folder = proj.string()}).status, 0);
  EXPECT_EQ(slurp(proj / "report.R"), "print(1)\n");
  Done again = init({.notebook = "report.R", .folder = proj.string()});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("ℹ  Using existing file: " + (proj / "report.R").string()), std::string::npos);
  EXPECT_EQ(slurp(proj / "report.R"), "print(1)\n");
}

TEST_F(Init, ANotebookElsewhereIsCopiedInUnlessItAlreadyIsTheProjectsOwn) {
  const std::string text = R"({"cells": [], "nbformat": 4})";
  put(home.path() / "work" / "analysis.ipynb", text);
  const fs::path proj = work() / "proj";
  Done d = init({.notebook = "~/work/analysis.ipynb", .folder = proj.string()});
  ASSERT_EQ(d.status, 0) << d.err;
  const fs::path copied = proj / "analysis.ipynb";
  const std::string source = (home.path() / "work" / "analysis.ipynb").string();
  EXPECT_NE(d.out.find("✓  Copied in:  " + source + "  →  " + copied.string() + "\n" +
                       "ℹ  Using existing file: " + copied.string() + "\n"),
            std::string::npos)
      << d.out;
  EXPECT_EQ(slurp(copied), text);
  EXPECT_EQ(meta_of(proj)["code_file"], "analysis.ipynb");

  Done own = init({.notebook = copied.string(), .folder = proj.string()});
  EXPECT_EQ(own.out.find("Copied in"), std::string::npos);
  EXPECT_NE(own.out.find("ℹ  Using existing file: " + copied.string()), std::string::npos);
}

// A file named from elsewhere is copied in only when it can be read: one beyond the cap is
// refused from its size, before a byte of it is read or copied.
TEST_F(Init, ANotebookElsewhereBeyondTheCapIsRefusedUncopied) {
  const fs::path huge = home.path() / "work" / "huge.ipynb";
  put(huge, "");
  fs::resize_file(huge, base::CODE_FILE_MAX_BYTES + 1);
  const fs::path proj = work() / "proj";
  try {
    init({.notebook = huge.string(), .folder = proj.string()});
    ADD_FAILURE() << "a notebook beyond the cap was taken";
  } catch (const base::OsError& e) {
    EXPECT_EQ(e.what(), "Cannot read " + huge.string() + ": longer than " +
                            std::to_string(base::CODE_FILE_MAX_BYTES) + " bytes");
  }
  EXPECT_FALSE(fs::exists(proj / "huge.ipynb"));
}

TEST_F(Init, NothingIsWrittenOutsideTheProject) {
  const fs::path proj = work() / "proj";
  const fs::path outside = work() / "outside";
  // A NOTEBOOK with a folder part that does not exist lands at the project's top.
  for (const std::string& name : std::vector<std::string>{"sub/x.ipynb", (outside / "x.ipynb").string(), "../x.ipynb"}) {
    Done d = init({.notebook = name, .folder = proj.string()});
    ASSERT_EQ(d.status, 0) << name << d.err;
    EXPECT_TRUE(fs::exists(proj / "x.ipynb")) << name;
    EXPECT_EQ(meta_of(proj)["code_file"], "x.ipynb") << name;
    fs::remove(proj / "x.ipynb");
  }
  EXPECT_FALSE(fs::exists(proj / "sub"));
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(work() / "x.ipynb"));

  // A recorded code file that leads outside, and a link that does, are refused.
  base::Json meta = meta_of(proj);
  meta["code_file"] = "../escape.ipynb";
  dir.write("proj/kernel-metadata.json", meta.dump());
  Done recorded = init({.folder = proj.string()});
  EXPECT_EQ(recorded.status, 1);
  EXPECT_NE(recorded.err.find("'../escape.ipynb' would lie outside " + proj.string()), std::string::npos);
  EXPECT_FALSE(fs::exists(work() / "escape.ipynb"));

  put(outside / "linked.ipynb", "theirs");
  fs::create_symlink(outside / "linked.ipynb", proj / "linked.ipynb");
  EXPECT_EQ(init({.notebook = "linked.ipynb", .folder = proj.string()}).status, 1);
  EXPECT_EQ(slurp(outside / "linked.ipynb"), "theirs");
}

TEST_F(Init, ASecondInitMergesOnlyWhatWasPassed) {
  const fs::path proj = work() / "proj";
  ASSERT_EQ(init({.notebook = "nb.ipynb", .folder = proj.string()}).status, 0);
  base::Json meta = meta_of(proj);
  meta["title"] = "Edited title";
  meta["dataset_sources"] = {"tester/data", "tester/more"};
  meta["competition_sources"] = {"titanic"};
  meta["machine_shape"] = "NvidiaTeslaT4";
  meta["enable_tpu"] = true;
  dir.write("proj/kernel-metadata.json", meta.dump());

  Done same = init({.folder = proj.string()});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_NE(same.out.find("✓  Updated metadata:  " + (proj / "kernel-metadata.json").string() + "\n" +
                          "ℹ  Merged into the existing project — these were kept as they were:\n"
                          "    id:               tester/nb\n"
                          "    title:            Edited title\n"
                          "    code_file:        nb.ipynb\n"
                          "    dataset_sources:  tester/data, tester/more\n"
                          "    competition_sources:titanic\n"
                          "    machine_shape:    NvidiaTeslaT4\n"
                          "    enable_tpu:       true\n"
                          "    enable_gpu:       false\n"
                          "    enable_internet:  true\n"
                          "  (start over with:  tovrin init --force)\n"),
            std::string::npos)
      << same.out;

  Done no_gpu = init({.gpu = false, .folder = proj.string()});
  EXPECT_EQ(no_gpu.out.find("enable_gpu:"), std::string::npos);
  EXPECT_NE(no_gpu.out.find("enable_internet:  true"), std::string::npos);
  base::Json after = meta_of(proj);
  EXPECT_EQ(after["enable_gpu"], false);
  EXPECT_EQ(after["title"], "Edited title");
  EXPECT_EQ(after["dataset_sources"].size(), 2u);

  Done script = init({.notebook = "train.py", .folder = proj.string()});
  EXPECT_NE(script.out.find("ℹ  Kernel type:  notebook → script  (derived from train.py)\n"), std::string::npos)
      << script.out;
  EXPECT_EQ(script.out.find("code_file:"), std::string::npos);
  EXPECT_EQ(meta_of(proj)["code_file"], "train.py");
  EXPECT_EQ(slurp(proj / "train.py"), SCRIPT);
}

// --gpu/--no-gpu set the whole machine as push's do; what init then shows is what the next push
// sends, and where the active runtime will put another machine or internet setting at the next
// execute, init says so.
TEST_F(Init, TheMachineFlagsSetTheWholeMachineAndNameTheRuntimeThatReplacesIt) {
  struct Row {
    const char* name;
    const char* active;  ///< the runtime made active before, nullptr for none
    Options flags;
    base::Json machine;  ///< enable_gpu, enable_tpu, enable_internet, machine_shape (null: none) after
    const char* gpu_line;
    const char* replaced;  ///< the warning naming the runtime, nullptr for none
  } rows[] = {
      {"--no-gpu after use gpu", "gpu", {.gpu = false},
       {false, false, true, nullptr}, "✗ disabled", "applies the active runtime 'gpu' over these: GPU (NvidiaTeslaT4), internet on."},
      {"--gpu after use tpu", "tpu", {.gpu = true},
       {true, false, true, "NvidiaTeslaT4"}, "✓ enabled", "applies the active runtime 'tpu' over these: TPU, internet on."},
      {"--gpu after use gpu", "gpu", {.gpu = true}, {true, false, true, "NvidiaTeslaT4"}, "✓ enabled", nullptr},
      // The first execute seeds runtime.json from the file: internet stays off.
      {"--no-internet, no runtime yet", nullptr, {.internet = false}, {false, false, false, nullptr}, "✗ disabled", nullptr},
      {"--force after use tpu", "tpu", {.force = true},
       {false, false, true, nullptr}, "✗ disabled", "applies the active runtime 'tpu' over these: TPU, internet on."},
      {"--gpu --force", nullptr, {.gpu = true, .force = true}, {true, false, true, "NvidiaTeslaT4"}, "✓ enabled", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path proj = work() / "proj";
    fs::remove_all(proj);
    ASSERT_EQ(init({.notebook = "nb.ipynb", .folder = proj.string()}).status, 0);
    if (r.active) project::runtime::set_active(proj, r.active, {});
    Options o = r.flags;
    o.folder = proj.string();
    Done done = init(o);
    ASSERT_EQ(done.status, 0) << done.err;
    const base::Json meta = meta_of(proj);
    EXPECT_EQ(meta["enable_gpu"], r.machine[0]);
    EXPECT_EQ(meta["enable_tpu"], r.machine[1]);
    EXPECT_EQ(meta["enable_internet"], r.machine[2]);
    EXPECT_EQ(meta.contains("machine_shape") ? meta["machine_shape"] : base::Json(), r.machine[3]);
    EXPECT_NE(done.out.find(std::string("ℹ  GPU:      ") + r.gpu_line + "\n"), std::string::npos) << done.out;
    EXPECT_EQ(done.out.find("machine_shape:"), std::string::npos) << done.out;  // not listed as kept
    const std::string all = done.out + done.err;
    EXPECT_EQ(all.find("applies the active runtime") != std::string::npos, r.replaced != nullptr) << all;
    if (r.replaced) {
      EXPECT_NE(all.find(r.replaced), std::string::npos) << all;
    }
  }
}

TEST_F(Init, ForceStartsOverAndDamagedMetadataIsRefused) {
  const fs::path proj = work() / "proj";
  ASSERT_EQ(init({.notebook = "nb.ipynb", .folder = proj.string()}).status, 0);
  base::Json meta = meta_of(proj);
  meta["dataset_sources"] = {"tester/data"};
  dir.write("proj/kernel-metadata.json", meta.dump());
  Done forced = init({.folder = proj.string(), .force = true});
  ASSERT_EQ(forced.status, 0);
  EXPECT_NE(forced.out.find("⚠  --force: regenerating kernel-metadata.json from scratch.\n✓  Created metadata:"),
            std::string::npos)
      << forced.out;
  EXPECT_TRUE(meta_of(proj)["dataset_sources"].empty());

  dir.write("proj/kernel-metadata.json", "{not json");
  Done damaged = init({.folder = proj.string()});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.err.find("✗  kernel-metadata.json in " + proj.string() + " is not valid JSON: "), std::string::npos);
  EXPECT_NE(damaged.out.find("ℹ  Regenerate it with:  tovrin init --force\n"), std::string::npos);

  // A switch Kaggle's client would refuse is refused as it is, not kept by its truth.
  for (const char* value : {"yes", "off"}) {
    const std::string held = R"({"code_file": "nb.ipynb", "kernel_type": "notebook", "enable_gpu": ")" +
                             std::string(value) + "\"}";
    dir.write("proj/kernel-metadata.json", held);
    Done refused = init({.folder = proj.string()});
    EXPECT_EQ(refused.status, 1) << value;
    EXPECT_NE(refused.err.find("\"enable_gpu\" in kernel-metadata.json must be true or false"), std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out.find("GPU:"), std::string::npos) << refused.out;
    EXPECT_EQ(dir.read("proj/kernel-metadata.json"), held);
  }
}

TEST_F(Init, MetadataWithoutIdWarnsAndHasNoKernelFolder) {
  const fs::path proj = work() / "proj";
  dir.write("proj/kernel-metadata.json", R"({"code_file": "nb.ipynb", "kernel_type": "notebook"})");
  Done d = init({.folder = proj.string()});
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.out.find("⚠  kernel-metadata.json has no 'id' — pushes will fail until it does.\n"), std::string::npos);
  EXPECT_NE(d.out.find("ℹ  Outputs → " + (fs::canonical(home.path()) / "data" / "outputs").string() + "\n"),
            std::string::npos)
      << d.out;
  EXPECT_EQ(d.out.find("(override:"), std::string::npos);
}

TEST_F(Init, HandsTheFolderBackToTheShellAndAsksForAUserNameOnlyWhereItCan) {
  cli::Handback handback;
  const fs::path made = work() / "made";
  {
    ui::Capture cap;
    ASSERT_EQ(commands::init::run({.folder = made.string(), .handback = &handback}), 0) << cap.err();
  }
  EXPECT_EQ(handback["project"], made.string());
  handback.clear();

  // No credentials anywhere and nobody to ask: status 2, asked before anything is made.
  const fs::path proj = work() / "proj";
  state::session::clear();
  env.unset("KAGGLE_USERNAME");
  env.unset("KAGGLE_KEY");
  env.set("KAGGLE_CONFIG_DIR", (work() / "no-kaggle").string());
  service::reset_api_cache();
  ui::Capture cap;
  EXPECT_THROW(commands::init::run({.folder = proj.string(), .handback = &handback}), ui::NeedsAnswer);
  EXPECT_EQ(handback.count("project"), 0u);
  EXPECT_FALSE(fs::exists(proj));
}

// The folder init makes by default is named after the kernel's slug, not the file's stem
// (model.v2.ipynb gives model-v2), and the help says so.
TEST(InitHelp, TheDirDefaultIsTheKernelsSlug) {
  std::string help;
  for (const auto& word : base::text::split(commands_test::run_line({"init", "--help"}).out, " ")) {
    if (!word.empty()) help += base::text::strip(word) + " ";
  }
  EXPECT_NE(help.find("--dir TEXT Target directory (default: notebooks_dir/<kernel-slug>/)"), std::string::npos)
      << help;
}

TEST(InitReceipt, LinesFollowTheirConditions) {
  base::Json before = {{"id", "me/x"}, {"kernel_sources", {"me/other"}}, {"model_sources", base::Json::array()},
                       {"enable_gpu", 1},  {"enable_internet", false}};
  using commands::init::detail::preserved_summary;
  EXPECT_EQ(preserved_summary(project::KernelMetadata(before), std::nullopt, std::nullopt, true),
            (std::vector<std::string>{"id:               me/x", "title:            —",
                                      "kernel_sources:   me/other", "enable_gpu:       true",
                                      "enable_internet:  false"}));
  EXPECT_EQ(preserved_summary(project::KernelMetadata(base::Json::object()), true, false, false),
            (std::vector<std::string>{"id:               —", "title:            —", "code_file:        —"}));
}

}  // namespace
