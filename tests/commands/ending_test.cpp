// The service layer's failures, worded by the one ending mapper: the same text and status for
// a one-shot run and for a line of the shell, in JSON mode as in text mode.
#include "commands/ending.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "base/text.h"
#include "kaggle/library.h"
#include "service/failures.h"
#include "ui/capture.h"
#include "ui/json.h"

namespace {

using Source = service::PushRejected::Source;

TEST(Ending, ServiceFailuresEndWithTheirWordsAndStatusOne) {
  struct Row {
    const char* name;
    std::exception_ptr failure;
    std::string text;
  } rows[] = {
      {"sign-in refused",
       std::make_exception_ptr(
           service::SignInRefused("401 Unauthorized: Unauthenticated", "/home/me/.kaggle/kaggle.json")),
       "❌  Kaggle auth failed: 401 Unauthorized: Unauthenticated\n"
       "    Credentials file: /home/me/.kaggle/kaggle.json\n"
       "    Get a fresh token at: https://www.kaggle.com/settings → API → Create New Token\n"
       "    Then run: tovrin auth --setup"},
      {"network library missing",
       std::make_exception_ptr(service::NetworkLibraryMissing("libcurl.so.4 could not be loaded: not found")),
       "❌  Could not import the Kaggle API class.\n"
       "    Install the library it needs, e.g. `sudo apt install libcurl4 libssl3` (libcurl.so.4 could not be "
       "loaded: not found).\n"
       "    If it is installed outside the system folders, add its folder to LD_LIBRARY_PATH first."},
      {"push rejected with an error text and two tags",
       std::make_exception_ptr(service::PushRejected("Slug is taken", {{Source::Tag, "x y"}, {Source::Tag, "z"}})),
       "❌  Kaggle rejected the push.\n    Slug is taken\n    invalid tag: x y\n    invalid tag: z\n"
       "    Nothing was started; fix the above and push again."},
      {"push rejected by a blank error alone", std::make_exception_ptr(service::PushRejected("", {})),
       "❌  Kaggle rejected the push.\n    \n    Nothing was started; fix the above and push again."},
      {"push rejected for every kind of entry",
       std::make_exception_ptr(service::PushRejected("", {{Source::Dataset, "o/d"},
                                                          {Source::Notebook, "o/k"},
                                                          {Source::Competition, "7"},
                                                          {Source::Model, "m/f/v/1"},
                                                          {Source::Tag, "t"}})),
       "❌  Kaggle rejected the push.\n    invalid dataset: o/d\n    invalid notebook: o/k\n"
       "    invalid competition: 7\n    invalid model: m/f/v/1\n    invalid tag: t\n"
       "    Nothing was started; fix the above and push again."},
      {"listing refused",
       std::make_exception_ptr(service::ListingRefused("tester/weather-data/2", "Dataset is being processed")),
       "❌  Kaggle could not list files for tester/weather-data/2:\n    Dataset is being processed"},
  };
  for (const auto& r : rows) {
    for (cli::Mode mode : {cli::Mode::OneShot, cli::Mode::Shell}) {
      for (bool json : {false, true}) {
        const std::string where = std::string(r.name) + (mode == cli::Mode::Shell ? ", shell" : ", one-shot") +
                                  (json ? ", JSON" : "");
        ui::Capture cap;
        if (json) ui::set_json();
        EXPECT_EQ(commands::ending_status(r.failure, mode, "push"), 1) << where;
        EXPECT_EQ(cap.err(), r.text + "\n") << where;
        EXPECT_EQ(cap.out(), "") << where;  // a process exit has no envelope
      }
    }
  }
}

TEST(Ending, AMissingLibraryIsNamedInThreeLines) {
  auto message = commands::failure_text(service::NetworkLibraryMissing(
      kaggle::LibraryMissing("libcurl.so.4", "cannot open shared object file").what()));
  auto lines = base::text::split(message, "\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "❌  Could not import the Kaggle API class.");
  EXPECT_EQ(lines[1].rfind("    Install ", 0), 0u);
  EXPECT_NE(lines[1].find("libcurl.so.4 could not be loaded"), std::string::npos);
  EXPECT_EQ(lines[2].rfind("    ", 0), 0u);
}

}  // namespace
