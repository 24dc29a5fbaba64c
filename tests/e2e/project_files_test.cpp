// What the built binary makes of a project's own files when they are not what they should be:
// a kernel-metadata.json link that leads nowhere, JSON that breaks, a FIFO, a link to a device,
// a file larger than any real one. Each is named with what is wrong, before anything is sent,
// and none holds the command (each run is bounded: one that hangs fails the test).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/project_files.h"
#include "e2e/samples.h"
#include "support/fake_kaggle.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessResult;

using e2e::has;

const std::string TRACEBACK_NOTE = "Set TOVRIN_TRACEBACK=1 for the full traceback.\n";

using Make = std::function<void(const fs::path&)>;

void make_fifo(const fs::path& p) { ::mkfifo(p.c_str(), 0600); }
void make_device_link(const fs::path& p) { fs::create_symlink("/dev/zero", p); }
// A sparse file one byte longer than `limit`: only its size is real.
Make longer_than(std::size_t limit) {
  return [limit](const fs::path& p) {
    std::ofstream(p).close();
    fs::resize_file(p, limit + 1);
  };
}

class ProjectFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home / "proj");
    proj = fs::canonical(home / "proj");
    write_project();
  }
  // The sample project afresh, whatever an earlier case put in place of its files.
  void write_project() {
    for (const char* name : {"kernel-metadata.json", "analysis.ipynb", "runtime.json", "runtime.json.bak"}) {
      fs::remove(proj / name);
    }
    home.write(proj / "kernel-metadata.json", e2e::metadata_text());
    home.write(proj / "analysis.ipynb", e2e::NOTEBOOK);
  }
  ProcessResult tovrin(const std::vector<std::string>& args) {
    auto env = testing_support::private_home_env(home.path(), kaggle.env());
    env["COLUMNS"] = "100";
    return testing_support::run_tovrin(args, {.env = env, .cwd = proj, .timeout_seconds = 20});
  }
  // The names in the project folder, each with what it is.
  std::map<std::string, fs::file_type> listing() const {
    std::map<std::string, fs::file_type> found;
    for (const auto& entry : fs::directory_iterator(proj)) {
      found[entry.path().filename().string()] = entry.symlink_status().type();
    }
    return found;
  }
  // Puts what `make` makes in place of the project file `name`.
  void replace(const std::string& name, const Make& make) {
    fs::remove(proj / name);
    make(proj / name);
  }

  testing_support::TempDir home;
  fs::path proj;
  testing_support::FakeKaggle kaggle;
};

// A moved project or a clone that carried the link alone: the guard names the link and its
// target, and nothing is read or written (it once ended in "OSError: Cannot read …").
TEST_F(ProjectFiles, AMetadataLinkThatLeadsNowhereIsRefusedByTheGuard) {
  replace("kernel-metadata.json", [](const fs::path& p) { fs::create_symlink("../moved/kernel-metadata.json", p); });
  const auto before = listing();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"execute"}, {"push"}, {"runtime", "use", "gpu"}, {"dataset", "attach", "someone/data"}, {"status"}}) {
    SCOPED_TRACE(args.front());
    ProcessResult r = tovrin(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "✗  kernel-metadata.json in " + proj.string() +
                         " is a link to ../moved/kernel-metadata.json, which does not exist.\n");
    EXPECT_TRUE(has(r.out, "ℹ  Restore the file it points to, or remove the link and run  'tovrin init'.\n")) << r.out;
    EXPECT_EQ(listing(), before);
  }
  EXPECT_EQ(kaggle.count("SaveKernel"), 0u);
}

// JSON the user keeps that breaks is reported on the usual failure line, naming the file and
// where it breaks, on every road that reads it.
TEST_F(ProjectFiles, BrokenJsonIsNamedWithWhereItBreaks) {
  const std::string broken_meta =
      "{\n  \"id\": \"tester/my-notebook\",\n  \"code_file\": \"analysis.ipynb\"\n  \"kernel_type\": \"notebook\"\n}";
  const std::string meta_line = "✗  JSONDecodeError: Expecting ',' delimiter: line 4 column 3 (char 66) in " +
                                (proj / "kernel-metadata.json").string() + "\n";
  const std::string broken_notebook =
      "{\n \"cells\": [\n  {\"cell_type\": \"code\",\n   \"source\": [\"x = 1\"]\n   \"outputs\": []}\n ]\n}";
  const std::string notebook_line = "✗  JSONDecodeError: Expecting ',' delimiter: line 5 column 4 (char 64) in " +
                                    (proj / "analysis.ipynb").string() + "\n";
  const std::string runtime_line = "⚠  " + (proj / "runtime.json").string() +
                                   " could not be used (Expecting value: line 1 column 31 (char 30)); kept it as " +
                                   (proj / "runtime.json.bak").string();
  struct Row {
    const char* file;
    std::string bytes;
    std::vector<std::string> args;
    int status;
    std::string line;
  } rows[] = {
      {"kernel-metadata.json", broken_meta, {"push"}, 1, meta_line + TRACEBACK_NOTE},
      {"kernel-metadata.json", broken_meta, {"execute"}, 1, meta_line + TRACEBACK_NOTE},
      {"kernel-metadata.json", broken_meta, {"status"}, 1, meta_line + TRACEBACK_NOTE},
      {"kernel-metadata.json", broken_meta, {"dataset", "detach", "someone/data"}, 1, meta_line + TRACEBACK_NOTE},
      {"kernel-metadata.json", broken_meta, {"runtime", "use", "gpu"}, 1,
       "✗  Expecting ',' delimiter: line 4 column 3 (char 66) in " + (proj / "kernel-metadata.json").string() + "\n"},
      {"kernel-metadata.json", broken_meta, {"init", "--dir", "."}, 1,
       "✗  kernel-metadata.json in " + proj.string() +
           " is not valid JSON: Expecting ',' delimiter: line 4 column 3 (char 66)\n"},
      {"analysis.ipynb", broken_notebook, {"push"}, 1, notebook_line + TRACEBACK_NOTE},
      {"analysis.ipynb", broken_notebook, {"execute"}, 1, notebook_line + TRACEBACK_NOTE},
      {"analysis.ipynb", broken_notebook, {"execute", "--no-cell-report"}, 1, notebook_line + TRACEBACK_NOTE},
      {"runtime.json", "{\"active\": \"gpu\", \"runtimes\": }", {"runtime", "use", "gpu"}, 0, runtime_line},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.file) + " / " + r.args.front());
    write_project();
    home.write(proj / r.file, r.bytes);
    ProcessResult got = tovrin(r.args);
    EXPECT_EQ(got.status, r.status) << got.out << got.err;
    EXPECT_TRUE(has(got.out + got.err, r.line)) << got.out << got.err;
    EXPECT_FALSE(has(got.err, "json.exception")) << got.err;
  }
  EXPECT_EQ(kaggle.count("SaveKernel"), 0u);
}

// A FIFO, a link to a device or a file beyond the cap in place of a project file is refused
// unread, naming it (once it held push, execute and convert until a signal, or filled the
// memory). A link to a regular file is still followed: users link their notebooks in.
TEST_F(ProjectFiles, AProjectFileThatIsNoPlainFileOrTooLargeIsRefusedUnread) {
  const std::string not_plain = ": not a regular file\n";
  const std::string meta_cap = ": longer than " + std::to_string(base::PROJECT_DOCUMENT_MAX_BYTES) + " bytes\n";
  const std::string code_cap = ": longer than " + std::to_string(base::CODE_FILE_MAX_BYTES) + " bytes\n";
  struct Row {
    const char* what;
    const char* file;
    Make make;
    std::vector<std::string> args;
    std::string why;
  } rows[] = {
      {"metadata FIFO", "kernel-metadata.json", make_fifo, {"push"}, not_plain},
      {"metadata FIFO", "kernel-metadata.json", make_fifo, {"execute"}, not_plain},
      {"metadata device link", "kernel-metadata.json", make_device_link, {"execute"}, not_plain},
      {"metadata device link", "kernel-metadata.json", make_device_link, {"status"}, not_plain},
      {"metadata too large", "kernel-metadata.json", longer_than(base::PROJECT_DOCUMENT_MAX_BYTES), {"push"},
       meta_cap},
      {"code file FIFO", "analysis.ipynb", make_fifo, {"push"}, not_plain},
      {"code file FIFO", "analysis.ipynb", make_fifo, {"execute"}, not_plain},
      {"code file too large", "analysis.ipynb", longer_than(base::CODE_FILE_MAX_BYTES), {"push"}, code_cap},
      {"code file too large", "analysis.ipynb", longer_than(base::CODE_FILE_MAX_BYTES), {"execute"}, code_cap},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.what) + " / " + r.args.front());
    write_project();
    replace(r.file, r.make);
    ProcessResult got = tovrin(r.args);
    EXPECT_EQ(got.status, 1) << got.out << got.err;
    const std::string line = "✗  OSError: Cannot read " + (proj / r.file).string() + r.why + TRACEBACK_NOTE;
    EXPECT_TRUE(has(got.err, line)) << got.err;
  }
  EXPECT_EQ(kaggle.count("SaveKernel"), 0u);

  // runtime.json is set aside like a damaged one, with the reason, and the command goes on.
  write_project();
  replace("runtime.json", make_fifo);
  ProcessResult use = tovrin({"runtime", "use", "gpu"});
  EXPECT_EQ(use.status, 0) << use.err;
  EXPECT_TRUE(has(use.out + use.err, " could not be used (Cannot read " + (proj / "runtime.json").string() +
                                         ": not a regular file); kept it as "))
      << use.out << use.err;
  EXPECT_EQ(listing()["runtime.json.bak"], fs::file_type::fifo);
  EXPECT_EQ(listing()["runtime.json"], fs::file_type::regular);

  // convert's script, as typed.
  const std::pair<std::string, Make> scripts[] = {{"fifo.py", make_fifo}, {"zero.py", make_device_link}};
  for (const auto& [name, make] : scripts) {
    make(proj / name);
    ProcessResult got = tovrin({"convert", name});
    EXPECT_EQ(got.status, 1) << got.out << got.err;
    EXPECT_EQ(got.err, "✗  OSError: Cannot read " + name + not_plain + TRACEBACK_NOTE);
    EXPECT_FALSE(fs::exists(proj / (name.substr(0, name.size() - 3) + ".ipynb")));
  }

  // A script linked in from elsewhere is read through its link.
  fs::create_symlink(home.write("kept/train.py", "x = 1\n"), proj / "train.py");
  ProcessResult linked = tovrin({"convert", "train.py"});
  EXPECT_EQ(linked.status, 0) << linked.err;
  EXPECT_TRUE(has(base::file::read(proj / "train.ipynb"), "x = 1")) << linked.out;
}

}  // namespace
