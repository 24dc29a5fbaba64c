// What several dataset commands share: the refusal of a text that is not a dataset reference,
// and the table of Kaggle datasets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "service/dataset_list.h"
#include "service/dataset_refs.h"

namespace commands::dataset {

/// The parsed reference; for a text that is not one, prints what is wrong, the expected form
/// and how to find a reference, and ends the command with status 1.
service::DatasetRef require_ref(std::string_view ref);

/// The text a local index record holds under `key` ("path", "local_path"); "" when the record
/// is damaged and holds none.
std::string record_text(const base::Json& record, const char* key);

/// "Ref", "Title", "Size", "Last Updated": one row per dataset, in the order given.
void print_datasets(const std::string& title, const std::vector<service::DatasetRow>& rows);

}  // namespace commands::dataset
