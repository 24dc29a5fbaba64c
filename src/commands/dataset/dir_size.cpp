#include "commands/dataset/dir_size.h"

#include <array>
#include <system_error>

#include "base/text.h"
#include "service/datasets/files.h"

namespace commands::dataset {

namespace fs = std::filesystem;

std::string size_text(std::uintmax_t bytes) {
  static constexpr std::array<const char*, 4> UNITS = {"B", "KB", "MB", "GB"};
  double value = static_cast<double>(bytes);
  for (const char* unit : UNITS) {
    if (value < 1024) return base::text::fixed(value, 1) + " " + unit;
    value /= 1024;
  }
  return base::text::fixed(value, 1) + " TB";
}

namespace {

/// Each folder is read on its own, so one that cannot be read costs only its own entries. A
/// download's scratch folder at the top holds none of the dataset's files.
void add_folder(const fs::path& dir, std::uintmax_t& total, bool top) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    const fs::file_status own = it->symlink_status(entry_ec);
    if (entry_ec) continue;
    if (fs::is_directory(own)) {
      if (!top || !service::datasets::is_download_scratch(it->path().filename().string())) {
        add_folder(it->path(), total, false);
      }
    } else if (it->is_regular_file(entry_ec)) {  // through a link too
      const std::uintmax_t size = it->file_size(entry_ec);
      if (!entry_ec) total += size;
    }
  }
}

}  // namespace

std::string dir_size(const fs::path& folder) {
  std::uintmax_t total = 0;
  add_folder(folder, total, true);
  return size_text(total);
}

std::string files_size(const fs::path& folder, const std::vector<state::downloads::PlacedFile>& placed) {
  std::uintmax_t total = 0;
  for (const auto& file : placed) {
    if (state::downloads::still_placed(folder / file.path, file)) total += file.size;
  }
  return size_text(total);
}

}  // namespace commands::dataset
