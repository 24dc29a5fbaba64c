// How Kaggle's answer to a request about one dataset is read: by its status, never its words,
// the same way by every command that asks whether a dataset is there.
#pragma once

#include <optional>
#include <type_traits>

#include "kaggle/errors.h"
#include "service/client_cache.h"
#include "service/failures.h"

namespace service::datasets {

/// What `ask` answers, or nothing when Kaggle answers 404: the dataset is not there for this
/// account. A refused sign-in (401) ends as SignInRefused. Every other failure (403, 429, a
/// server error, no answer, one that cannot be read) passes through: it says nothing of whether
/// the dataset is there.
template <typename Ask>
std::optional<std::invoke_result_t<Ask&>> unless_not_found(Ask&& ask) {
  try {
    return ask();
  } catch (const kaggle::HttpError& e) {
    if (e.status() == 404) return std::nullopt;
    if (e.status() == 401) throw SignInRefused(e.what(), credentials_place());
    throw;
  }
}

}  // namespace service::datasets
