#include "state/migrate.h"

#include <gtest/gtest.h>

#include <map>

#include "base/error.h"
#include "base/file.h"
#include "base/json.h"
#include "state/identity.h"
#include "state/state_file.h"
#include "state_fixture.h"
#include "support/fake_clock.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using Strings = std::vector<std::string>;

// Every file below `dir` with its bytes, to show that nothing changed.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    out[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? base::file::read(e.path()) : "<dir>";
  }
  return out;
}

struct MigrateTest : state_testing::StateTest {
  testing_support::FakeClock clock{1'700'000'000.5};
  fs::path legacy, legacy_data;

  void SetUp() override {
    StateTest::SetUp();
    legacy = home / ".config" / "vollen-span";
    legacy_data = home / ".local" / "share" / "vollen-span";
  }
  void put_legacy(const std::string& name, const std::string& bytes) { tmp.write(legacy / name, bytes); }
  state::migrate::MigrationReport run() { return state::migrate::run_once(clock); }
};

const char* LEGACY_CONFIG = "{\"projects\":{},   \"output_dir\": \"/old/out\",\n\"unknown\": [1]}\n";

TEST_F(MigrateTest, MarkerPresentExaminesNothing) {
  put_legacy("config.json", LEGACY_CONFIG);
  put(".migrated", "");
  auto report = run();
  EXPECT_EQ(report.to_json().dump(), R"({"status":"already","copied":[],"skipped":[]})");
  EXPECT_EQ(tree(cfg).size(), 1u);
}

TEST_F(MigrateTest, NoLegacyProfileWritesNothing) {
  fs::create_directories(legacy_data);  // only the configuration directory decides
  auto report = run();
  EXPECT_EQ(report.to_json().dump(), R"({"status":"no-legacy","copied":[],"skipped":[]})");
  EXPECT_FALSE(fs::exists(cfg));
}

TEST_F(MigrateTest, ImportsEachFileAsItsOwnTextAndWritesTheMarker) {
  put_legacy("config.json", LEGACY_CONFIG);
  put_legacy("session.json", R"({"username": "ada", "verified_at": 1.0, "ttl_days": 7})");
  put_legacy("datasets.json", "{\"a/b\": ");
  put_legacy("local_uploads.json", "[3]");
  put_legacy("history", "not imported");
  auto before = tree(legacy);

  auto report = run();
  EXPECT_EQ(report.status, "migrated");
  EXPECT_EQ(report.copied, (Strings{"config.json", "session.json", "local_uploads.json"}));
  EXPECT_EQ(report.skipped, Strings{"datasets.json: JSONDecodeError"});
  EXPECT_EQ(report.pinned, false);
  EXPECT_EQ(report.source, legacy.string());
  EXPECT_EQ(file("config.json"), LEGACY_CONFIG);
  EXPECT_EQ(file("local_uploads.json"), "[3]");
  EXPECT_EQ(state_testing::mode_of(cfg / "session.json"), 0600u);
  EXPECT_EQ(state_testing::mode_of(cfg), 0700u);
  EXPECT_FALSE(fs::exists(cfg / "datasets.json"));
  EXPECT_FALSE(fs::exists(cfg / "history"));
  EXPECT_EQ(file(".migrated"), "{\n"
                               "  \"migrated_at\": 1700000000.5,\n"
                               "  \"from\": \"" + legacy.string() + "\",\n"
                               "  \"version\": \"" + std::string(state::identity::VERSION) + "\",\n"
                               "  \"copied\": [\n"
                               "    \"config.json\",\n"
                               "    \"session.json\",\n"
                               "    \"local_uploads.json\"\n"
                               "  ],\n"
                               "  \"pinned_dirs\": false\n"
                               "}");
  EXPECT_EQ(tree(legacy), before);
  auto imported = tree(cfg);
  EXPECT_EQ(imported.size(), 4u);  // nothing else, no temp files

  EXPECT_EQ(run().status, "already");
  EXPECT_EQ(tree(cfg), imported);
}

TEST_F(MigrateTest, ExistingTargetsAreNeverTouched) {
  put("session.json", "mine");
  put("datasets.json", "{}");
  put_legacy("datasets.json", R"({"a/b": {"path": "/old"}})");
  auto report = run();
  EXPECT_EQ(report.skipped, (Strings{"session.json: already present", "datasets.json: already present"}));
  EXPECT_EQ(file("session.json"), "mine");
  EXPECT_EQ(file("datasets.json"), "{}");
  EXPECT_TRUE(fs::exists(cfg / ".migrated"));
}

TEST_F(MigrateTest, UnreadableLegacyFilesStillCountAsDone) {
  put_legacy("config.json", "{\"a\": \"\xFF\"}");
  fs::create_directories(legacy / "session.json");  // not a regular file: no entry at all
  put_legacy("local_uploads.json", "\xEF\xBB\xBF{}");
  put_legacy("datasets.json", "");
  fs::resize_file(legacy / "datasets.json", state::state_file::MAX_BYTES + 1);  // sparse: refused unread
  fs::create_directories(legacy_data);
  auto report = run();
  EXPECT_EQ(report.to_json()["skipped"], Json::array({"config.json: UnicodeDecodeError", "datasets.json: OSError",
                                                      "local_uploads.json: JSONDecodeError"}));
  EXPECT_FALSE(fs::exists(cfg / "datasets.json"));
  // A legacy config.json that failed to read is neither copied nor replaced by a synthesised one.
  EXPECT_EQ(report.pinned, false);
  EXPECT_FALSE(fs::exists(cfg / "config.json"));
  EXPECT_TRUE(fs::exists(cfg / ".migrated"));
}

TEST_F(MigrateTest, PinsFoldersOnlyWhenTheLegacyDataFolderExists) {
  fs::create_directories(legacy);
  auto report = run();
  EXPECT_EQ(report.to_json().dump(),
            R"({"status":"migrated","copied":[],"skipped":[],"pinned":false,"source":")" + legacy.string() + "\"}");
  EXPECT_FALSE(fs::exists(cfg / "config.json"));
  EXPECT_TRUE(fs::exists(cfg / ".migrated"));  // written even when nothing was copied

  fs::remove(cfg / ".migrated");
  fs::create_directories(legacy_data);
  report = run();
  EXPECT_EQ(report.pinned, true);
  EXPECT_TRUE(report.copied.empty());
  EXPECT_EQ(file("config.json"), "{\n"
                                 "  \"output_dir\": \"" + (legacy_data / "outputs").string() + "\",\n"
                                 "  \"datasets_dir\": \"" + (legacy_data / "datasets").string() + "\",\n"
                                 "  \"notebooks_dir\": \"" + (legacy_data / "notebooks").string() + "\",\n"
                                 "  \"projects\": {}\n"
                                 "}");
  EXPECT_EQ(base::json::parse(file(".migrated"))["pinned_dirs"], true);
}

TEST_F(MigrateTest, AFailedWriteLeavesNoMarkerAndIsRetried) {
  put_legacy("config.json", LEGACY_CONFIG);
  put_legacy("session.json", "{}");
  tmp.write("blocker", "a file where the configuration folder should be");
  env.set("TOVRIN_CONFIG_DIR", (tmp / "blocker" / "tovrin").string());
  auto report = run();
  EXPECT_EQ(report.status, "migrated");
  EXPECT_TRUE(report.copied.empty());
  EXPECT_EQ(report.skipped, (Strings{"config.json: OSError", "session.json: OSError"}));

  fs::remove(tmp / "blocker");
  report = run();
  EXPECT_EQ(report.copied, (Strings{"config.json", "session.json"}));
  EXPECT_TRUE(fs::exists(tmp / "blocker" / "tovrin" / ".migrated"));
}

TEST_F(MigrateTest, ErrorsOutsideTheFileStepsReachTheCaller) {
  // A configuration path that cannot be examined at all.
  env.set("TOVRIN_CONFIG_DIR", (tmp / std::string(300, 'x')).string());
  fs::create_directories(legacy);
  EXPECT_THROW(run(), base::OsError);
}

TEST_F(MigrateTest, LegacyPairsAlignByPosition) {
  auto pairs = state::migrate::detail::legacy_pairs();
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].config, legacy);
  EXPECT_EQ(pairs[0].data, legacy_data);
  EXPECT_EQ(state::migrate::find_legacy_profile().has_value(), false);
}

TEST_F(MigrateTest, AtomicWriteLeavesNoTempBehind) {
  state::migrate::detail::write_json_atomic(cfg / "deep" / "a.json", "{}");
  EXPECT_EQ(tmp.read(cfg / "deep" / "a.json"), "{}");
  fs::create_directories(cfg / "taken" / "inside");  // a non-empty folder cannot be renamed over
  EXPECT_THROW(state::migrate::detail::write_json_atomic(cfg / "taken", "{}"), base::OsError);
  EXPECT_EQ(tree(cfg), (std::map<std::string, std::string>{
                           {"deep", "<dir>"}, {"deep/a.json", "{}"}, {"taken", "<dir>"}, {"taken/inside", "<dir>"}}));
}

}  // namespace
