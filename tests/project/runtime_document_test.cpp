#include "project/runtime/document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/error.h"
#include "support/temp_dir.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using testing_support::TempDir;

struct Warnings {
  std::vector<std::string> seen;
  project::runtime::Warn sink() {
    return [this](const std::string& w) { seen.push_back(w); };
  }
};

std::string active_of(const Json& doc) { return doc.at("active").get<std::string>(); }

TEST(RuntimeDocument, ReadersNeverCreateTheFileAndLoadSeedsIt) {
  TempDir dir;
  EXPECT_EQ(project::runtime::peek(dir.path()), std::nullopt);
  Json seeded = project::runtime::defaults(dir.path());
  EXPECT_EQ(seeded["runtimes"], project::runtime::presets());
  EXPECT_FALSE(fs::exists(dir / "runtime.json"));
  EXPECT_EQ(project::runtime::names(dir.path()), (std::vector<std::string>{"default", "gpu", "gpu-p100", "tpu"}));
  EXPECT_FALSE(fs::exists(dir / "runtime.json"));

  Warnings w;
  EXPECT_EQ(project::runtime::load(dir.path(), w.sink()), seeded);
  EXPECT_EQ(dir.read("runtime.json"), project_test::fixture_bytes("seeded_runtime.json"));
  EXPECT_EQ(project::runtime::peek(dir.path()), seeded);
  EXPECT_EQ(project::runtime::list_all(dir.path(), w.sink()), seeded);
  EXPECT_TRUE(w.seen.empty());
}

TEST(RuntimeDocument, ActiveIsInferredFromTheMetadata) {
  struct Row {
    const char* name;
    std::optional<std::string> metadata;
    const char* active;
  } rows[] = {
      {"no metadata", std::nullopt, "default"},
      {"tpu wins over gpu", R"({"enable_tpu": true, "enable_gpu": true})", "tpu"},
      {"gpu with P100 shape is still gpu", R"({"enable_gpu": true, "machine_shape": "NvidiaTeslaP100"})", "gpu"},
      // Read as Kaggle's client reads the file its own init writes.
      {"the text false is off", R"({"enable_tpu": "false", "enable_gpu": "FALSE"})", "default"},
      {"the text true in any case is on", R"({"enable_gpu": "True"})", "gpu"},
      {"the shape picks the machine", R"({"enable_gpu": true, "machine_shape": "TpuV5E8"})", "tpu"},
      {"damaged metadata", R"({"enable_gpu": tru)", "default"},
  };
  for (const auto& r : rows) {
    TempDir dir;
    if (r.metadata) dir.write("kernel-metadata.json", *r.metadata);
    EXPECT_EQ(active_of(project::runtime::defaults(dir.path())), r.active) << r.name;
    EXPECT_EQ(active_of(project::runtime::load(dir.path(), {})), r.active) << r.name;
  }
  // A value Kaggle's client refuses is never counted as on: the seed refuses it, unwritten.
  for (const char* refused : {R"({"enable_tpu": "yes"})", R"({"enable_tpu": 0, "enable_gpu": ""})",
                              R"({"enable_internet": "off"})"}) {
    TempDir dir;
    dir.write("kernel-metadata.json", refused);
    EXPECT_EQ(active_of(project::runtime::defaults(dir.path())), "default") << refused;
    EXPECT_THROW(project::runtime::load(dir.path(), {}), base::ValueError) << refused;
    EXPECT_FALSE(fs::exists(dir / "runtime.json")) << refused;
  }
}

TEST(RuntimeDocument, TheSeedKeepsTheMetadatasInternetSwitch) {
  struct Row {
    const char* metadata;
    const char* active;
    bool internet;
  } rows[] = {
      {R"({"enable_internet": "false"})", "default", false},
      {R"({"enable_internet": false, "enable_gpu": true})", "gpu", false},
      {R"({"enable_internet": "TRUE"})", "default", true},
      {R"({})", "default", true},
  };
  for (const auto& r : rows) {
    TempDir dir;
    dir.write("kernel-metadata.json", r.metadata);
    for (const Json& doc : {project::runtime::defaults(dir.path()), project::runtime::load(dir.path(), {})}) {
      EXPECT_EQ(active_of(doc), r.active) << r.metadata;
      EXPECT_EQ(doc["runtimes"][r.active]["enable_internet"], r.internet) << r.metadata;
    }
  }
}

TEST(RuntimeDocument, MetadataThatIsNotAnObjectOrNotUtf8) {
  for (std::string bytes : {std::string("[1, 2]"), std::string("{\"title\": \"\xFF\"}")}) {
    TempDir dir;
    dir.write("kernel-metadata.json", bytes);
    // The shell's readers fall back instead of failing...
    EXPECT_EQ(active_of(project::runtime::defaults(dir.path())), "default");
    // ...while the writing road refuses and writes nothing.
    EXPECT_THROW(project::runtime::load(dir.path(), {}), base::Error);
    EXPECT_FALSE(fs::exists(dir / "runtime.json"));
  }
}

TEST(RuntimeDocument, UsableDocumentsAreReturnedAsTheyAre) {
  TempDir dir;
  std::string text = "{\"runtimes\": {}, \"note\": \"mine\", \"active\": 5}";
  dir.write("runtime.json", text);
  auto doc = project::runtime::peek(dir.path());
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["runtimes"], Json::object());
  EXPECT_EQ(project::runtime::load(dir.path(), {}), *doc);
  EXPECT_EQ(dir.read("runtime.json"), text);  // nothing written
  EXPECT_TRUE(project::runtime::names(dir.path()).empty());
}

TEST(RuntimeDocument, DamagedFileIsKeptAsBakWithAWarning) {
  struct Row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"a list", "[1, 2]"},
      {"runtimes a list", R"({"active": "gpu", "runtimes": []})"},
      {"byte-order mark", "\xEF\xBB\xBF{\"active\": \"x\", \"runtimes\": {}}"},
      {"stray comma after a hand edit", R"({"active": "mine", "runtimes": {"mine": {"enable_gpu": true},}})"},
      {"empty", ""},
  };
  for (const auto& r : rows) {
    TempDir dir;
    dir.write("runtime.json", r.bytes);
    EXPECT_EQ(project::runtime::peek(dir.path()), std::nullopt) << r.name;
    Warnings w;
    Json doc = project::runtime::load(dir.path(), w.sink());
    EXPECT_EQ(doc, project::runtime::defaults(dir.path())) << r.name;
    EXPECT_EQ(dir.read("runtime.json.bak"), r.bytes) << r.name;
    EXPECT_EQ(dir.read("runtime.json"), project_test::fixture_bytes("seeded_runtime.json")) << r.name;
    ASSERT_EQ(w.seen.size(), 1u) << r.name;
    EXPECT_NE(w.seen[0].find((dir / "runtime.json.bak").string()), std::string::npos) << w.seen[0];
  }
}

// A backup the user keeps at runtime.json.bak, or one kept earlier, is never written over: the
// damaged file goes to the first free name after it, and the warning names that one.
TEST(RuntimeDocument, AnEarlierBackupIsNeverWrittenOver) {
  TempDir dir;
  dir.write("runtime.json.bak", "USER BACKUP");
  dir.write("runtime.json.bak-2", "an earlier damaged file");
  dir.write("runtime.json", "garbage");
  Warnings w;
  project::runtime::load(dir.path(), w.sink());
  EXPECT_EQ(dir.read("runtime.json.bak"), "USER BACKUP");
  EXPECT_EQ(dir.read("runtime.json.bak-2"), "an earlier damaged file");
  EXPECT_EQ(dir.read("runtime.json.bak-3"), "garbage");
  ASSERT_EQ(w.seen.size(), 1u);
  EXPECT_NE(w.seen[0].find("; kept it as " + (dir / "runtime.json.bak-3").string() + " and wrote"), std::string::npos)
      << w.seen[0];
}

// A FIFO or a link to a device (a cloned repository may carry either) is never read: readers
// see no document, and load sets it aside like a damaged file, saying why.
TEST(RuntimeDocument, ANonPlainFileIsSetAsideUnread) {
  struct Row {
    const char* name;
    void (*make)(const fs::path&);
    fs::file_type kept;
  } rows[] = {
      {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, fs::file_type::fifo},
      {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, fs::file_type::symlink},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    const fs::path file = dir / "runtime.json";
    r.make(file);
    EXPECT_EQ(project::runtime::peek(dir.path()), std::nullopt);
    Warnings w;
    EXPECT_EQ(project::runtime::load(dir.path(), w.sink()), project::runtime::defaults(dir.path()));
    EXPECT_EQ(fs::symlink_status(dir / "runtime.json.bak").type(), r.kept);
    EXPECT_EQ(dir.read("runtime.json"), project_test::fixture_bytes("seeded_runtime.json"));
    ASSERT_EQ(w.seen.size(), 1u);
    EXPECT_NE(w.seen[0].find("(Cannot read " + file.string() + ": not a regular file)"), std::string::npos) << w.seen[0];
  }
}

TEST(RuntimeDocument, TheWarningSaysWhereTheJsonBreaks) {
  TempDir dir;
  dir.write("runtime.json", "{\n  \"active\": \"gpu\"\n  \"runtimes\": {}\n}");
  Warnings w;
  project::runtime::load(dir.path(), w.sink());
  ASSERT_EQ(w.seen.size(), 1u);
  EXPECT_EQ(w.seen[0], (dir / "runtime.json").string() +
                           " could not be used (Expecting ',' delimiter: line 3 column 3 (char 22)); kept it as " +
                           (dir / "runtime.json.bak").string() + " and wrote the built-in runtimes in its place.");
}

TEST(RuntimeDocument, NotUtf8IsNeverReplaced) {
  TempDir dir;
  std::string bytes = "{\"active\": \"caf\xE9\", \"runtimes\": {}}";
  dir.write("runtime.json", bytes);
  EXPECT_EQ(project::runtime::peek(dir.path()), std::nullopt);
  EXPECT_EQ(project::runtime::names(dir.path()).size(), 4u);
  EXPECT_THROW(project::runtime::load(dir.path(), {}), base::UnicodeDecodeError);
  EXPECT_EQ(dir.read("runtime.json"), bytes);
  EXPECT_FALSE(fs::exists(dir / "runtime.json.bak"));
}

TEST(RuntimeDocument, FolderInPlaceOfTheFileFailsTheWrite) {
  TempDir dir;
  fs::create_directories(dir / "runtime.json" / "x");
  EXPECT_EQ(project::runtime::peek(dir.path()), std::nullopt);
  EXPECT_THROW(project::runtime::load(dir.path(), {}), base::OsError);
  EXPECT_TRUE(fs::is_directory(dir / "runtime.json" / "x"));
}

TEST(RuntimeDocument, MissingFolderIsNotCreated) {
  TempDir dir;
  EXPECT_EQ(active_of(project::runtime::defaults(dir / "nope")), "default");
  EXPECT_THROW(project::runtime::load(dir / "nope", {}), base::OsError);
  EXPECT_FALSE(fs::exists(dir / "nope"));
}

TEST(RuntimeDocument, HandWrittenMembersAndNonAsciiSurviveASave) {
  TempDir dir;
  Json doc = base::json::parse(
      R"({"comment": "keep me", "active": "mine", "runtimes": {"mine": {"label": "GPU \u00e9t\u00e9 \ud83d\ude80"}}})");
  project::runtime::save(dir.path(), doc);
  std::string text = dir.read("runtime.json");
  EXPECT_NE(text.find(R"("GPU \u00e9t\u00e9 \ud83d\ude80")"), std::string::npos) << text;
  EXPECT_EQ(text.find('\xC3'), std::string::npos);  // pure ASCII
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(project::runtime::load(dir.path(), {}), doc);
  EXPECT_EQ(project::runtime::load(dir.path(), {}).begin().key(), "comment");
}

TEST(RuntimeDocument, PresetsAreTheFourBuiltIns) {
  EXPECT_EQ(base::json::compact(project::runtime::presets()["gpu-p100"]),
            R"j({"label": "GPU P100 (retired)", "enable_gpu": true, "enable_tpu": false, "machine_shape": "NvidiaTeslaP100", "enable_internet": true})j");
  EXPECT_EQ(std::vector<std::string>(project::runtime::SHAPES.begin(), project::runtime::SHAPES.end()),
            (std::vector<std::string>{"NvidiaTeslaT4", "NvidiaTeslaP100", "TpuV5E8"}));
  EXPECT_EQ(project::runtime::detail::runtime_path("proj"), fs::path("proj/runtime.json"));
}

}  // namespace
