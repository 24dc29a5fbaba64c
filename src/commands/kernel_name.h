// A kernel name Kaggle's client refuses for its length, in the words init warns with when it
// writes one and a push refuses with before anything is sent.
#pragma once

#include <optional>
#include <string>

#include "project/kernel_metadata.h"

namespace commands {

/// The id of `meta`'s kernel when Kaggle's client refuses its name for its length: the slug of
/// the id (base::short_kernel_slug), or the title when it has one (base::short_kernel_title).
/// Nothing when the name passes, or when the id is no "owner/slug" text or the title no text:
/// the push names those its own way.
std::optional<std::string> short_kernel_name(const project::KernelMetadata& meta);

/// What is said of a short name, by init's warning and a push's refusal alike: the rule, then
/// `outcome`.
std::string short_name_said(const std::string& outcome);

/// The way past a short name, as a muted aside under short_name_said.
std::string short_name_remedy();

/// Refuses (a Refusal, status 1; a failure document in JSON mode) a project whose kernel name
/// Kaggle's client refuses for its length, before anything is written or sent.
void require_long_enough_name(const project::KernelMetadata& meta);

}  // namespace commands
