// A downloads index that holds JSON of another type than an object is kept aside before a
// dataset command reads it, as a damaged one is, so the command goes on from an empty index.
#pragma once

namespace commands::dataset {

/// Keeps aside a datasets.json holding no JSON object (state::paths), with one warning naming
/// where it went; nothing when there is none.
void keep_aside_index_of_another_type();

}  // namespace commands::dataset
