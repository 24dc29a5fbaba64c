// What tovrin itself put in a folder never reaches Kaggle as the user's data: the built binary
// killed outright while it downloads into the folder, or while it pushes the project the
// folder holds, and then the folder uploaded as a dataset.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/file.h"
#include "e2e/samples.h"
#include "service/zip_builder.h"
#include "support/fake_kaggle.h"
#include "support/faults.h"
#include "support/process.h"
#include "support/pty.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeKaggle;
using testing_support::PtySession;
using testing_support::Reply;

constexpr const char* RUN_REF = "tester/happy-notebook";
const std::string ARCHIVE = dataset_test::make_zip({{"train.csv", std::string(2000, 't')}});
const std::string MODEL(4000, 'm');

class DatasetLeftovers : public ::testing::Test {
 protected:
  void SetUp() override {
    kaggle.add_dataset({.ref = "other/weather", .zip = ARCHIVE, .is_private = false});
    kaggle.add_kernel({.ref = RUN_REF,
                       .log_events = {e2e::event("done\n")},
                       .log_form = testing_support::LogForm::Finished,
                       .outputs = {{"model.bin", MODEL}}});
  }
  std::map<std::string, std::optional<std::string>> env() const {
    return testing_support::private_home_env(home.path(), kaggle.env());
  }
  std::unique_ptr<PtySession> start(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<std::string> argv{testing_support::tovrin_binary().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return PtySession::spawn(argv, {.env = env(), .cwd = cwd});
  }

  /// Runs `args` with Kaggle's storage sending `bytes` one at a time, and kills it outright once
  /// a file below `dir` that `partial` picks holds some of them.
  void kill_mid_download(const std::vector<std::string>& args, const std::string& bytes, const fs::path& dir,
                         const std::function<bool(const fs::path&)>& partial) {
    kaggle.script("/storage/", Reply{.body = bytes, .content_type = "application/octet-stream"}.trickle(0.05));
    auto child = start(args, home.path());
    bool written = false;
    for (int i = 0; i < 3000 && !written; ++i) {
      std::error_code ec;
      for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code size;
        if (it->is_regular_file(size) && partial(it->path()) && it->file_size(size) > 0) written = true;
      }
      if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child->pid(), SIGKILL);
    EXPECT_EQ(child->wait_exit(), 128 + SIGKILL);
    ASSERT_TRUE(written) << "the download never started:\n" << child->output();
  }

  /// Uploads `folder` (status 0 expected) and returns the names of the files Kaggle received.
  std::vector<std::string> upload(const fs::path& folder) {
    const std::size_t before = kaggle.uploads().size();
    auto r = testing_support::run_tovrin({"dataset", "upload", folder.string()}, {.env = env(), .cwd = home.path()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(e2e::has(r.out + r.err, "Uploading as your own files")) << r.out << r.err;
    std::vector<std::string> names;
    const auto all = kaggle.uploads();
    for (std::size_t i = before; i < all.size(); ++i) names.push_back(all[i].name);
    return names;
  }

  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  /// Uploads `project` while a run of it is in its push window (its description deleted
  /// meanwhile unless `described`): the upload waits, saying so, until the run is killed, then
  /// sends the user's notebook and none of the run's files.
  void upload_while_pushed(const fs::path& project, bool described) {
    const std::string name = project.filename().string();
    home.write(name + "/kernel-metadata.json", e2e::metadata_text());
    home.write(name + "/analysis.ipynb", e2e::NOTEBOOK);
    const std::size_t pushes = kaggle.count("SaveKernel"), uploads = kaggle.uploads().size();
    kaggle.script("SaveKernel", Reply::held(120));
    auto execute = start({"execute"}, project);
    ASSERT_TRUE(kaggle.wait_for("SaveKernel", pushes + 1)) << execute->output();
    ASSERT_TRUE(fs::exists(project / ".analysis.ipynb.tovrin-undo"));
    ASSERT_NE(home.read(name + "/analysis.ipynb"), e2e::NOTEBOOK);  // the tracker is in
    if (!described) fs::remove(project / "kernel-metadata.json");

    auto upload = start({"dataset", "upload", project.string(), "--name", name}, home.path());
    upload->wait_for("Waiting for another run of this project to finish its upload");
    ::kill(execute->pid(), SIGKILL);
    EXPECT_EQ(execute->wait_exit(), 128 + SIGKILL);
    ASSERT_EQ(upload->wait_exit(), 0) << upload->output();

    std::vector<std::string> sent;
    const auto all = kaggle.uploads();
    for (std::size_t i = uploads; i < all.size(); ++i) {
      sent.push_back(all[i].name);
      if (all[i].name == "analysis.ipynb") {
        EXPECT_EQ(all[i].bytes, e2e::NOTEBOOK);
      }
    }
    EXPECT_NE(std::find(sent.begin(), sent.end(), "analysis.ipynb"), sent.end());
    for (const auto& sent_name : sent) EXPECT_EQ(sent_name.find("tovrin-undo"), std::string::npos) << sent_name;
    EXPECT_EQ(home.read(name + "/analysis.ipynb"), e2e::NOTEBOOK);
    EXPECT_FALSE(fs::exists(project / ".analysis.ipynb.tovrin-undo"));
  }

  testing_support::TempDir home;
  FakeKaggle kaggle;
};

// A dataset pull killed midway leaves its scratch folder, part of the archive inside; the
// user's notes beside it. The upload sends the notes alone, and the scratch folder is gone.
TEST_F(DatasetLeftovers, AKilledDatasetPullLeavesNothingTheUploadSends) {
  const fs::path folder = home / "weather-notes";
  home.write("weather-notes/my-notes.csv", "day,note\n1,rain\n");
  kill_mid_download({"dataset", "pull", "other/weather", "--dest", folder.string()}, ARCHIVE, folder,
                    [](const fs::path& p) { return p.parent_path().filename().string().starts_with(".tovrin-download-"); });
  ASSERT_EQ(names_in(folder).size(), 2u) << "the kill left no scratch folder";

  EXPECT_EQ(upload(folder), std::vector<std::string>{"my-notes.csv"});
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"my-notes.csv"});
}

// A pull of a run's outputs killed midway leaves a temp file beside them; the user's results
// beside it. The upload sends the user's files alone, and the temp file is gone.
TEST_F(DatasetLeftovers, AKilledPullLeavesNothingTheUploadSends) {
  const fs::path folder = home / "run-outputs";
  home.write("run-outputs/results.csv", "a,b\n1,2\n");
  kill_mid_download({"pull", RUN_REF, "--output-dir", folder.string()}, MODEL, folder,
                    // the model's own temp file: the run's log may be written before it is asked for
                    [](const fs::path& p) {
                      return p.extension() == ".tmp" && p.filename().string().starts_with("model.bin.");
                    });

  const auto sent = upload(folder);
  std::vector<std::string> sorted = sent;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, names_in(folder));
  EXPECT_NE(std::find(sent.begin(), sent.end(), "results.csv"), sent.end());
  for (const auto& name : names_in(folder)) EXPECT_FALSE(name.ends_with(".tmp")) << name;
}


// An upload of a project folder while a run pushes it waits, saying so, as a second run would,
// even once the project's description is gone; the run killed in its push window, the upload
// puts the user's notebook back and sends it without the tracker, and never the run's undo copy.
TEST_F(DatasetLeftovers, AnUploadOfAProjectWaitsForItsPushAndSendsNoneOfTheRunsFiles) {
  for (const bool described : {true, false}) {
    SCOPED_TRACE(described ? "described" : "its description deleted meanwhile");
    upload_while_pushed(home / (described ? "proj-data" : "proj-undescribed"), described);
  }
}

// execute killed outright in its push window in projects one and two folders deep in a folder,
// then one project's description broken by a typo and the other's deleted: the upload of the
// folder puts both notebooks back and sends neither undo copy, whatever describes them now.
TEST_F(DatasetLeftovers, AKilledRunsUndoCopyIsNeverSentWhateverTheDescriptionSays) {
  const fs::path folder = home / "bundle";
  home.write("bundle/top.csv", "1\n");
  const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> projects = {
      {"one", [](const fs::path& p) { base::file::write_atomic(p / "kernel-metadata.json", "{\"id\": "); }},
      {"two/deep", [](const fs::path& p) { fs::remove(p / "kernel-metadata.json"); }},
  };
  for (const auto& [where, edit] : projects) {
    const fs::path project = folder / where;
    home.write("bundle/" + where + "/kernel-metadata.json", e2e::metadata_text());
    home.write("bundle/" + where + "/analysis.ipynb", e2e::NOTEBOOK);
    const std::size_t pushes = kaggle.count("SaveKernel");
    kaggle.script("SaveKernel", Reply::held(120));
    auto execute = start({"execute"}, project);
    ASSERT_TRUE(kaggle.wait_for("SaveKernel", pushes + 1)) << execute->output();
    ASSERT_TRUE(fs::exists(project / ".analysis.ipynb.tovrin-undo")) << where;
    ::kill(execute->pid(), SIGKILL);
    EXPECT_EQ(execute->wait_exit(), 128 + SIGKILL);
    edit(project);
  }

  upload(folder);
  const auto sent = dataset_test::arrived_files(kaggle.uploads());
  EXPECT_EQ(sent.at("one.zip:analysis.ipynb"), e2e::NOTEBOOK);
  EXPECT_EQ(sent.at("two.zip:deep/analysis.ipynb"), e2e::NOTEBOOK);
  for (const auto& [name, bytes] : sent) EXPECT_EQ(name.find("tovrin-undo"), std::string::npos) << name;
  for (const auto& [where, edit] : projects) {
    EXPECT_EQ(home.read("bundle/" + where + "/analysis.ipynb"), e2e::NOTEBOOK) << where;
    EXPECT_FALSE(fs::exists(folder / where / ".analysis.ipynb.tovrin-undo")) << where;
  }
}

// execute killed outright the moment its undo copy takes its name (right before the rename,
// and right after it), for a notebook of a usual name and for one of 255 bytes, whose copy takes
// the shortened name: the next command, an upload of the project, sends no copy and leaves none
// behind, nor an entry of one, and the notebook is the user's.
TEST_F(DatasetLeftovers, ARunKilledAsItsUndoCopyTakesItsNameLeavesNoCopyThatLastsOrIsSent) {
  const std::string long_name = std::string(249, 'n') + ".ipynb";
  using testing_support::KillAt;
  for (const std::string& notebook : {std::string("analysis.ipynb"), long_name}) {
    for (const KillAt at : {KillAt::BeforeRename, KillAt::AfterRename}) {
      const std::string name = std::string(at == KillAt::AfterRename ? "after" : "before") + "-rename-" +
                               (notebook == long_name ? "long" : "short");
      SCOPED_TRACE(name);
      const fs::path project = home / name;
      home.write(name + "/kernel-metadata.json", e2e::notebook_metadata(e2e::REF, "My Notebook", notebook));
      home.write(name + "/" + notebook, e2e::NOTEBOOK);
      auto env = this->env();
      env.merge(testing_support::kill_on_rename(".tovrin-undo", at));
      auto killed = testing_support::run_tovrin({"execute"}, {.env = env, .cwd = project});
      ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
      const auto undo_copies = [&] {
        std::vector<std::string> copies;
        for (const auto& n : names_in(project)) {
          if (n.find("tovrin-undo") != std::string::npos) copies.push_back(n);
        }
        return copies;
      };
      if (at == KillAt::AfterRename) {
        ASSERT_EQ(undo_copies().size(), 1u);  // the kill came as it took its name
      }

      for (const auto& sent : upload(project)) EXPECT_EQ(sent.find("tovrin-undo"), std::string::npos) << sent;
      EXPECT_EQ(undo_copies(), std::vector<std::string>{});
      EXPECT_FALSE(fs::exists(home / "config" / "undo-copies"));
      EXPECT_EQ(home.read(name + "/" + notebook), e2e::NOTEBOOK);
    }
  }
}

}  // namespace
