#include "project/notebook/undo_sidecar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <random>

#include "base/error.h"
#include "base/file.h"
#include "base/project_files.h"
#include "base/text.h"
#include "project/notebook/instrument.h"
#include "state/identity.h"

namespace project::notebook {

namespace {

// ".<start><mark>.tovrin-undo", appended to one string: g++ 12 at -O3 takes chained temporaries
// for an overflow.
std::string hidden_name(std::string_view start, std::string_view mark) {
  constexpr std::string_view app = state::identity::APP_NAME;
  std::string hidden;
  hidden.reserve(start.size() + mark.size() + app.size() + 7);
  hidden.append(".").append(start).append(mark).append(".").append(app).append("-undo");
  return hidden;
}

std::string former_name(const fs::path& notebook) { return hidden_name(notebook.filename().string(), ""); }

// "~<hash of text>", the mark of a cut name; appended, as "~" + a temporary is taken for an overflow.
std::string hash_mark(std::string_view text) {
  std::string mark = "~";
  mark.append(base::text::fnv1a_hex(text));
  return mark;
}

// The longest name whose file in `folder`, and the temp it is written through, the system's
// limit on a whole path takes: a deep folder leaves less than the folder's own limit.
std::size_t path_room(const fs::path& folder) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder, ec);
  if (ec) return SIZE_MAX;
  const std::size_t taken = (absolute / "").native().size();
  const std::size_t longest = base::file::longest_path(folder);
  const std::size_t left = longest > taken ? longest - taken : 0;
  // A temp's name is the file's and a tail, cut to the longest name there is.
  const std::size_t tail = base::file::temp_name_beside("x").native().size() - 1;
  if (left >= NAME_MAX) return SIZE_MAX;
  return left > tail ? left - tail : 0;
}

// The longest copy's name the folder takes, its whole path included.
std::size_t room_in(const fs::path& folder) { return std::min(base::file::longest_name(folder), path_room(folder)); }

// ".<start of the name><mark>.tovrin-undo" beside the notebook, the start as long as the folder takes.
fs::path cut_sidecar(const fs::path& notebook, std::string_view mark) {
  const std::string name = notebook.filename().string();
  const std::size_t fixed = hidden_name("", mark).size();
  const std::size_t most = room_in(notebook.parent_path());
  std::size_t keep = most > fixed ? std::min(name.size(), most - fixed) : 0;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;  // at a character's start
  return notebook.parent_path() / hidden_name(std::string_view(name).substr(0, keep), mark);
}

// A name of the copy's own, drawn at random.
fs::path spare_sidecar(const fs::path& notebook) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return cut_sidecar(notebook, hash_mark(std::to_string(rng())));
}

// Whether nothing at all stands at `path`, a link or a file of any kind.
bool nothing_at(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// A copy written, or why not.
struct Written {
  bool named = false;       ///< it stands at its name
  bool unrecorded = false;  ///< no entry could be written of it
  std::optional<UndoEntry> entry;
};

// Writes the copy of `notebook` at `copy` only while nothing stands there, as seen right before
// the rename, recorded before it takes the name: a kill at any moment leaves no copy there that
// its entry does not show is tovrin's. With `only_recorded`, a copy no entry could be written of
// is given up.
Written write_copy(const fs::path& copy, const std::string& undo, const fs::path& notebook, const fs::path& project,
                   bool only_recorded) {
  Written out;
  if (!nothing_at(copy)) return out;
  const auto record = [&](int fd) {
    out.entry = record_undo(copy, fd, undo, notebook, project);
    out.unrecorded = !out.entry;
    return out.entry || !only_recorded;
  };
  try {
    // Private: the notebook may hold what its owner keeps to themself.
    out.named = base::file::write_atomic(
        copy, undo,
        {.new_mode = 0600, .keep_mode = false, .only_if = [&] { return nothing_at(copy); }, .before_rename = record});
  } catch (...) {
    if (out.entry) forget_undo(*out.entry);
    throw;
  }
  if (!out.named && out.entry) {
    forget_undo(*out.entry);
    out.entry.reset();
  }
  return out;
}

}  // namespace

fs::path former_undo_sidecar(const fs::path& notebook) { return notebook.parent_path() / former_name(notebook); }

fs::path undo_sidecar(const fs::path& notebook) {
  const std::string hidden = former_name(notebook);
  // The hash of the whole name tells apart notebooks whose names start alike.
  if (hidden.size() > room_in(notebook.parent_path())) {
    return cut_sidecar(notebook, hash_mark(notebook.filename().string()));
  }
  return notebook.parent_path() / hidden;
}

KeptUndo keep_undo(const fs::path& notebook, const std::string& undo, const fs::path& project) {
  const fs::path usual = undo_sidecar(notebook);
  Written written = write_copy(usual, undo, notebook, project, false);
  if (written.named) return {usual, std::move(written.entry)};
  // Someone's file has the name: the copy takes another, which only its entry can show is tovrin's.
  const fs::path copy = spare_sidecar(notebook);
  written = write_copy(copy, undo, notebook, project, true);
  if (written.unrecorded) {
    throw base::OsError("Cannot keep an undo copy of " + notebook.string() + ": " + usual.string() +
                        " is not tovrin's, and no record of a copy of another name could be written");
  }
  if (!written.named) base::throw_os_error("Cannot write " + copy.string(), EEXIST);
  return {copy, std::move(written.entry)};
}

void drop_undo(const fs::path& copy, std::string_view kept, const std::optional<UndoEntry>& entry) noexcept {
  if (base::file::compare_file(copy, kept, /*follow_last_link=*/false) == base::file::Holding::Same) {
    ::unlink(copy.c_str());
  }
  if (entry) forget_undo(*entry);
}

namespace {

// Drops the copy at `copy`, read as `kept`, when it is shown to be tovrin's: its entry names it
// with these very bytes, or (a copy of the previous release, which kept no record) the notebook
// was exactly it with the tracker (`restored_from`). True when it went. An entry whose copy was
// changed since goes alone: the copy is the user's now.
bool drop_made(const fs::path& copy, std::string_view kept, const std::optional<UndoEntry>& entry, bool restored_from) {
  if (entry ? !holds_written(*entry, kept) : !restored_from) {
    if (entry) forget_undo(*entry);
    return false;
  }
  drop_undo(copy, kept, entry);
  return true;
}

}  // namespace

Recovery recover_notebook(const fs::path& notebook) {
  // The copy of this very file, wherever it was moved, else the one beside it under its name.
  const std::vector<UndoEntry> undos = recorded_undos();
  std::optional<UndoEntry> entry = undo_of_instrumented(notebook, undos);
  const fs::path copy = entry ? entry->copy : undo_sidecar(notebook);
  if (!entry) {
    entry = undo_recorded_at(copy, undos);
    // The copy of the notebook that had this name, renamed since: it is put back from it.
    if (entry && keeps_another(*entry, notebook)) {
      return take_out_tracker(notebook) ? Recovery::StrayRemoved : Recovery::None;
    }
  }
  std::optional<std::string> kept;
  if (entry || copy == former_undo_sidecar(notebook)) {
    kept = base::file::read_small_if_exists(copy, {.max_bytes = base::CODE_FILE_MAX_BYTES});
  }
  if (!kept) return take_out_tracker(notebook) ? Recovery::StrayRemoved : Recovery::None;
  std::string now;
  bool tracked = false;
  try {
    now = read_exact(notebook);
    tracked = holds_tracker_cell(now);
  } catch (const std::exception&) {
    return Recovery::Kept;  // gone or not a notebook any more: a person should look
  }
  if (!tracked) return drop_made(copy, *kept, entry, false) ? Recovery::Dropped : Recovery::None;
  std::optional<std::string> as_left;
  try {
    as_left = instrumented_text(*kept);
  } catch (const std::exception&) {
    // A sidecar that is not a notebook can only be compared as unequal.
  }
  const PutBack done = restore_notebook(notebook, *kept, as_left);
  drop_made(copy, *kept, entry, done == PutBack::Restored);
  switch (done) {
    case PutBack::Restored:
    case PutBack::Recreated:
      return Recovery::Restored;
    case PutBack::TrackerRemoved:
      return Recovery::TrackerRemoved;
    case PutBack::KeptAsIs:
      break;
  }
  return Recovery::Dropped;  // saved again just now, without the tracker
}

}  // namespace project::notebook
