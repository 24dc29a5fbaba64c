/*
 * Pins the names base::kind_of gives to exceptions, the text of an OS error and the cutting of a
 * message to its first line.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/json.h"

namespace {

// Runs f and names what it threw. If nothing is thrown, the marker "<nothing>" makes the
// comparison fail with a readable value.
template <typename F>
std::string kind_thrown(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return base::kind_of(e);
  }
  return "<nothing>";
}

TEST(ErrorKinds, StableNamesForReports) {
  EXPECT_EQ(kind_thrown([] { throw base::OsError("x", 2); }), "OSError");
  EXPECT_EQ(kind_thrown([] { throw base::TypeError("x"); }), "TypeError");
  EXPECT_EQ(kind_thrown([] { throw base::ValueError("x"); }), "ValueError");
  EXPECT_EQ(kind_thrown([] { base::json::parse("\xFF"); }), "UnicodeDecodeError");
  EXPECT_EQ(kind_thrown([] { base::Json::array().at(3); }), "KeyError");
  EXPECT_EQ(kind_thrown([] { base::Json(1).get<std::string>(); }), "TypeError");
  // The standard library's filesystem_error gets the same name as base::OsError.
  EXPECT_EQ(kind_thrown([] { (void)std::filesystem::canonical("/no/such/path/for/tovrin"); }), "OSError");
  // A type without a Python counterpart here goes by its own name, without "std::".
  EXPECT_EQ(kind_thrown([] { throw std::logic_error("x"); }), "logic_error");
  try {
    base::throw_os_error("Cannot read f", ENOENT);
    FAIL() << "nothing thrown";
  } catch (const base::OsError& e) {
    EXPECT_EQ(e.error_number(), ENOENT);
    EXPECT_STREQ(e.what(), "Cannot read f: No such file or directory");
  }
}

TEST(ErrorKinds, FirstLine) {
  EXPECT_EQ(base::first_line("one\ntwo"), "one");
  // The carriage return is cut along with the newline.
  EXPECT_EQ(base::first_line("one\r\ntwo"), "one");
  EXPECT_EQ(base::first_line(""), "");
}

}  // namespace
