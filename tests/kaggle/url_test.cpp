#include "kaggle/url.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "kaggle/errors.h"
#include "support/env_guard.h"

namespace {

TEST(Endpoint, DefaultOverrideAndPlainHttpOnlyForLoopback) {
  testing_support::EnvGuard env;
  struct Row {
    std::optional<std::string> value;
    std::optional<std::string> want;  // nothing: refused
  } rows[] = {
      {std::nullopt, "https://api.kaggle.com"},
      {"  ", "https://api.kaggle.com"},
      {"https://kaggle.example.org/", "https://kaggle.example.org"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://localhost:9/", "http://localhost:9"},
      {"http://[::1]:9", "http://[::1]:9"},
      {"http://api.kaggle.com", std::nullopt},
      {"http://127.0.0.1.evil.com", std::nullopt},
      {"https://user:secret@api.kaggle.com", std::nullopt},
      {"ftp://127.0.0.1", std::nullopt},
      {"api.kaggle.com", std::nullopt},
  };
  for (const auto& r : rows) {
    if (r.value) {
      env.set("KAGGLE_API_ENDPOINT", *r.value);
    } else {
      env.unset("KAGGLE_API_ENDPOINT");
    }
    if (r.want) {
      EXPECT_EQ(kaggle::api_base_url(), *r.want) << r.value.value_or("(unset)");
    } else {
      try {
        kaggle::api_base_url();
        ADD_FAILURE() << *r.value << " was accepted";
      } catch (const base::ValueError& e) {
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
      }
    }
  }
}

TEST(FetchUrl, OnlyHttpsUnlessTalkingToALocalServer) {
  EXPECT_NO_THROW(kaggle::check_fetch_url("https://storage.googleapis.com/x?sig=1", false));
  EXPECT_NO_THROW(kaggle::check_fetch_url("http://127.0.0.1:5/storage/a", true));
  EXPECT_THROW(kaggle::check_fetch_url("http://127.0.0.1:5/storage/a", false), kaggle::ProtocolError);
  EXPECT_THROW(kaggle::check_fetch_url("http://example.com/a", true), kaggle::ProtocolError);
  EXPECT_THROW(kaggle::check_fetch_url("file:///etc/passwd", true), kaggle::ProtocolError);
  EXPECT_THROW(kaggle::check_fetch_url("/relative", true), kaggle::ProtocolError);
  EXPECT_EQ(kaggle::percent_encode("a b/ü"), "a%20b%2F%C3%BC");
}

}  // namespace
