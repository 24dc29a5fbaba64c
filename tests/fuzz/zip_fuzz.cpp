// The zip reader: any archive either extracts or is refused with ArchiveError, and whatever
// it holds, only regular files and folders are written, all inside the destination.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "fuzz_support.h"
#include "kaggle/archive.h"

namespace {

namespace fs = std::filesystem;

// True when `p` is `root` or lies below it, judged on the names alone.
bool inside(const fs::path& root, const fs::path& p) {
  auto rel = p.lexically_normal().lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

void check_tree(const fs::path& dest) {
  for (auto it = fs::recursive_directory_iterator(dest); it != fs::recursive_directory_iterator(); ++it) {
    const auto status = it->symlink_status();
    FUZZ_CHECK(fs::is_regular_file(status) || fs::is_directory(status),
               "extraction made something other than a file or folder: " + it->path().string());
    struct stat st {};
    FUZZ_CHECK(::lstat(it->path().c_str(), &st) == 0, "cannot examine " + it->path().string());
    FUZZ_CHECK((st.st_mode & (S_ISUID | S_ISGID)) == 0, "extraction kept a set-id bit: " + it->path().string());
    // Let the next input clean up whatever modes this one set.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path work = fuzz::fresh_dir("zip");
  const fs::path zip = work / "input.zip";
  const fs::path dest = work / "out";
  fuzz::put(zip, fuzz::as_text(data, size));

  try {
    auto result = kaggle::archive::extract_zip(zip, dest);
    const fs::path root = fs::canonical(dest);
    for (const auto& file : result.files) {
      FUZZ_CHECK(inside(root, root / file.name), "a file was written outside the folder: " + file.name);
    }
    for (const auto& refused : result.refused) FUZZ_CHECK(!refused.reason.empty(), "a refusal without a reason");
  } catch (const kaggle::archive::ArchiveError& e) {
    FUZZ_CHECK(std::string(e.what()).size() > 0, "an archive error without a message");
  }
  // Files written before a damaged entry stay; they must still be inside and ordinary.
  if (fs::exists(dest)) check_tree(dest);
  for (const auto& entry : fs::directory_iterator(work)) {
    FUZZ_CHECK(entry.path() == zip || entry.path() == dest, "something was written beside the folder: " +
                                                                 entry.path().string());
  }
  return 0;
}
