// A former release's profile is imported at the first start and left alone afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "base/file.h"
#include "state/identity.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessOptions;
using testing_support::run_tovrin;

// The four-space indent, two keys sharing a line and final newline are deliberate detail: a byte
// comparison passes only if the import copies the text, not if it parses and writes it again.
const char* LEGACY_CONFIG = "{\n    \"output_dir\": \"/srv/outs\",\n    \"projects\": {}, \"kept\": 1\n}\n";
const char* LEGACY_SESSION = R"({"username": "ada", "verified_at": 1700000000.5, "ttl_days": 7})";

// Every entry below `dir` with its bytes and permission bits.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // Keys are paths relative to `dir`, so comparing two maps with == catches an added, removed or
  // altered entry as well as a changed mode. A missing folder gives an empty map. Timestamps are
  // not recorded, so rewriting a file with identical bytes goes unnoticed.
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string body = e.is_regular_file() ? base::file::read(e.path()) : "<dir>";
    // The mask drops the file type bits and to_string prints decimal: a folder with mode 0755
    // becomes "493 <dir>".
    out[fs::relative(e.path(), dir).string()] = std::to_string(st.st_mode & 07777) + " " + body;
  }
  return out;
}

// gtest builds a new fixture for each test, so each starts with its own home holding both legacy
// files, and can delete or edit them freely.
struct StartupE2E : ::testing::Test {
  testing_support::TempDir home;

  void SetUp() override {
    home.write(".config/vollen-span/config.json", LEGACY_CONFIG);
    home.write(".config/vollen-span/session.json", LEGACY_SESSION);
  }
  // A clean environment: this home, no XDG folders, no overrides unless given.
  ProcessOptions options(std::map<std::string, std::optional<std::string>> extra = {}) const {
    ProcessOptions o{.env = {{"HOME", home.path().string()},
                             {"XDG_CONFIG_HOME", std::nullopt},
                             {"XDG_DATA_HOME", std::nullopt},
                             {"TOVRIN_CONFIG_DIR", std::nullopt},
                             {"TOVRIN_DATA_DIR", std::nullopt}}};
    // Assignment lets `extra` replace the nullopt entries above; an insert would keep the existing
    // keys and lose the override.
    for (auto& [k, v] : extra) o.env[k] = v;
    return o;
  }
};

TEST_F(StartupE2E, FirstStartImportsSecondChangesNothing) {
  // Taken before the program runs, to show later that the import copies the old profile and
  // neither moves nor edits it.
  auto legacy_before = snapshot(home / ".config/vollen-span");
  auto r = run_tovrin({"--version"}, options());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tovrin, version " + std::string(state::identity::VERSION) + "\n");
  EXPECT_EQ(r.err, "");

  fs::path cfg = home / ".config/tovrin";
  EXPECT_EQ(home.read(cfg / "config.json"), LEGACY_CONFIG);
  EXPECT_EQ(home.read(cfg / "session.json"), LEGACY_SESSION);
  std::string marker = home.read(cfg / ".migrated");
  EXPECT_NE(marker.find("\"from\": \"" + (home / ".config/vollen-span").string() + "\""), std::string::npos);
  EXPECT_NE(marker.find("\"copied\": [\n    \"config.json\",\n    \"session.json\"\n  ]"), std::string::npos);
  EXPECT_NE(marker.find("\"pinned_dirs\": false"), std::string::npos);
  auto after_first = snapshot(cfg);
  // The three entries are config.json, session.json and .migrated; a leftover temp file or
  // subfolder would raise the count.
  EXPECT_EQ(after_first.size(), 3u);
  EXPECT_EQ(after_first["session.json"].substr(0, 4), "384 ");  // 0600
  EXPECT_EQ(snapshot(home / ".config/vollen-span"), legacy_before);

  // The user changes a setting; the next start must neither re-import nor touch anything.
  home.write(cfg / "config.json", "{\"output_dir\": \"/mine\"}");
  // The baseline is taken after the edit, so a second import would show up as the legacy text
  // replacing "/mine".
  auto changed = snapshot(cfg);
  // An unknown command exits with 2, and even such a failed start must leave the folder as it was.
  r = run_tovrin({"bogus"}, options());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(snapshot(cfg), changed);
}

TEST_F(StartupE2E, OverridesMoveTheFoldersButNotTheLegacyProfile) {
  fs::create_directories(home / ".local/share/vollen-span");
  // Only session.json remains to be copied, which leads to the written config.json checked below.
  fs::remove(home / ".config/vollen-span/config.json");
  auto r = run_tovrin({"--version"}, options({{"TOVRIN_CONFIG_DIR", (home / "cfg").string()},
                                              {"TOVRIN_DATA_DIR", (home / "data").string()}}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(home / ".config/tovrin"));
  // Naming a data folder does not create it.
  EXPECT_FALSE(fs::exists(home / "data"));
  EXPECT_EQ(home.read("cfg/session.json"), LEGACY_SESSION);
  // No legacy config.json: the former default folders are pinned so old outputs stay in reach.
  std::string legacy_data = (home / ".local/share/vollen-span").string();
  EXPECT_EQ(home.read("cfg/config.json"), "{\n"
                                          "  \"output_dir\": \"" + legacy_data + "/outputs\",\n"
                                          "  \"datasets_dir\": \"" + legacy_data + "/datasets\",\n"
                                          "  \"notebooks_dir\": \"" + legacy_data + "/notebooks\",\n"
                                          "  \"projects\": {}\n"
                                          "}");
  EXPECT_NE(home.read("cfg/.migrated").find("\"pinned_dirs\": true"), std::string::npos);
}

TEST_F(StartupE2E, AFailingImportIsSilentAndTheCommandStillRuns) {
  // A configuration path the system cannot even examine makes the import fail outright.
  auto r = run_tovrin({"--version"}, options({{"TOVRIN_CONFIG_DIR", (home / std::string(300, 'x')).string()}}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tovrin, version " + std::string(state::identity::VERSION) + "\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
