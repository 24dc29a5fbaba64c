#include "service/datasets/unpack.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/error.h"
#include "base/file.h"

namespace service::datasets::detail {

namespace {

using kaggle::archive::RefusedEntry;

/// Every file below `dir` as a refused entry under `rel`; the folder itself when it holds none.
void refuse_all(const fs::path& dir, const fs::path& rel, const std::string& reason,
                std::vector<RefusedEntry>& out) {
  const size_t before = out.size();
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_directory(kind)) out.push_back({(rel / it->path().lexically_relative(dir)).string(), reason});
  }
  if (out.size() == before) out.push_back({rel.string() + "/", reason});
}

void move(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) throw base::OsError("Cannot move " + from.filename().string() + " into " + to.string() + ": " + ec.message(), ec.value());
}

int rename_flags(const fs::path& from, const fs::path& to, unsigned flags) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

}  // namespace

bool place_file(const fs::path& from, const fs::path& to, const fs::path& rel, const Replaceable& replaceable) {
  const auto proven = replaceable.find(rel);
  if (proven == replaceable.end()) {
    const int err = rename_flags(from, to, RENAME_NOREPLACE);
    if (err == EEXIST) return false;
    if (err != 0) throw base::OsError("Cannot move " + from.filename().string() + " into " + to.string() + ": " + std::strerror(err), err);
    return true;
  }
  int err = rename_flags(from, to, RENAME_EXCHANGE);
  if (err == ENOENT) err = rename_flags(from, to, RENAME_NOREPLACE);  // gone meanwhile
  if (err == EEXIST) return false;
  if (err != 0) throw base::OsError("Cannot move " + from.filename().string() + " into " + to.string() + ": " + std::strerror(err), err);
  std::error_code ec;
  if (fs::symlink_status(from, ec).type() == fs::file_type::not_found) return true;
  const auto out = base::file::MadeId::at(from);
  if (out && proven->second.proves(*out)) return true;
  // Another file came in its place after it was proven: it goes back where it was.
  if (const int back = rename_flags(from, to, RENAME_EXCHANGE); back != 0) {
    throw base::OsError("Cannot put back " + to.string() + ": " + std::strerror(back), back);
  }
  return false;
}

namespace {

/// Adds `name`, a folder just moved in as `dir`, and every folder below it to `made`.
void note_made(const fs::path& dir, const fs::path& name, std::vector<fs::path>& made) {
  made.push_back(name);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_symlink(kind) && it->is_directory(kind)) made.push_back(name / it->path().lexically_relative(dir));
  }
}

void move_tree(const fs::path& from, const fs::path& dest, const fs::path& rel, std::vector<RefusedEntry>& refused,
               const MoveOptions& options) {
  const Replaceable* replaceable = options.replaceable;
  std::error_code ec;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = rel / it->path().filename();
    const fs::path target = dest / it->path().filename();
    std::error_code st_ec;
    const fs::file_type there = fs::symlink_status(target, st_ec).type();
    std::error_code kind;
    if (it->is_directory(kind)) {
      if (there == fs::file_type::not_found) {
        move(it->path(), target);
        if (options.made) note_made(target, name, *options.made);
      } else if (there == fs::file_type::directory) {
        move_tree(it->path(), target, name, refused, options);
      } else {
        refuse_all(it->path(), name,
                   there == fs::file_type::symlink ? "a link in the folder is in its way"
                                                   : "a file in the folder is in its way",
                   refused);
      }
    } else if (options.left && options.left->count(name) != 0) {
      continue;  // the file there stays as it is
    } else if (there == fs::file_type::directory) {
      refused.push_back({name.string(), "a folder of that name is already there"});
    } else if (!replaceable) {
      move(it->path(), target);  // replaces a file, or a link itself
    } else if (!place_file(it->path(), target, name, *replaceable)) {
      refused.push_back({name.string(), "a file in the folder is in its way"});
    }
  }
  if (ec) throw base::OsError("Cannot read " + from.string() + ": " + ec.message(), ec.value());
}

}  // namespace

NewFolders::NewFolders(const fs::path& dir) {
  std::error_code ec;
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) break;
    made_.push_back(p);
    if (p == p.parent_path()) break;
  }
  made_folder_ = !made_.empty();
  try {
    base::file::make_dirs(dir);
  } catch (const base::OsError&) {
    remove_made();  // the parents made before the failure (a full disk, say) go again
    throw;
  }
}

NewFolders::~NewFolders() { remove_made(); }

void NewFolders::remove_made() noexcept {
  for (const auto& p : made_) {
    std::error_code ec;
    // Not empty: its parents are not empty either. One never made (the making failed part-way
    // down) is no such reason.
    if (!fs::remove(p, ec) && ec) break;
  }
}

std::vector<RefusedEntry> move_into(const fs::path& from, const fs::path& dest, const MoveOptions& options) {
  std::vector<RefusedEntry> refused;
  move_tree(from, dest, {}, refused, options);
  return refused;
}

std::optional<InTheWay> in_the_way(const fs::path& dest, const fs::path& rel) {
  fs::path at = dest;
  for (auto part = rel.begin(); part != rel.end(); ++part) {
    at /= *part;
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(at, ec).type();
    if (type == fs::file_type::not_found) return std::nullopt;
    const bool last = std::next(part) == rel.end();
    if (last) return InTheWay{at, type != fs::file_type::directory};
    if (type != fs::file_type::directory) return InTheWay{at, false};  // never moved through
  }
  return std::nullopt;
}

}  // namespace service::datasets::detail
