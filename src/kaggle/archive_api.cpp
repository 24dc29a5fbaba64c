#include "kaggle/archive_api.h"

#include "base/shared_library.h"

namespace kaggle {

const ArchiveApi& libarchive() {
  static const ArchiveApi api = [] {
    const auto& lib = base::SharedLibrary::open(ARCHIVE_SONAME);
#define TOVRIN_ARCHIVE_FN(name) lib.function<decltype(&name)>(#name)
    return ArchiveApi{
        TOVRIN_ARCHIVE_FN(archive_read_new),
        TOVRIN_ARCHIVE_FN(archive_read_support_format_zip),
        TOVRIN_ARCHIVE_FN(archive_read_open_fd),
        TOVRIN_ARCHIVE_FN(archive_read_next_header),
        TOVRIN_ARCHIVE_FN(archive_read_data_block),
        TOVRIN_ARCHIVE_FN(archive_read_free),
        TOVRIN_ARCHIVE_FN(archive_write_header),
        TOVRIN_ARCHIVE_FN(archive_write_new),
        TOVRIN_ARCHIVE_FN(archive_write_set_format_zip),
        TOVRIN_ARCHIVE_FN(archive_write_open_filename),
        TOVRIN_ARCHIVE_FN(archive_write_data),
        TOVRIN_ARCHIVE_FN(archive_write_close),
        TOVRIN_ARCHIVE_FN(archive_write_free),
        TOVRIN_ARCHIVE_FN(archive_entry_new),
        TOVRIN_ARCHIVE_FN(archive_entry_free),
        TOVRIN_ARCHIVE_FN(archive_entry_pathname),
        TOVRIN_ARCHIVE_FN(archive_entry_pathname_utf8),
        TOVRIN_ARCHIVE_FN(archive_entry_set_pathname),
        TOVRIN_ARCHIVE_FN(archive_entry_filetype),
        TOVRIN_ARCHIVE_FN(archive_entry_perm),
        TOVRIN_ARCHIVE_FN(archive_entry_set_filetype),
        TOVRIN_ARCHIVE_FN(archive_entry_hardlink),
        TOVRIN_ARCHIVE_FN(archive_entry_set_hardlink),
        TOVRIN_ARCHIVE_FN(archive_entry_set_symlink),
        TOVRIN_ARCHIVE_FN(archive_entry_set_perm),
        TOVRIN_ARCHIVE_FN(archive_entry_set_size),
        TOVRIN_ARCHIVE_FN(archive_entry_set_mtime),
        TOVRIN_ARCHIVE_FN(archive_error_string),
        TOVRIN_ARCHIVE_FN(archive_errno),
    };
#undef TOVRIN_ARCHIVE_FN
  }();
  return api;
}

}  // namespace kaggle
