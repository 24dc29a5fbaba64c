// The end of a dataset command when Kaggle did not say whether a dataset is there.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/ending.h"
#include "kaggle/errors.h"

namespace commands::dataset {

/// In JSON mode, the failure document of the command `command` that Kaggle did not answer: `e`
/// says why.
void unanswered_document(const std::exception& e, const std::string& command);

/// What `ask` answers; an answer it could not read (no JSON object, no JSON) says nothing of
/// `what` ("which files  owner/slug  holds"): the command ends saying so, after the failure
/// document under --json.
template <typename Ask>
auto said_by_kaggle(const std::string& what, const std::string& command, Ask&& ask) -> decltype(ask()) {
  try {
    return ask();
  } catch (const kaggle::ProtocolError& e) {
    unanswered_document(e, command);
    throw Refusal("Kaggle did not say " + what + " (" + e.what() + ").");
  }
}

/// What `ask` answers about the dataset at `ref` (read by service::datasets::unless_not_found).
/// Any failure but a refused sign-in says nothing of whether the dataset is there: the command
/// ends before it acts, naming the dataset and the failure, then `outcome` (what was not done,
/// ": nothing was sent."), then `remedy`; `told`, when given, learns the failure first.
template <typename Ask>
auto asked_of_kaggle(const std::string& ref, std::string_view outcome, const std::vector<Remedy>& remedy, Ask&& ask,
                     const std::function<void(const std::exception&)>& told = {}) -> decltype(ask()) {
  const auto unanswered = [&](const std::exception& e) {
    if (told) told(e);
    return Refusal("Kaggle did not say whether  " + ref + "  is there (" + e.what() + ")" + std::string(outcome),
                   remedy);
  };
  try {
    return ask();
  } catch (const kaggle::HttpError& e) {
    throw unanswered(e);
  } catch (const kaggle::NetworkError& e) {
    throw unanswered(e);
  } catch (const kaggle::ProtocolError& e) {
    throw unanswered(e);
  }
}

}  // namespace commands::dataset
