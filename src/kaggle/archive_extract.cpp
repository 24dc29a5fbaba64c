// Extracting a zip that came from outside, written by us through the folders held open on the
// way: each folder is opened once below the destination (or made there) and held while its
// files go in, so no link can redirect a write, and a file's identity is read once, from the
// descriptor that made it.
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "base/text.h"
#include "base/signals.h"
#include "kaggle/archive.h"
#include "kaggle/archive_api.h"

namespace kaggle::archive {

namespace {

using base::file::FolderFd;

constexpr size_t BLOCK = 64 * 1024;

/// Folders held at once; past it, those held are let go (an archive that jumps between many).
/// Room for the deepest entry's whole way, so that the bound holds for it too.
constexpr size_t HELD_FOLDERS = 256;
static_assert(HELD_FOLDERS >= DEEPEST);

std::string error_text(struct archive* a) {
  const char* text = libarchive().error_string(a);
  return text ? text : "unknown archive error";
}

/// The bytes 0x80 to 0xFF of code page 437, the zip format's own for a name not marked UTF-8.
constexpr char16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

std::string from_cp437(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    base::text::append_utf8(out, b < 0x80 ? char32_t{b} : char32_t{CP437_HIGH[b - 0x80]});
  }
  return out;
}

/// The entry's name as UTF-8: as the archive gives it where it is UTF-8 already; else read as
/// code page 437, as Python's zipfile reads a name not marked UTF-8, so that the name written
/// is the name told and recorded.
std::string entry_name(struct archive_entry* entry) {
  const auto& api = libarchive();
  const char* raw = api.entry_pathname(entry);
  if (raw && !base::text::valid_utf8(raw)) return from_cp437(raw);
  if (const char* utf8 = api.entry_pathname_utf8(entry)) return utf8;
  return raw ? raw : "";
}

/// Where an entry goes below the destination: its name's parts, "." and empty ones left out;
/// or why it may not go anywhere.
struct Placement {
  std::vector<std::string> parts;
  std::optional<std::string> refusal;
};

Placement place(struct archive_entry* entry, const std::string& name) {
  const auto& api = libarchive();
  const auto type = api.entry_filetype(entry);
  // A hard link entry carries a regular file type and a link name.
  if (type == AE_IFLNK || api.entry_hardlink(entry)) return {{}, "links are not extracted"};
  if (type != AE_IFREG && type != AE_IFDIR) return {{}, "only files and folders are extracted"};
  // Judged on the name alone: every folder on the way is entered by its descriptor, never
  // through a link, so what is left to refuse is a name that climbs out.
  if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return {{}, "it would leave the folder"};
  // A name no path here could name is refused whole, before any folder of it is made: the
  // system would refuse it part of the way down (as it does Python's zipfile).
  if (name.size() >= PATH_MAX) return {{}, "its name is too long"};
  Placement out;
  for (const auto& part : base::text::split(name, "/")) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return {{}, "it would leave the folder"};
    if (part.size() > NAME_MAX) return {{}, "its name is too long"};
    out.parts.push_back(part);
  }
  if (type == AE_IFREG && out.parts.empty()) return {{}, "it names no file"};
  if (out.parts.size() > DEEPEST) return {{}, "it is nested too deep"};
  return out;
}

/// A write the disk refused ends the extraction as the system says (a full disk, say): the
/// archive is not at fault.
[[noreturn]] void write_failed(const std::string& name, int err) { base::throw_os_error("Cannot extract " + name, err); }

/// This process, or the system, holds as many descriptors as it may: no entry's fault either.
bool out_of_descriptors(int err) { return err == EMFILE || err == ENFILE; }

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

struct ReadArchive {
  struct archive* a = libarchive().read_new();
  ~ReadArchive() { libarchive().read_free(a); }
};

/// The folders below the destination, each entered (or made) once, by its descriptor, from the
/// one above it, never through a link.
class Folders {
 public:
  Folders(const FolderFd& root, fs::path root_path, const MadeWatch& made)
      : root_(root), root_path_(std::move(root_path)), made_(made) {}

  /// The folder `parts[0..count)` below the destination, made with `mode` where missing; nothing,
  /// with why in `refusal`, when something else stands in its way. Throws base::OsError when
  /// the disk has no room for it.
  const FolderFd* get(const std::vector<std::string>& parts, size_t count, mode_t mode, std::string& refusal) {
    if (held_.size() + count > HELD_FOLDERS) held_.clear();
    return enter(parts, count, mode, refusal);
  }

 private:
  const FolderFd* enter(const std::vector<std::string>& parts, size_t count, mode_t mode, std::string& refusal) {
    if (count == 0) return &root_;
    std::string key;
    for (size_t i = 0; i < count; ++i) key += (i ? "/" : "") + parts[i];
    if (auto it = held_.find(key); it != held_.end()) return &it->second;
    const FolderFd* above = enter(parts, count - 1, 0777, refusal);
    if (!above) return nullptr;
    const std::string& name = parts[count - 1];
    auto folder = above->child(name);
    if (!folder && errno == ENOENT) {
      if (::mkdirat(above->get(), name.c_str(), mode) == 0) {
        folder = above->child(name);
        if (folder && made_) made_({root_path_ / key, true, folder->made_id()});
      } else if (base::is_disk_full(errno)) {
        write_failed(key, errno);
      } else if (errno == EEXIST) {
        folder = above->child(name);
      }
    }
    if (!folder) {
      if (out_of_descriptors(errno)) write_failed(key, errno);
      refusal = "a file in the folder is in its way";
      return nullptr;
    }
    return &held_.emplace(key, std::move(*folder)).first->second;
  }

  const FolderFd& root_;
  fs::path root_path_;
  const MadeWatch& made_;
  std::map<std::string, FolderFd> held_;
};

/// Writes the entry's bytes to `fd` where the archive places them. Throws on a failed write.
void copy_data(struct archive* in, int fd, const std::string& name) {
  const auto& api = libarchive();
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  int r;
  while ((r = api.read_data_block(in, &block, &size, &offset)) == ARCHIVE_OK) {
    base::signals::check();
    const char* bytes = static_cast<const char*>(block);
    while (size > 0) {
      const ssize_t n = ::pwrite(fd, bytes, size, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) write_failed(name, n < 0 ? errno : ENOSPC);
      bytes += n;
      size -= static_cast<size_t>(n);
      offset += n;
    }
  }
  if (r != ARCHIVE_EOF) throw ArchiveError("Cannot read " + name + " from the archive: " + error_text(in));
}

/// Why an entry cannot be put at its name: what stands there.
std::string in_the_way(const struct stat& there) {
  return S_ISDIR(there.st_mode)   ? "a folder of that name is already there"
         : S_ISLNK(there.st_mode) ? "a link in the folder is in its way"
                                  : "a file in the folder is in its way";
}

/// Whether `seen` is the file `ours` names.
bool is_ours(const std::optional<struct stat>& seen, const base::file::EntryId& ours) {
  return seen && S_ISREG(seen->st_mode) && base::file::EntryId::of(*seen) == ours;
}

/// Makes way for a file of `name` in `dir`: the file this extraction wrote there (`ours`, for a
/// later entry of the same name) goes; false, with why in `refusal`, when anything else stands
/// there, a file put in its place included. It is taken aside to a name of its own first and
/// looked at again there, so that what goes is what was taken: anything else that was put at
/// `name` meanwhile goes back there (or stays aside, where the name was taken again).
bool make_way(const FolderFd& dir, const std::string& name, const base::file::EntryId* ours, std::string& refusal) {
  auto there = dir.entry(name);
  if (ours && is_ours(there, *ours)) {
    const std::string aside = base::file::temp_name_beside(name).filename().string();
    if (dir.rename(name, dir, aside, RENAME_NOREPLACE) == 0) {
      const auto taken = dir.entry(aside);
      if (is_ours(taken, *ours) && dir.remove(aside, false) == 0) return true;
      dir.rename(aside, dir, name, RENAME_NOREPLACE);
      if (taken) there = taken;
    }
  }
  refusal = there ? in_the_way(*there) : std::strerror(EEXIST);
  return false;
}

/// Creates the file `name` in `dir` with `mode` (the umask applies), at its name at once; -1
/// with why in `refusal` when it cannot.
int create_named(const FolderFd& dir, const std::string& name, mode_t mode, const std::string& shown,
                 const base::file::EntryId* ours, std::string& refusal) {
  constexpr int FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(dir.get(), name.c_str(), FLAGS, mode);
  if (fd < 0 && errno == EEXIST && make_way(dir, name, ours, refusal)) {
    fd = ::openat(dir.get(), name.c_str(), FLAGS, mode);
  }
  if (fd >= 0) return fd;
  if (base::is_disk_full(errno) || out_of_descriptors(errno)) write_failed(shown, errno);
  if (errno != EEXIST) refusal = std::strerror(errno);
  return -1;
}

/// Copies what the file open as `from` holds into the empty file open as `to`.
void copy_bytes(int from, int to, const std::string& name) {
  std::vector<char> block(BLOCK);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(from, block.data(), block.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) write_failed(name, errno);
    if (n == 0) return;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(to, block.data() + done, static_cast<size_t>(n - done), at + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) write_failed(name, w < 0 ? errno : ENOSPC);
      done += w;
    }
    at += n;
  }
}

/// Gives the nameless file open as `fd` the name `name` in `dir`: through its descriptor, or,
/// without the right to link one (`by_descriptor` turns false then, for the next ones), through
/// its name in /proc. The errno, or 0.
int link_named(int fd, const FolderFd& dir, const std::string& name, bool& by_descriptor) {
  if (by_descriptor) {
    if (::linkat(fd, "", dir.get(), name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM && errno != EACCES) return errno;
    by_descriptor = false;
  }
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, proc.c_str(), dir.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

class Extraction {
 public:
  Extraction(const FolderFd& dest, const fs::path& dest_path, const MadeWatch& made)
      : dest_path_(dest_path), made_(made), folders_(dest, dest_path, made) {}

  void entry(struct archive* in, struct archive_entry* entry) {
    const auto& api = libarchive();
    const std::string name = entry_name(entry);
    auto placement = place(entry, name);
    if (placement.refusal) return refuse(name, *placement.refusal);
    const auto& parts = placement.parts;
    const mode_t perm = api.entry_perm(entry) & 0777;
    std::string refusal;
    if (api.entry_filetype(entry) == AE_IFDIR) {
      // As made for an archive's folder entry: always enterable by its owner.
      if (!folders_.get(parts, parts.size(), (perm | 0700) & 0775, refusal)) refuse(name, refusal);
      return;
    }
    const FolderFd* dir = folders_.get(parts, parts.size() - 1, 0777, refusal);
    if (!dir) return refuse(name, refusal);
    std::string below;
    for (const auto& part : parts) below += (below.empty() ? "" : "/") + part;
    // Made without a name where the file system can, and named only once it was told and its
    // bytes are in: a kill at any moment leaves no file the caller could not tell its own.
    int fd = nameless_ ? ::openat(dir->get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, perm) : -1;
    if (fd < 0 && nameless_) {
      if (base::is_disk_full(errno) || out_of_descriptors(errno)) write_failed(name, errno);
      nameless_ = false;  // made at their names from here on
    }
    const bool named = fd < 0;
    const auto earlier = written_.find(below);
    const base::file::EntryId* ours = earlier == written_.end() ? nullptr : &earlier->second;
    if (named) fd = create_named(*dir, parts.back(), perm, name, ours, refusal);
    if (fd < 0) return refuse(name, refusal);
    FdCloser closer{fd};
    // Told before its bytes are written, and before its name where it has one already.
    auto id = base::file::MadeId::of(fd);
    if (made_) made_({dest_path_ / below, false, id});
    copy_data(in, fd, name);
    if (!named) {
      int err = link_named(fd, *dir, parts.back(), by_descriptor_);
      if (err == EEXIST) {
        err = make_way(*dir, parts.back(), ours, refusal) ? link_named(fd, *dir, parts.back(), by_descriptor_) : -1;
      }
      if (err > 0 && base::is_disk_full(err)) write_failed(name, err);
      if (err > 0 && err != EEXIST) {
        // A file system that makes files without a name but will not name them: this one's
        // bytes go to a file made at its name, and so do the next ones'.
        nameless_ = false;
        const int copy = create_named(*dir, parts.back(), perm, name, ours, refusal);
        if (copy < 0) return refuse(name, refusal);
        closer.fd = copy;
        id = base::file::MadeId::of(copy);
        if (made_) made_({dest_path_ / below, false, id});
        copy_bytes(fd, copy, name);
        ::close(fd);
        fd = copy;
        err = 0;
      }
      if (err != 0) return refuse(name, err > 0 ? std::strerror(err) : refusal);
    }
    // Its bytes and times as written and named, read through the same descriptor: its id as made.
    struct stat st {};
    std::optional<base::file::SeenEntry> seen;
    if (id && ::fstat(fd, &st) == 0) {
      const base::file::FileBytes bytes = base::file::FileBytes::of(st);
      seen = base::file::SeenEntry{*id, st.st_mode, bytes.size, bytes.mtime_ns,
                                   static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
    }
    // Only this very file may make way for a later entry of its name.
    if (earlier != written_.end()) written_.erase(earlier);
    result_.files.push_back({std::move(below), seen});
    if (id) written_.emplace(result_.files.back().name, id->entry);
  }

  Extracted result() { return std::move(result_); }

 private:
  void refuse(const std::string& name, const std::string& why) { result_.refused.push_back({name, why}); }

  fs::path dest_path_;
  const MadeWatch& made_;
  Folders folders_;
  Extracted result_;
  /// Each file written, by its name below the destination (in `result_`), and its entry as made.
  std::unordered_map<std::string_view, base::file::EntryId> written_;
  bool nameless_ = true;       ///< the file system makes files without a name
  bool by_descriptor_ = true;  ///< this process may name one through its descriptor
};

}  // namespace

Extracted extract_zip(const fs::path& zip, const fs::path& dest, const MadeWatch& made) {
  base::file::make_dirs(dest);
  errno = 0;
  const auto folder = FolderFd::open_followed(dest);
  if (!folder) base::throw_os_error("Cannot extract into " + dest.string(), errno != 0 ? errno : ENOENT);
  return extract_zip(zip, *folder, dest, made);
}

Extracted extract_zip(const fs::path& zip, const FolderFd& dest, const fs::path& dest_path, const MadeWatch& made) {
  const auto& api = libarchive();
  // Opened by us: never through a link put in its place, never waiting on a FIFO.
  int fd = ::open(zip.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) throw ArchiveError("Cannot open the archive " + zip.string() + ": " + std::strerror(errno));
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    throw ArchiveError("Cannot open the archive " + zip.string() + ": not a regular file");
  }

  // Names marked UTF-8 are handed over only in a UTF-8 locale: this thread reads in one,
  // whatever the process's locale.
  struct Utf8Locale {
    locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    locale_t before = made ? ::uselocale(made) : static_cast<locale_t>(nullptr);
    ~Utf8Locale() {
      if (!made) return;
      ::uselocale(before);
      ::freelocale(made);
    }
  } utf8_locale;
  ReadArchive in;
  if (!in.a) throw ArchiveError("Out of memory opening " + zip.string());
  api.read_support_format_zip(in.a);
  if (api.read_open_fd(in.a, fd, BLOCK) != ARCHIVE_OK) {
    throw ArchiveError("Cannot open the archive " + zip.string() + ": " + error_text(in.a));
  }
  Extraction extraction(dest, dest_path, made);
  while (true) {
    base::signals::check();
    struct archive_entry* entry = nullptr;
    int r = api.read_next_header(in.a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) throw ArchiveError("Cannot read the archive " + zip.string() + ": " + error_text(in.a));
    extraction.entry(in.a, entry);
  }
  return extraction.result();
}

}  // namespace kaggle::archive
