// Kaggle's answers that say nothing of whether a dataset is there, as every dataset command
// that asks meets them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/fake_kaggle.h"

namespace dataset_commands_test {

/// Answers that say nothing of whether a dataset is there, each as many times as the client
/// asks, and how the failure reads.
struct Unanswered {
  const char* name;
  testing_support::Reply reply;
  int times;
  std::string failure;
  const char* kind = "HTTPError";  ///< the failure's kind, as a failure document names it
};

inline const std::vector<Unanswered>& unanswered_asks() {
  static const std::vector<Unanswered> asks = {
      {"forbidden", testing_support::Reply::error(403, "Permission 'datasets.get' was denied"), 1,
       "403 Forbidden: Permission 'datasets.get' was denied"},
      {"server error", testing_support::Reply::error(500, "Internal error: index shard not found"), 1,
       "500 Internal Server Error: Internal error: index shard not found"},
      {"unavailable, and again", testing_support::Reply::error(503, "Backend Error").header("Retry-After", "0"), 3,
       "503 Service Unavailable: Backend Error"},
      {"too many requests", testing_support::Reply::too_many_requests(0), 5, "429 Too Many Requests"},
      {"bad request", testing_support::Reply::error(400, "Bad request"), 1, "400 Bad Request: Bad request"},
  };
  return asks;
}

/// unanswered_asks(), and the answers of 200 that hold no JSON object, as the request `method`
/// meets them: they say nothing either.
inline std::vector<Unanswered> unanswered_asks_of(const std::string& method) {
  std::vector<Unanswered> asks = unanswered_asks();
  const std::string failure = "Kaggle's answer to " + method + " is not a JSON object (200 OK)";
  for (const auto& [name, body] : {std::pair{"an empty answer", ""}, {"a list", "[]"}, {"null", "null"}, {"a text", "\"READY\""}}) {
    asks.push_back({name, testing_support::Reply{.body = body}, 1, failure, "ProtocolError"});
  }
  return asks;
}

}  // namespace dataset_commands_test
