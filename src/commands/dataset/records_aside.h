// A downloads index that holds no index (not JSON, not UTF-8, JSON of another type than an
// object) is kept aside before a dataset command reads it, so the command goes on from an empty
// index.
#pragma once

namespace commands::dataset {

/// Keeps aside a datasets.json holding no index (state::paths), with one warning naming where
/// it went; nothing when there is none.
void keep_aside_damaged_index();

}  // namespace commands::dataset
