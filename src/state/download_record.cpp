/*
 * Turns a files record into JSON text and back, and does the same for single journal lines.
 * Writing builds the text by hand through add_string and add_entry. A record is read in one pass:
 * Chars feeds the descriptor's bytes to the JSON parser, the parser calls RecordReader, and
 * record() hands over the result after a successful parse. A journal line is first matched by
 * Cursor against the exact text the writers produce, and is parsed as a whole document when it
 * differs. The literals of the writers and of quick_line must change together, or lines take the
 * slower way.
 */
#include "state/download_record.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"

namespace state::downloads::detail {

namespace {

using base::Json;

/// Whether `text` goes into JSON as it is: printable ASCII, no quote and no backslash.
bool plain(std::string_view text) {
  // A byte of 0x80 or more is refused whether char is signed or not: signed it is negative and so
  // below 0x20, unsigned it is above 0x7e. Non-ASCII text therefore goes to the JSON writer.
  for (const char c : text) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  }
  return true;
}

/// `text` as the JSON writer writes a string (escapes for what needs them).
void add_string(std::string& out, std::string_view text) {
  // Plain text needs no escapes and is copied between quotes without building a Json value.
  // Cursor::string reads back just this form; a line with escaped text is left to whole_line.
  if (plain(text)) {
    out += '"';
    out += text;
    out += '"';
  } else {
    out += base::json::compact(Json(std::string(text)));
  }
}

/// A file's entry as base::json::compact writes it, members in this order.
void add_entry(std::string& out, const PlacedFile& file) {
  // quick_entry matches these names, their order and the blanks exactly.
  out += "{\"path\": ";
  add_string(out, file.path);
  out += ", \"id\": ";
  add_string(out, file.id);
  out += ", \"size\": " + std::to_string(file.size) + ", \"mtime_ns\": " + std::to_string(file.mtime_ns) +
         ", \"ctime_ns\": " + std::to_string(file.ctime_ns) + "}";
}

/// {"<kind>": <the file's entry>}.
std::string file_line(std::string_view kind, const PlacedFile& file) {
  std::string line = "{\"" + std::string(kind) + "\": ";
  add_entry(line, file);
  // This brace and the one that ends the entry make the "}}" that quick_line passes to quick_entry
  // as the tail.
  return line + "}";
}

/// {"<first>": <a>, "<second>": <b>}, the names written as they are.
std::string texts_line(std::string_view first, std::string_view a, std::string_view second, std::string_view b) {
  std::string line = "{\"" + std::string(first) + "\": ";
  add_string(line, a);
  line += ", \"" + std::string(second) + "\": ";
  add_string(line, b);
  return line + "}";
}

// ---- reading a record as it arrives ---------------------------------------------------------

/// The bytes of a descriptor as an input iterator, read in large pieces, no further than a limit.
class Chars {
 public:
  struct Source {
    int fd;
    std::size_t left;  ///< bytes that may still be read
    std::vector<char> buffer = std::vector<char>(64 * 1024);
    std::size_t at = 0, end = 0;
    bool too_long = false;
    bool failed = false;

    // Replaces the used-up buffer with the next piece. False means no more bytes, for one of three
    // reasons: the end of the file, a read error (`failed`) or the limit (`too_long`). The parser
    // sees the same end in each case, so read_record has to check the flags.
    bool fill() {
      at = end = 0;
      for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) return false;
        end = static_cast<std::size_t>(n);
        // The limit itself is allowed. With 100 bytes left, a read of 100 leaves 0 and the next
        // read finds the end of the file; a read of 101 sets too_long and none of that piece is
        // used.
        if (end > left) {
          too_long = true;
          return false;
        }
        left -= end;
        return true;
      }
    }
  };

  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  Chars() = default;
  // Loads the first piece at once, so that operator* has a byte to give and read_record can look
  // at the buffer before parsing. The Source must outlive the iterator and its copies, which share
  // one position in it.
  explicit Chars(Source& source) : source_(&source) {
    if (source_->at == source_->end && !source_->fill()) source_ = nullptr;
  }
  reference operator*() const { return source_->buffer[source_->at]; }
  Chars& operator++() {
    if (++source_->at == source_->end && !source_->fill()) source_ = nullptr;
    return *this;
  }
  Chars operator++(int) {
    Chars was = *this;
    ++*this;
    return was;
  }
  bool operator==(const Chars& other) const { return source_ == other.source_; }
  bool operator!=(const Chars& other) const { return source_ != other.source_; }

 private:
  // Null once the input has run out, which makes an exhausted iterator equal to a default-made
  // one, the end of the range.
  Source* source_ = nullptr;
};

/// Reads a record's document as it is parsed: what a whole document read by find() would give,
/// a repeated member taking the last value.
class RecordReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit RecordReader(std::string_view key) : key_(key) {}

  /// The record read; nothing when the document was not one of `key`'s.
  std::optional<PlacedFiles> record() {
    // `folders` and `folder_ids` may be missing, but key, folder and files must have been seen.
    // The parts are moved out, so this is to be called once, after the parse.
    if (!kept_key_ || *kept_key_ != key_ || !folder_ || !files_ || bad_) return std::nullopt;
    PlacedFiles out{std::move(*folder_), std::move(*files_), std::move(folders_), std::move(folder_ids_), std::nullopt};
    return out;
  }

  bool null() { return value(Kind::Null); }
  // Booleans, floats and binary values are passed on as Null: no member of a record takes them, so
  // they are refused or ignored just as null is.
  bool boolean(bool) { return value(Kind::Null); }
  bool number_integer(number_integer_t n) {
    number_ = static_cast<std::int64_t>(n);
    return value(Kind::Integer);
  }
  bool number_unsigned(number_unsigned_t n) {
    // Both forms are kept, because the kind alone does not tell which member wants the number: a
    // size takes unsigned_, while a time takes number_ whether it came as 5 or as -5.
    number_ = static_cast<std::int64_t>(n);
    unsigned_ = n;
    return value(Kind::Unsigned);
  }
  bool number_float(number_float_t, const string_t&) { return value(Kind::Null); }
  bool binary(binary_t&) { return value(Kind::Null); }
  bool string(string_t& text) {
    // Parked here until value() passes the kind on; whichever member takes the string moves it
    // out.
    text_ = std::move(text);
    return value(Kind::String);
  }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(string_t& name) {
    // Depth counts the open containers. In {"files": [{"path": "a"}]} the name "files" comes at
    // depth 1 and "path" at depth 3, since the list is depth 2. Names nested deeper are ignored.
    if (depth_ == 1) top_key_ = name;
    if (depth_ == 2 && where_ == Where::FolderIds) member_ = name;
    if (depth_ == 3 && where_ == Where::Files) member_ = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const std::exception&) {
    bad_ = true;
    return false;
  }

 private:
  enum class Kind { Null, Integer, Unsigned, String, Container };
  // Which top-level container is being read. Other covers unknown members, whose contents are
  // skipped whatever their names.
  enum class Where { Other, Files, Folders, FolderIds };

  // Handles the start of an object or list, judged by the depth before it is entered. Faults only
  // set bad_ and parsing goes on; record() refuses the result at the end.
  bool open(bool object) {
    if (depth_ == 0 && !object) bad_ = true;  // a record is an object
    if (depth_ == 1) {
      where_ = Where::Other;
      if (top_key_ == "files" && !object) {
        where_ = Where::Files;
        // A fresh list, so that a repeated "files" replaces the entries of the earlier one instead
        // of adding to them.
        files_.emplace();
      } else if (top_key_ == "folders" && !object) {
        where_ = Where::Folders;
        folders_.emplace();
      } else if (top_key_ == "folder_ids" && object) {
        where_ = Where::FolderIds;
        folder_ids_.clear();
      } else {
        // A container of the wrong type for its name, such as "folder": [], is treated like a
        // wrong scalar.
        value_at_top(Kind::Container);
      }
    }
    if (depth_ == 2 && where_ == Where::Files) {
      if (!object) bad_ = true;  // every entry is a file's
      // Clears the flags too, so that a member missing here is not taken as present from the entry
      // before.
      entry_ = Entry{};
    }
    if (depth_ == 2 && where_ == Where::Folders) bad_ = true;
    // An object or list as a member's value clears that member's flag, which makes the entry
    // incomplete.
    if (depth_ == 3 && where_ == Where::Files) entry_member(Kind::Container);
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    // Back at depth 2 inside "files" means that an entry has just ended. A container nested within
    // an entry closes to depth 3 or more and is passed over.
    if (depth_ == 2 && where_ == Where::Files) {
      if (!entry_.complete()) bad_ = true;
      files_->push_back(std::move(entry_.file));
    }
    if (depth_ == 1) where_ = Where::Other;
    return true;
  }

  bool value(Kind kind) {
    if (depth_ == 0) bad_ = true;
    if (depth_ == 1) value_at_top(kind);
    if (depth_ == 2 && where_ == Where::Files) bad_ = true;
    if (depth_ == 2 && where_ == Where::Folders) {
      if (kind != Kind::String) bad_ = true;
      folders_->push_back(std::move(text_));
    }
    // An id that is not a string is skipped without refusing the record, unlike a folder name of
    // the wrong kind above.
    if (depth_ == 2 && where_ == Where::FolderIds && kind == Kind::String) folder_ids_[member_] = std::move(text_);
    if (depth_ == 3 && where_ == Where::Files) entry_member(kind);
    return true;
  }

  void value_at_top(Kind kind) {
    // A value of the wrong kind also drops one read earlier, so the last "key" decides, and
    // record() then finds none.
    if (top_key_ == "key") kept_key_ = kind == Kind::String ? std::optional<std::string>(std::move(text_)) : std::nullopt;
    if (top_key_ == "folder") folder_ = kind == Kind::String ? std::optional<std::string>(std::move(text_)) : std::nullopt;
    if (top_key_ == "files") bad_ = true;  // anything but a list of files
    if (top_key_ == "folders") bad_ = true;
    if (top_key_ == "folder_ids") folder_ids_.clear();
  }

  /// What one member of a file's entry holds; each must be of its kind.
  struct Entry {
    PlacedFile file;
    bool path = false, id = false, size = false, mtime = false, ctime = false;
    bool complete() const { return path && id && size && mtime && ctime; }
  };

  void entry_member(Kind kind) {
    // Each flag is set anew whenever its member appears, so the last of several decides. Values
    // stored beside a false flag do not matter, since close() refuses the incomplete entry.
    const bool text = kind == Kind::String, whole = kind == Kind::Integer || kind == Kind::Unsigned;
    if (member_ == "path") {
      entry_.path = text;
      if (text) entry_.file.path = std::move(text_);
    } else if (member_ == "id") {
      entry_.id = text;
      if (text) entry_.file.id = std::move(text_);
    } else if (member_ == "size") {
      // A negative size arrives as Integer and is refused, while the two times may be negative.
      entry_.size = kind == Kind::Unsigned;
      entry_.file.size = unsigned_;
    } else if (member_ == "mtime_ns") {
      entry_.mtime = whole;
      entry_.file.mtime_ns = number_;
    } else if (member_ == "ctime_ns") {
      entry_.ctime = whole;
      entry_.file.ctime_ns = number_;
    }
  }

  std::string key_;
  int depth_ = 0;
  Where where_ = Where::Other;
  std::string top_key_, member_, text_;
  std::int64_t number_ = 0;
  std::uint64_t unsigned_ = 0;
  Entry entry_;
  std::optional<std::string> kept_key_, folder_;
  std::optional<std::vector<PlacedFile>> files_;
  std::optional<std::vector<std::string>> folders_;
  std::map<std::string, std::string> folder_ids_;
  bool bad_ = false;
};

// ---- journal lines ----------------------------------------------------------------------------

/// Reads a line in the very form this program writes it; any other form is read whole.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : rest_(text) {}
  bool literal(std::string_view word) {
    // A failed match consumes nothing, which lets quick_line try one opening after another on the
    // same cursor.
    if (!rest_.starts_with(word)) return false;
    rest_.remove_prefix(word.size());
    return true;
  }
  bool string(std::string& out) {
    if (!literal("\"")) return false;
    // An escaped quote ends the search too early, but the backslash before it then fails plain().
    // So a\"b is left to the whole parse and not cut short.
    const auto end = rest_.find('"');
    if (end == std::string_view::npos || !plain(rest_.substr(0, end))) return false;
    out.assign(rest_.substr(0, end));
    rest_.remove_prefix(end + 1);
    return true;
  }
  template <typename Number>
  bool number(Number& out) {
    // A minus sign before an unsigned number, or a value out of range, gives an error here. For
    // "12.5" it stops after 12, and the literal expected next fails to match.
    const auto [end, ec] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), out);
    if (ec != std::errc() || end == rest_.data()) return false;
    // The writer's form only: no sign on an unsigned, no leading zeros.
    const std::string_view digits(rest_.data(), static_cast<std::size_t>(end - rest_.data()));
    if (digits.starts_with("-0") || (digits.size() > 1 && digits[0] == '0')) return false;
    rest_.remove_prefix(digits.size());
    return true;
  }
  bool done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

/// A file's entry in the writer's form, then `tail`.
bool quick_entry(Cursor& at, PlacedFile& file, std::string_view tail) {
  // Steps run left to right and stop at the first mismatch, leaving `file` partly filled, so
  // callers must drop it on false. The closing done() refuses text after the tail.
  return at.literal("{\"path\": ") && at.string(file.path) && at.literal(", \"id\": ") && at.string(file.id) &&
         at.literal(", \"size\": ") && at.number(file.size) && at.literal(", \"mtime_ns\": ") &&
         at.number(file.mtime_ns) && at.literal(", \"ctime_ns\": ") && at.number(file.ctime_ns) && at.literal(tail) &&
         at.done();
}

/// The line in the writer's form; nothing for any other form.
std::optional<JournalLine> quick_line(std::string_view line, bool head) {
  JournalLine out;
  Cursor at(line);
  if (head) {
    out.kind = JournalLine::Kind::Head;
    if (at.literal("{\"key\": ") && at.string(out.key) && at.literal(", \"folder\": ") && at.string(out.folder) &&
        at.literal("}") && at.done()) {
      return out;
    }
    return std::nullopt;
  }
  if (at.literal("{\"placed\": ")) {
    out.kind = JournalLine::Kind::Placed;
    return quick_entry(at, out.file, "}}") ? std::optional(std::move(out)) : std::nullopt;
  }
  if (at.literal("{\"placing\": ")) {
    out.kind = JournalLine::Kind::Placing;
    return quick_entry(at, out.file, "}}") ? std::optional(std::move(out)) : std::nullopt;
  }
  if (at.literal("{\"made\": ")) {
    out.kind = JournalLine::Kind::Made;
    // For a Made line `folder` holds the name of the folder made, not the download's folder as in
    // a Head.
    if (at.string(out.folder) && at.literal(", \"id\": ") && at.string(out.id) && at.literal("}") && at.done()) return out;
  }
  return std::nullopt;
}

std::optional<PlacedFile> entry_of(const Json& entry) {
  const Json* path = base::json::find(entry, "path");
  const Json* id = base::json::find(entry, "id");
  const Json* size = base::json::find(entry, "size");
  const Json* mtime = base::json::find(entry, "mtime_ns");
  const Json* ctime = base::json::find(entry, "ctime_ns");
  // The same demands as RecordReader makes of an entry: size unsigned, times any whole number.
  // is_number_integer() also holds for unsigned numbers.
  if (!path || !path->is_string() || !id || !id->is_string() || !size || !size->is_number_unsigned() || !mtime ||
      !mtime->is_number_integer() || !ctime || !ctime->is_number_integer()) {
    return std::nullopt;
  }
  return PlacedFile{path->get<std::string>(), id->get<std::string>(), size->get<std::uintmax_t>(),
                    mtime->get<std::int64_t>(), ctime->get<std::int64_t>()};
}

/// The line read as a whole document, as any form of it may come.
std::optional<JournalLine> whole_line(std::string_view line, bool head) {
  Json doc;
  try {
    doc = base::json::parse(line);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Starts as Other and stays so when the JSON is valid but fits no known line. Callers can thus
  // tell an unknown line from an unreadable one, which gives nothing.
  JournalLine out;
  if (head) {
    const Json* key = base::json::find(doc, "key");
    const Json* folder = base::json::find(doc, "folder");
    if (key && key->is_string() && folder && folder->is_string()) {
      out.kind = JournalLine::Kind::Head;
      out.key = key->get<std::string>();
      out.folder = folder->get<std::string>();
    }
    return out;
  }
  // The first name found decides: a "placed" with a faulty entry gives Other, even if the line
  // also holds a valid "placing".
  if (const Json* placed = base::json::find(doc, "placed")) {
    if (auto file = entry_of(*placed)) {
      out.kind = JournalLine::Kind::Placed;
      out.file = std::move(*file);
    }
  } else if (const Json* placing = base::json::find(doc, "placing")) {
    if (auto file = entry_of(*placing)) {
      out.kind = JournalLine::Kind::Placing;
      out.file = std::move(*file);
    }
  } else if (const Json* made = base::json::find(doc, "made")) {
    const Json* id = base::json::find(doc, "id");
    if (made->is_string() && id && id->is_string()) {
      out.kind = JournalLine::Kind::Made;
      out.folder = made->get<std::string>();
      out.id = id->get<std::string>();
    }
  }
  return out;
}

}  // namespace

void write_record(const std::function<void(std::string_view)>& out, std::string_view key, const PlacedFiles& record) {
  std::string piece = "{\n  \"key\": ";
  add_string(piece, key);
  piece += ",\n  \"folder\": ";
  add_string(piece, record.folder);
  // A missing list and an empty one stay distinct: no member is written for the first and
  // "folders": [] for the second, and read_record gives each back as it was.
  if (record.folders) {
    piece += ",\n  \"folders\": [";
    for (std::size_t i = 0; i < record.folders->size(); ++i) {
      piece += i ? ", " : "";
      add_string(piece, (*record.folders)[i]);
    }
    piece += "]";
  }
  if (!record.folder_ids.empty()) {
    piece += ",\n  \"folder_ids\": {";
    bool first = true;
    for (const auto& [name, id] : record.folder_ids) {
      piece += first ? "" : ", ";
      first = false;
      add_string(piece, name);
      piece += ": ";
      add_string(piece, id);
    }
    piece += "}";
  }
  piece += ",\n  \"files\": [";
  for (std::size_t i = 0; i < record.files.size(); ++i) {
    piece += i ? ",\n    " : "\n    ";
    add_entry(piece, record.files[i]);
    // Checked after each whole entry, so a piece can run somewhat past 64 KiB. The text handed to
    // `out` is reused afterwards, so `out` must use or copy it before it returns.
    if (piece.size() >= 64 * 1024) {
      out(piece);
      piece.clear();
    }
  }
  // Without files the list closes on its own line as "files": []; otherwise the bracket goes on a
  // line below the last entry.
  piece += record.files.empty() ? "]\n}" : "\n  ]\n}";
  out(piece);
}

std::optional<PlacedFiles> read_record(int fd, std::string_view key, std::size_t max_bytes) {
  Chars::Source source{fd, max_bytes};
  // A byte-order mark is no part of a record this program writes.
  Chars first(source);
  // Constructing `first` has already loaded the first piece, so its opening bytes can be examined
  // without consuming them.
  if (source.end >= 3 && std::string_view(source.buffer.data(), 3) == "\xEF\xBB\xBF") return std::nullopt;
  RecordReader reader(key);
  bool parsed = false;
  try {
    parsed = Json::sax_parse(first, Chars(), &reader);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // A good parse is not enough: the input may have been cut by the limit or a read error just
  // after a complete document.
  if (!parsed || source.too_long || source.failed) return std::nullopt;
  return reader.record();
}

std::string head_line(std::string_view key, std::string_view folder) { return texts_line("key", key, "folder", folder); }

std::string placing_line(const PlacedFile& file) { return file_line("placing", file); }

std::string placed_line(const PlacedFile& file) { return file_line("placed", file); }

std::string made_line(std::string_view name, std::string_view id) { return texts_line("made", name, "id", id); }

std::optional<JournalLine> read_journal_line(std::string_view line, bool head) {
  // Nothing from quick_line means just that the form differs, so the full parse has the last word
  // on whether the line is readable.
  if (auto quick = quick_line(line, head)) return quick;
  return whole_line(line, head);
}

}  // namespace state::downloads::detail
