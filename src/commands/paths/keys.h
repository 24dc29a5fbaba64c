// The three folder settings the paths commands show and change, in display order.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "state/paths.h"

namespace commands::paths {

struct PathKey {
  const char* name;
  const char* purpose;  ///< what `paths show` says the folder is for
  state::paths::SettingValue state::paths::Settings::*setting;
};

inline constexpr std::array<PathKey, 3> PATH_KEYS{{
    {"output_dir", "Where pulled output files are saved", &state::paths::Settings::output_dir},
    {"datasets_dir", "Where downloaded datasets are stored", &state::paths::Settings::datasets_dir},
    {"notebooks_dir", "Default workspace for new notebooks", &state::paths::Settings::notebooks_dir},
}};

/// True for one of PATH_KEYS' names, compared exactly.
bool is_path_key(std::string_view key);

/// The names sorted and joined by ", ", for the refusal of an unknown key.
std::string sorted_key_names();

}  // namespace commands::paths
