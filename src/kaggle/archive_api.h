// libarchive's functions, looked up in libarchive.so.13 the first time an archive is read or
// written. Only the headers' types and constants are used at build time.
#pragma once

#include <archive.h>
#include <archive_entry.h>

namespace kaggle {

struct ArchiveApi {
  // reading
  decltype(&archive_read_new) read_new;
  decltype(&archive_read_support_format_zip) read_support_format_zip;
  decltype(&archive_read_open_fd) read_open_fd;
  decltype(&archive_read_next_header) read_next_header;
  decltype(&archive_read_data_block) read_data_block;
  decltype(&archive_read_free) read_free;
  // writing an archive
  decltype(&archive_write_header) write_header;
  decltype(&archive_write_new) write_new;
  decltype(&archive_write_set_format_zip) write_set_format_zip;
  decltype(&archive_write_open_filename) write_open_filename;
  decltype(&archive_write_data) write_data;
  decltype(&archive_write_close) write_close;
  decltype(&archive_write_free) write_free;
  // entries
  decltype(&archive_entry_new) entry_new;
  decltype(&archive_entry_free) entry_free;
  decltype(&archive_entry_pathname) entry_pathname;
  decltype(&archive_entry_pathname_utf8) entry_pathname_utf8;
  decltype(&archive_entry_set_pathname) entry_set_pathname;
  decltype(&archive_entry_filetype) entry_filetype;
  decltype(&archive_entry_perm) entry_perm;
  decltype(&archive_entry_set_filetype) entry_set_filetype;
  decltype(&archive_entry_hardlink) entry_hardlink;
  decltype(&archive_entry_set_hardlink) entry_set_hardlink;
  decltype(&archive_entry_set_symlink) entry_set_symlink;
  decltype(&archive_entry_set_perm) entry_set_perm;
  decltype(&archive_entry_set_size) entry_set_size;
  decltype(&archive_entry_set_mtime) entry_set_mtime;
  // errors
  decltype(&archive_error_string) error_string;
  decltype(&archive_errno) error_number;
};

inline constexpr const char* ARCHIVE_SONAME = "libarchive.so.13";

/// The loaded functions; the library is opened once per process.
/// Throws base::LibraryMissing when libarchive.so.13 (or one of these functions) is not there.
const ArchiveApi& libarchive();

}  // namespace kaggle
