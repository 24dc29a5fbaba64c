// Builds zip archives in memory for tests, hostile entries included (links, devices, names
// that climb out), straight through libarchive; and opens the archives an upload sent.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/shared_library.h"
#include "kaggle/archive.h"
#include "kaggle/archive_api.h"
#include "support/fake_kaggle.h"
#include "support/temp_dir.h"

namespace dataset_test {

struct ZipEntry {
  std::string name;
  std::string bytes;
  unsigned type = AE_IFREG;  ///< AE_IFREG, AE_IFDIR, AE_IFLNK, or a device type such as AE_IFCHR
  std::string link;          ///< a symbolic link's target
};

/// Sets the Unix mode that the central directory gives the entry `name` (zip writers refuse to
/// write device entries, but a hostile archive can claim one in these bits).
inline void set_unix_mode(std::string& zip, const std::string& name, std::uint32_t mode) {
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
    auto u16 = [&](size_t off) { return static_cast<unsigned char>(zip[at + off]) | static_cast<unsigned char>(zip[at + off + 1]) << 8; };
    if (zip.compare(at + 46, static_cast<size_t>(u16(28)), name) != 0 || static_cast<size_t>(u16(28)) != name.size()) continue;
    std::uint32_t attrs = mode << 16;
    for (int i = 0; i < 4; ++i) zip[at + 38 + i] = static_cast<char>((attrs >> (8 * i)) & 0xFF);
  }
}

/// Gives the entry `name` the name `raw`, as many bytes, without the mark that says a name is
/// UTF-8 (as an archive made where names are in another code page holds it), or with it alone
/// when `utf8` (as Python's zipfile writes a name beyond ASCII).
inline void set_raw_name(std::string& zip, const std::string& name, const std::string& raw, bool utf8 = false) {
  struct Header {
    std::string_view signature;
    size_t flags, name_size, name;
  };
  for (const Header h : {Header{{"PK\x03\x04", 4}, 6, 26, 30}, Header{{"PK\x01\x02", 4}, 8, 28, 46}}) {
    for (size_t at = zip.find(h.signature); at != std::string::npos; at = zip.find(h.signature, at + 4)) {
      const size_t size = static_cast<unsigned char>(zip[at + h.name_size]) |
                          static_cast<size_t>(static_cast<unsigned char>(zip[at + h.name_size + 1])) << 8;
      if (size != name.size() || zip.compare(at + h.name, size, name) != 0) continue;
      zip.replace(at + h.name, size, raw);
      const auto high = static_cast<unsigned char>(zip[at + h.flags + 1]);
      zip[at + h.flags + 1] = static_cast<char>(utf8 ? high | 0x08 : high & ~0x08);  // bit 11: UTF-8
    }
  }
}

inline std::string make_zip(const std::vector<ZipEntry>& entries) {
  const auto& api = kaggle::libarchive();
  struct archive* a = api.write_new();
  api.write_set_format_zip(a);
  std::vector<char> buffer(1 << 22);
  size_t used = 0;
  // Only tests write archives into memory, so the loader does not carry this function.
  auto write_memory = reinterpret_cast<int (*)(struct archive*, void*, size_t, size_t*)>(
      base::SharedLibrary::open(kaggle::ARCHIVE_SONAME).symbol("archive_write_open_memory"));
  write_memory(a, buffer.data(), buffer.size(), &used);
  for (const auto& e : entries) {
    struct archive_entry* entry = api.entry_new();
    api.entry_set_pathname(entry, e.name.c_str());
    const bool device = e.type != AE_IFREG && e.type != AE_IFDIR && e.type != AE_IFLNK;
    api.entry_set_filetype(entry, device ? AE_IFREG : e.type);
    api.entry_set_perm(entry, 0644);
    if (!e.link.empty()) api.entry_set_symlink(entry, e.link.c_str());
    api.entry_set_size(entry, e.type == AE_IFREG ? static_cast<la_int64_t>(e.bytes.size()) : 0);
    api.write_header(a, entry);
    if (e.type == AE_IFREG && !e.bytes.empty()) api.write_data(a, e.bytes.data(), e.bytes.size());
    api.entry_free(entry);
  }
  api.write_close(a);
  api.write_free(a);
  std::string zip(buffer.data(), used);
  for (const auto& e : entries) {
    if (e.type != AE_IFREG && e.type != AE_IFDIR && e.type != AE_IFLNK) set_unix_mode(zip, e.name, e.type | 0644);
  }
  return zip;
}

/// The files that arrived, each archive opened: "<archive>:<path inside>", or a file's own
/// name, and the bytes of each.
inline std::map<std::string, std::string> arrived_files(const std::vector<testing_support::FakeUpload>& uploads) {
  std::map<std::string, std::string> files;
  for (const auto& up : uploads) {
    if (!up.name.ends_with(".zip")) {
      files[up.name] = up.bytes;
      continue;
    }
    testing_support::TempDir unpack;
    unpack.write("a.zip", up.bytes);
    for (const auto& f : kaggle::archive::extract_zip(unpack / "a.zip", unpack / "out").files) {
      files[up.name + ":" + f.name] = unpack.read(unpack / "out" / f.name);
    }
  }
  return files;
}

}  // namespace dataset_test
