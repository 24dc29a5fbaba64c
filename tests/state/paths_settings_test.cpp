/*
 * Exercises reading, changing and resetting the settings in config.json, and the quota records
 * kept beside them. Reads complete a partial document with defaults in memory; writes save the
 * completed document, so a computed default becomes a fixed value after the first change. Kernel
 * entries under "projects" take precedence over top-level settings. Failures differ by call:
 * changing a setting throws, while remembering a quota record reports false. The tests share the
 * fixture's temporary directories and often check the file's exact text as well as the values read
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "base/error.h"
#include "base/json.h"
#include "state/paths.h"
#include "state_fixture.h"

namespace {

using base::Json;
namespace fs = std::filesystem;
using state_testing::CwdGuard;
using SettingsTest = state_testing::StateTest;

// Returns the keys in the document's own order, so comparing with a vector also checks where new
// keys were placed.
std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> out;
  for (auto& [k, v] : j.items()) out.push_back(k);
  return out;
}

const std::vector<std::string> DEFAULT_KEYS{"output_dir", "datasets_dir", "notebooks_dir", "projects"};

TEST_F(SettingsTest, NoFileReadsDefaultsAndCreatesNothing) {
  EXPECT_EQ(state::paths::get("output_dir").text, (data / "outputs").string());
  // The document is filled in with defaults only in memory; the check below that the config folder
  // is absent shows nothing was saved.
  Json all = state::paths::detail::document();
  EXPECT_EQ(keys_of(all), DEFAULT_KEYS);
  EXPECT_EQ(all["datasets_dir"], (data / "datasets").string());
  EXPECT_EQ(all["notebooks_dir"], (data / "notebooks").string());
  EXPECT_EQ(all["projects"], Json::object());
  EXPECT_FALSE(fs::exists(cfg));
  // Defaults follow the data directory of the moment.
  env.set("TOVRIN_DATA_DIR", (data / "moved/").string());
  EXPECT_EQ(state::paths::get("datasets_dir").text, (data / "moved" / "datasets").string());
}

TEST_F(SettingsTest, PartialFileIsCompletedInOrderAndSavedExplicitly) {
  put("config.json", R"({"extra": 1, "output_dir": "/out"})");
  // Keys already in the file keep their places, unknown ones included, and the missing defaults
  // follow in their usual order.
  EXPECT_EQ(keys_of(state::paths::detail::document()),
            (std::vector<std::string>{"extra", "output_dir", "datasets_dir", "notebooks_dir", "projects"}));
  CwdGuard cwd(home);
  // A relative folder is made absolute before saving, so "sets" is stored as home/sets and no
  // longer depends on the working directory.
  state::paths::set_global("datasets_dir", "sets");
  // The whole text is compared, which fixes the two-space indent, the key order and the lack of a
  // final newline. notebooks_dir was never set, yet its default is written out too.
  EXPECT_EQ(file("config.json"), "{\n"
                                 "  \"extra\": 1,\n"
                                 "  \"output_dir\": \"/out\",\n"
                                 "  \"datasets_dir\": \"" + (home / "sets").string() + "\",\n"
                                 "  \"notebooks_dir\": \"" + (data / "notebooks").string() + "\",\n"
                                 "  \"projects\": {}\n"
                                 "}");
  // Once saved, the folders no longer follow the data directory.
  env.set("TOVRIN_DATA_DIR", "/elsewhere");
  EXPECT_EQ(state::paths::get("notebooks_dir").text, (data / "notebooks").string());
}

TEST_F(SettingsTest, DamagedFilesReadAsDefaultsButBadBytesAndNonObjectsFail) {
  // These are an empty file, a cut-off object and an object behind a byte order mark. The last
  // would be valid without the mark, but its "/x" is still not used.
  for (const char* damaged : {"", "{\"output_dir\": ", "\xEF\xBB\xBF{\"output_dir\": \"/x\"}"}) {
    put("config.json", damaged);
    EXPECT_EQ(state::paths::get("output_dir").text, (data / "outputs").string()) << damaged;
  }
  // The next change replaces the damaged file with the defaults plus that change.
  state::paths::set_global("notebooks_dir", "/nb");
  EXPECT_EQ(keys_of(base::json::parse(file("config.json"))), DEFAULT_KEYS);

  // The byte FF cannot occur in UTF-8. Unlike broken JSON, undecodable text is an error and does
  // not read as defaults.
  put("config.json", "{\"output_dir\": \"/\xFF\"}");
  EXPECT_THROW(state::paths::get("output_dir"), base::UnicodeDecodeError);

  put("config.json", "[1, 2]");
  EXPECT_THROW(state::paths::get("output_dir"), base::TypeError);
  EXPECT_THROW(state::paths::set_global("output_dir", "/x"), base::TypeError);
  // With an array at the top, remember does not throw as set_global does, and it leaves the file
  // as it was instead of replacing it.
  state::paths::detail::remember("quota", Json::object({{"gpu", 1}}));
  EXPECT_EQ(file("config.json"), "[1, 2]");
}

TEST_F(SettingsTest, FolderAsFileReadsDefaults) {
  // A directory in place of the file is treated like a missing file when reading.
  fs::create_directories(cfg / "config.json");
  EXPECT_EQ(state::paths::get("output_dir").text, (data / "outputs").string());
}

TEST_F(SettingsTest, GetLooksInKernelEntryThenTopLevelThenDefaults) {
  // Presence decides the lookup, not content: an empty string or null in a kernel's entry still
  // ends the search there. An empty kernel name means no kernel, so the entry under "" is not
  // consulted.
  put("config.json", R"({"output_dir": "/global", "n": null, "projects": {
      "": {"output_dir": "/empty-key"},
      "me/a": {"output_dir": "", "datasets_dir": null}}})");
  EXPECT_EQ(state::paths::get("output_dir", std::string("")).text, "/global");
  EXPECT_EQ(state::paths::get("output_dir", std::string("me/a")).text, "");
  // A null setting has no string value, but its text form is "None".
  EXPECT_EQ(state::paths::get("datasets_dir", std::string("me/a")), (state::paths::SettingValue{std::nullopt, "None"}));
  // Kernel names are matched with case, so "ME/a" misses the "me/a" entry and falls through to the
  // top level.
  EXPECT_EQ(state::paths::get("output_dir", std::string("ME/a")).text, "/global");
  EXPECT_EQ(state::paths::get("output_dir", std::string("me/b")).text, "/global");
  EXPECT_EQ(state::paths::get("notebooks_dir", std::string("me/a")).text, (data / "notebooks").string());
  EXPECT_EQ(state::paths::get("n"), (state::paths::SettingValue{std::nullopt, "None"}));
  // A key found in none of the three places gives empty text and no error.
  EXPECT_EQ(state::paths::get("nowhere").text, "");
}

TEST_F(SettingsTest, StoreValue) {
  CwdGuard cwd(home);
  fs::create_directories(home / "real");
  fs::create_directory_symlink(home / "real", home / "link");
  // Only output_dir recognises the word "project"; for datasets_dir it is a relative folder. A
  // leading space stops tilde expansion and stays in the name. For "link/x/../nb/", link leads to
  // real, x and ".." cancel, and the result is home/real/nb, although x does not exist. An empty
  // value becomes the working directory.
  struct Row {
    const char* key;
    const char* value;
    std::string want;
  } rows[] = {
      {"output_dir", " PROJECT ", "project"},
      {"output_dir", "Project", "project"},
      {"output_dir", "project/", (home / "project").string()},
      {"datasets_dir", "project", (home / "project").string()},
      {"datasets_dir", "~/sets", (home / "sets").string()},
      {"datasets_dir", " ~/sets", (home / " ~" / "sets").string()},
      {"notebooks_dir", "link/x/../nb/", (home / "real" / "nb").string()},
      {"notebooks_dir", "/a//b/./c", "/a/b/c"},
      {"notebooks_dir", "", home.string()},
  };
  for (const auto& r : rows) EXPECT_EQ(state::paths::detail::store_value(r.key, r.value), r.want) << r.key << " " << r.value;
}

TEST_F(SettingsTest, SetProjectAppendsEntriesAndKeys) {
  put("config.json", R"({"projects": {"a/one": {"output_dir": "/x"}}})");
  state::paths::set_project("b/two", "output_dir", "project");
  state::paths::set_project("b/two", "datasets_dir", "/sets");
  state::paths::set_project("a/one", "output_dir", "/y");
  Json projects = state::paths::detail::document()["projects"];
  // Replacing a value in "a/one" leaves that entry in its place, and the new entry goes to the
  // end.
  EXPECT_EQ(keys_of(projects), (std::vector<std::string>{"a/one", "b/two"}));
  EXPECT_EQ(projects["a/one"], Json::object({{"output_dir", "/y"}}));
  EXPECT_EQ(keys_of(projects["b/two"]), (std::vector<std::string>{"output_dir", "datasets_dir"}));
  EXPECT_EQ(projects["b/two"]["output_dir"], "project");

  // An array under "projects" cannot hold kernel entries, so the change is refused instead of
  // overwriting it.
  put("config.json", R"({"projects": []})");
  EXPECT_THROW(state::paths::set_project("a/one", "output_dir", "/x"), base::TypeError);
}

TEST_F(SettingsTest, UnsetProject) {
  // No entry: nothing is written, a missing file stays missing.
  state::paths::unset_project("a/one", std::string("output_dir"));
  EXPECT_FALSE(fs::exists(cfg));

  put("config.json", R"({"projects": {"a/one": {"output_dir": "/x", "datasets_dir": "/d"}, "b/two": {"k": 1}}})");
  state::paths::unset_project("a/one", std::string("nothing"));  // still rewritten (complete keys now)
  EXPECT_EQ(keys_of(base::json::parse(file("config.json"))), (std::vector<std::string>{
                                                                 "projects", "output_dir", "datasets_dir", "notebooks_dir"}));
  // Removing one key leaves the entry's other overrides in place; the entry goes only when it
  // becomes empty.
  state::paths::unset_project("a/one", std::string("output_dir"));
  EXPECT_EQ(state::paths::detail::document()["projects"]["a/one"], Json::object({{"datasets_dir", "/d"}}));
  state::paths::unset_project("a/one", std::string("datasets_dir"));  // last key takes the entry
  EXPECT_EQ(keys_of(state::paths::detail::document()["projects"]), std::vector<std::string>{"b/two"});
  state::paths::unset_project("b/two", std::string(""));  // "" is a key name, not "everything"
  EXPECT_EQ(keys_of(state::paths::detail::document()["projects"]), std::vector<std::string>{"b/two"});
  // Leaving out the key removes the whole entry, while "projects" itself stays as an empty object.
  state::paths::unset_project("b/two");
  EXPECT_EQ(state::paths::detail::document()["projects"], Json::object());
}

TEST_F(SettingsTest, RememberAndReset) {
  Json snapshot = Json::object({{"gpu", Json::object({{"used", 1.5}, {"total", 30}})}, {"resets", "soon"}});
  EXPECT_TRUE(state::paths::detail::remember("quota", snapshot));
  EXPECT_TRUE(state::paths::detail::remember("quota_at_push:me/k", snapshot));
  // An ordinary settings change rewrites the file, so the quota records saved before it must be
  // carried along.
  state::paths::set_global("extra", "/e");
  Json all = state::paths::detail::document();
  EXPECT_EQ(all["quota"], snapshot);
  EXPECT_EQ(all["quota_at_push:me/k"], snapshot);
  // Reset puts back the bare defaults, so the quota records and the extra key disappear with the
  // changed settings.
  state::paths::reset();
  EXPECT_EQ(keys_of(state::paths::detail::document()), DEFAULT_KEYS);
  EXPECT_EQ(base::json::parse(file("config.json")), state::paths::defaults());
}

TEST_F(SettingsTest, RememberNeverFailsWhenNothingCanBeWritten) {
  // A regular file stands where the config folder's parent should be, so the folder cannot be
  // created.
  tmp.write("blocker", "a file where a folder should be");
  env.set("TOVRIN_CONFIG_DIR", (tmp / "blocker" / "cfg").string());
  // Starts as true so that the later check passes only if remember really returned false.
  bool written = true;
  EXPECT_NO_THROW(written = state::paths::detail::remember("quota", Json::object()));
  EXPECT_FALSE(written);
  // Changes the user asked for must report the failure, unlike the background record above.
  EXPECT_THROW(state::paths::set_global("output_dir", "/x"), base::OsError);
  EXPECT_THROW(state::paths::reset(), base::OsError);
}

TEST_F(SettingsTest, NonAsciiRoundTripsThroughEscapes) {
  state::paths::set_global("output_dir", "/d\u00e9j\u00e0/\U0001F600");
  std::string text = file("config.json");
  // The file holds only ASCII. U+1F600 lies above FFFF, so it is written as the surrogate pair
  // d83d de00: the offset F600 splits into 3D for the high half and 200 for the low half.
  EXPECT_NE(text.find("\"/d\\u00e9j\\u00e0/\\ud83d\\ude00\""), std::string::npos) << text;
  // The cast is needed where char is signed: a byte of 80 or more would be negative there and pass
  // the comparison.
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  EXPECT_EQ(state::paths::get("output_dir").text, "/d\u00e9j\u00e0/\U0001F600");
}

TEST_F(SettingsTest, WritesAreAtomicKeepModeAndCreatePrivateFolder) {
  state::paths::set_global("output_dir", "/x");
  // The first write creates the config folder, open to its owner alone.
  EXPECT_EQ(state_testing::mode_of(cfg), 0700u);
  // Set between two writes to show that a rewrite keeps the existing mode; a replacement file
  // would otherwise start with fresh permissions.
  fs::permissions(cfg / "config.json", fs::perms(0640));
  state::paths::detail::remember("quota", 1);
  EXPECT_EQ(state_testing::mode_of(cfg / "config.json"), 0640u);
  // A single directory entry means no temporary file was left beside config.json.
  EXPECT_EQ(std::distance(fs::directory_iterator(cfg), fs::directory_iterator()), 1);
}

TEST_F(SettingsTest, ConcurrentUpdatesAreNotLost) {
  // The shell's quota refresher writes while a command changes settings on the main thread.
  std::thread refresher([] {
    // The result is ignored here, because a failed write shows up below as a missing key.
    for (int i = 0; i < 40; ++i) state::paths::detail::remember("quota_at_push:me/k" + std::to_string(i), i);
  });
  // Both threads change different keys of the same file. If one read the document before the other
  // saved and then wrote its own copy, the other's key would vanish, so each read and write has to
  // act as one step.
  for (int i = 0; i < 40; ++i) state::paths::set_project("me/k" + std::to_string(i), "output_dir", "/o");
  // Joined before reading, so that all 80 updates are finished when the document is checked.
  refresher.join();
  Json all = state::paths::detail::document();
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(all["quota_at_push:me/k" + std::to_string(i)], i);
    EXPECT_TRUE(all["projects"].contains("me/k" + std::to_string(i)));
  }
}

TEST_F(SettingsTest, GetAllReadsTheFolderSettingsAndEachKernelsOverrides) {
  using state::paths::SettingValue;
  // Mixes strings, null, a number, an array and an entry that is not an object, as a hand-edited
  // file might.
  put("config.json", R"({"output_dir": "/out", "datasets_dir": null, "notebooks_dir": 3, "projects": {
      "a/one": {"output_dir": "/o", "datasets_dir": [1, "x"]}, "b/two": "hand edit", "c/three": {}}})");
  const state::paths::Settings all = state::paths::get_all();
  EXPECT_EQ(all.output_dir, (SettingValue{"/out", "/out"}));
  EXPECT_EQ(all.datasets_dir, (SettingValue{std::nullopt, "None"}));
  // Values that are not strings have no folder value but keep a text form for display: 3 becomes
  // "3", and the array below keeps its JSON text.
  EXPECT_EQ(all.notebooks_dir, (SettingValue{std::nullopt, "3"}));
  // A kernel whose entry is not an object is still listed, just without overrides, the same as one
  // with an empty object.
  EXPECT_EQ(all.projects,
            (std::vector<state::paths::ProjectSettings>{
                {"a/one", {{"output_dir", {"/o", "/o"}}, {"datasets_dir", {std::nullopt, R"([1, "x"])"}}}},
                {"b/two", {}},
                {"c/three", {}}}));

  put("config.json", R"({"projects": ["a/one"]})");
  // Reading tolerates an array under "projects" and reports no kernels, where set_project throws
  // for it.
  EXPECT_EQ(state::paths::get_all().projects, std::vector<state::paths::ProjectSettings>{});
  const std::string outputs = (data / "outputs").string();
  EXPECT_EQ(state::paths::get_all().output_dir, (SettingValue{outputs, outputs}));
}

TEST_F(SettingsTest, QuotaSnapshotIsStoredInItsOwnFormAndReadBack) {
  using state::paths::QuotaHours;
  const std::string resets = "2025-01-06T00:00:00+00:00";
  // Covers a full pair of figures, a negative zero and an unknown total.
  state::paths::QuotaSnapshot snapshot{QuotaHours{1.5, 30.0}, QuotaHours{-0.0, std::nullopt}, resets};
  EXPECT_TRUE(state::paths::remember("quota", snapshot));
  EXPECT_TRUE(state::paths::remember("quota_at_push:me/k", {}));
  std::string text = file("config.json");
  // Only the text can show that the negative zero was saved as 0.0, since -0.0 and 0.0 compare
  // equal. Whole hours keep their decimal (30.0), and missing figures are written as null.
  EXPECT_NE(text.find("  \"quota\": {\n    \"gpu\": {\n      \"used\": 1.5,\n      \"total\": 30.0\n    },\n"
                      "    \"tpu\": {\n      \"used\": 0.0,\n      \"total\": null\n    },\n"
                      "    \"resets\": \"2025-01-06T00:00:00+00:00\"\n  },\n"
                      "  \"quota_at_push:me/k\": {\n    \"gpu\": null,\n    \"tpu\": null,\n    \"resets\": \"\"\n  }"),
            std::string::npos)
      << text;
  EXPECT_EQ(state::paths::recall_quota("quota"),
            (state::paths::QuotaSnapshot{QuotaHours{1.5, 30.0}, QuotaHours{0.0, std::nullopt}, resets}));
  // A saved record with nothing in it reads back as an empty snapshot, which differs from the
  // missing key below that gives no snapshot at all.
  EXPECT_EQ(state::paths::recall_quota("quota_at_push:me/k"), state::paths::QuotaSnapshot{});
  EXPECT_EQ(state::paths::recall_quota("quota_at_push:other"), std::nullopt);
}

// An absent or null figure reads as missing, while one of the wrong type reads as NaN. So {"used":
// null, "total": "30"} gives a missing "used" and a NaN "total"; true is not taken as a number
// either. A null or empty record counts as no snapshot, but a bare string or number is a snapshot
// with NaN in both pairs.
TEST_F(SettingsTest, HandEditedQuotaRecordsTellMissingFiguresFromForeignOnes) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  using Hours = std::optional<state::paths::QuotaHours>;
  struct Row {
    const char* record;
    bool stored;  // false: reads as no snapshot at all
    Hours gpu;
    Hours tpu;
    const char* resets;
  } rows[] = {
      {"null", false, {}, {}, ""},
      {"{}", false, {}, {}, ""},
      {R"("plenty")", true, Hours{{NaN, NaN}}, Hours{{NaN, NaN}}, ""},
      {"0", true, Hours{{NaN, NaN}}, Hours{{NaN, NaN}}, ""},
      {R"({"gpu": null, "tpu": {}, "resets": 5})", true, {}, {}, ""},
      {R"({"gpu": [30], "tpu": false})", true, Hours{{NaN, NaN}}, Hours{{NaN, NaN}}, ""},
      {R"({"gpu": {"used": null, "total": "30"}, "resets": "soon"})", true, Hours{{std::nullopt, NaN}}, {}, "soon"},
      {R"({"gpu": {"used": true, "total": 30}})", true, Hours{{NaN, 30.0}}, {}, ""},
      {R"({"gpu": {"total": 30}})", true, Hours{{std::nullopt, 30.0}}, {}, ""},
  };
  // NaN is never equal to itself: compare figures by what they say.
  auto said = [](const Hours& h) {
    // Gives each state its own word: "-" for missing, "NaN" for a foreign value and digits
    // otherwise. A pair with no total might read "1.500000/-".
    auto one = [](std::optional<double> v) {
      return !v ? std::string("-") : std::isnan(*v) ? "NaN" : std::to_string(*v);
    };
    return h ? one(h->used) + "/" + one(h->total) : std::string("none");
  };
  for (const auto& r : rows) {
    put("config.json", std::string(R"({"quota": )") + r.record + "}");
    auto recalled = state::paths::recall_quota("quota");
    ASSERT_EQ(recalled.has_value(), r.stored) << r.record;
    // Rows without a snapshot end here, because there is nothing to dereference below.
    if (!recalled) continue;
    EXPECT_EQ(said(recalled->gpu), said(r.gpu)) << r.record;
    EXPECT_EQ(said(recalled->tpu), said(r.tpu)) << r.record;
    EXPECT_EQ(recalled->resets, r.resets) << r.record;
  }
  // A damaged record inside the object is tolerated, but a document that is not an object is still
  // an error.
  put("config.json", "[1]");
  EXPECT_THROW(state::paths::recall_quota("quota"), base::TypeError);
}

}  // namespace
