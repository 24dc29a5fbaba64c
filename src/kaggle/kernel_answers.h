// Kaggle's answers to the kernel operations, read into the client's records.
#pragma once

#include "base/json.h"
#include "kaggle/types.h"

namespace kaggle {

/// One kernel of a list answer.
KernelInfo read_kernel(const base::Json& answer);

/// A push answer; a refusal is in its `error` and `invalid_*` members.
KernelPushResponse read_push_response(const base::Json& answer);

/// A run-state answer. The session number is taken under either of the names Kaggle's answers
/// have used for it.
KernelStatus read_kernel_status(const base::Json& answer);

}  // namespace kaggle
