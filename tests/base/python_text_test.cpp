#include "base/python_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace python = base::python;

TEST(PythonText, Repr) {
  EXPECT_EQ(python::repr("push"), "'push'");
  EXPECT_EQ(python::repr("it's"), "\"it's\"");
  EXPECT_EQ(python::repr("a'b\"c"), "'a\\'b\"c'");
  EXPECT_EQ(python::repr("t\tn\n\x01"), "'t\\tn\\n\\x01'");
}

TEST(PythonText, FloatRepr) {
  EXPECT_EQ(python::float_repr(3.0), "3.0");
  EXPECT_EQ(python::float_repr(0.1), "0.1");
  EXPECT_EQ(python::float_repr(1e16), "1e+16");
  EXPECT_EQ(python::float_repr(1.5e-5), "1.5e-05");
  EXPECT_EQ(python::float_repr(1700000000.25), "1700000000.25");
  EXPECT_EQ(python::float_repr(-INFINITY), "-inf");
}

TEST(PythonText, TruthinessFollowsPython) {
  for (const char* falsy : {"false", "null", "0", "0.0", "-0.0", "\"\"", "[]", "{}"}) {
    EXPECT_FALSE(python::truthy(base::json::parse(falsy))) << falsy;
  }
  for (const char* truthy : {"true", "1", "-2", "0.5", "\"false\"", "\"0\"", "[0]", "{\"a\": null}"}) {
    EXPECT_TRUE(python::truthy(base::json::parse(truthy))) << truthy;
  }
}

TEST(PythonText, StrAndLiteralOfJsonValues) {
  struct Row {
    const char* json;
    const char* str;
    const char* literal;
  } rows[] = {
      {R"("it's")", "it's", R"("it's")"},
      {R"("T4")", "T4", "'T4'"},
      {"null", "None", "None"},
      {"true", "True", "True"},
      {"false", "False", "False"},
      {"3", "3", "3"},
      {"2.0", "2.0", "2.0"},
      {R"({"a": [1, "b"]})", R"({"a": [1, "b"]})", R"({"a": [1, "b"]})"},
  };
  for (const auto& r : rows) {
    auto value = base::json::parse(r.json);
    EXPECT_EQ(python::str(value), r.str) << r.json;
    EXPECT_EQ(python::literal(value), r.literal) << r.json;
  }
  EXPECT_STREQ(python::bool_text(true), "True");
}

}  // namespace
