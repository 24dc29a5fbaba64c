// The views of the hand-edited project files: each member read as the Python original read it.
#include "project/written.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "project/kernel_metadata.h"
#include "project/runtime/document.h"

namespace {

using base::Json;
using project::Written;

TEST(Written, EachValueByItsTruthStrAndRepr) {
  struct Row {
    const char* name;
    Written value;
    Written::Kind kind;
    bool truth;
    bool truth_or_true;
    const char* shown;
    const char* literal;
  } rows[] = {
      {"absent", Written(), Written::Kind::absent, false, true, "None", "None"},
      {"null", Written(Json()), Written::Kind::null, false, false, "None", "None"},
      {"false", Written(Json(false)), Written::Kind::boolean, false, false, "False", "False"},
      {"the text false", Written(Json("false")), Written::Kind::text, true, true, "false", "'false'"},
      {"empty text", Written(Json("")), Written::Kind::text, false, false, "", "''"},
      {"zero", Written(Json(0)), Written::Kind::number, false, false, "0", "0"},
      {"a whole float", Written(Json(2.0)), Written::Kind::number, true, true, "2.0", "2.0"},
      {"an empty list", Written(Json::array()), Written::Kind::list, false, false, "[]", "[]"},
      {"a list", Written(Json{"a", 1}), Written::Kind::list, true, true, "[\"a\", 1]", "[\"a\", 1]"},
      {"an empty object", Written(Json::object()), Written::Kind::object, false, false, "{}", "{}"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.value.kind(), r.kind) << r.name;
    EXPECT_EQ(r.value.truth(), r.truth) << r.name;
    EXPECT_EQ(r.value.truth_or(true), r.truth_or_true) << r.name;
    EXPECT_EQ(r.value.shown(), r.shown) << r.name;
    EXPECT_EQ(r.value.literal(), r.literal) << r.name;
  }
  EXPECT_EQ(Written().shown_or("—"), "—");
  EXPECT_EQ(Written(Json()).shown_or("—"), "None");
  EXPECT_EQ(Written(Json{"a", 1, true}).shown_items(), (std::vector<std::string>{"a", "1", "True"}));
  EXPECT_EQ(Written(Json{1, true}).json_text(), "[1,true]");
  EXPECT_EQ(Written(Json(3)).text(), std::nullopt);
}

// Compared as dict.get reads two values: a missing member is None, numbers by their value.
TEST(Written, EqualAsJsonWithAMissingMemberAsNull) {
  EXPECT_EQ(Written(), Written(Json()));
  EXPECT_EQ(Written(Json(1)), Written(Json(1.0)));
  EXPECT_NE(Written(Json(1)), Written(Json("1")));
  EXPECT_NE(Written(Json(1)), Written(Json(true)));
  EXPECT_NE(Written(), Written(Json("")));
}

TEST(KernelMetadataView, MembersAsWrittenAndTheDocumentKeptWhole) {
  const Json doc = Json::parse(R"({"id": null, "code_file": 3, "enable_internet": 0, "keywords": ["x"]})");
  project::KernelMetadata meta(doc);
  EXPECT_TRUE(meta.is_object());
  EXPECT_EQ(meta.id().kind(), Written::Kind::null);
  EXPECT_EQ(meta.code_file().shown(), "3");
  EXPECT_FALSE(meta.enable_internet().truth_or(true)) << "present: its value counts";
  EXPECT_TRUE(meta.enable_gpu().truth_or(true)) << "missing: the default counts";
  EXPECT_EQ(meta.document(), doc);

  project::KernelMetadata list(Json::array({Json{{"id", "me/x"}}}));
  EXPECT_FALSE(list.is_object());
  EXPECT_FALSE(list.id().present());
  EXPECT_THROW(list.id_text(), Json::type_error);
  EXPECT_THROW(project::KernelMetadata(Json::object()).id_text(), Json::out_of_range);
  EXPECT_EQ(project::KernelMetadata(Json{{"id", "me/x"}}).id_text(), "me/x");
}

TEST(RuntimesView, EntriesInOrderEachAsWritten) {
  const Json doc = Json::parse(R"({"active": 5, "runtimes": {"b": {"label": true}, "odd": 7, "5": {}}})");
  project::runtime::Runtimes runtimes(doc);
  EXPECT_EQ(runtimes.names(), (std::vector<std::string>{"b", "odd", "5"}));
  EXPECT_FALSE(runtimes.is_active("5")) << "only a text names the active runtime";
  EXPECT_EQ(runtimes.active().shown(), "5");
  EXPECT_EQ(runtimes.find("b")->label().shown(), "True");
  const project::runtime::RuntimeConfig* odd = runtimes.find("odd");
  ASSERT_NE(odd, nullptr);
  EXPECT_FALSE(odd->is_object());
  EXPECT_FALSE(odd->enable_gpu().present());
  EXPECT_TRUE(odd->entry().truth());
  EXPECT_EQ(runtimes.find("B"), nullptr);
  EXPECT_THROW(project::runtime::Runtimes(Json{{"runtimes", Json::array()}}), base::TypeError);

  const project::runtime::RuntimeConfig made({.label = "x", .enable_gpu = true});
  EXPECT_EQ(made.entry().json_text(),
            R"({"label":"x","enable_gpu":true,"enable_tpu":false,"machine_shape":null,"enable_internet":true})");
}

}  // namespace
