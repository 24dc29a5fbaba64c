// Client operations that move files: run outputs, kernel sources, dataset archives, uploads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <optional>
#include <set>

#include "base/error.h"
#include "base/file.h"
#include "base/path.h"
#include "base/project_files.h"
#include "base/python_text.h"
#include "base/text.h"
#include "kaggle/client.h"
#include "kaggle/download.h"
#include "kaggle/credentials.h"
#include "kaggle/errors.h"
#include "kaggle/kept_log.h"
#include "kaggle/refs.h"
#include "kaggle/secret_text.h"
#include "kaggle/temp_file.h"
#include "kaggle/url.h"
#include "kaggle/wire.h"

namespace kaggle {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view KERNELS = "kernels.KernelsApiService";
constexpr int MAX_OUTPUT_PAGES = 1000;
constexpr int MAX_UPLOAD_TRIES = 10;

/// Why an output whose name would leave the folder is not saved.
constexpr std::string_view LEAVES = "its name would leave the folder";
/// Why a file is not saved at a place an output file of the listing came to first.
constexpr std::string_view NAME_TAKEN = "an output file of that name came before it";
/// Why the run's log is not saved where an output file of its name was saved.
constexpr std::string_view LOG_NAME_TAKEN = "the run's log: an output file of that name was saved there";

/// Where an output file named by Kaggle goes, or why it goes nowhere. The name is a path below
/// `dest` with its "." and ".." worked out as Python's os.path.normpath does: one that stays
/// inside goes to that place, never through the folders it names on the way out and back.
struct Placement {
  std::optional<fs::path> target;
  std::string_view refusal;
};
Placement place_output(const fs::path& dest, const std::string& name) {
  if (name.empty()) return {{}, "its name is empty"};
  if (name.find('\0') != std::string::npos) return {{}, "its name holds a NUL character"};
  // What Kaggle cannot read it sends as U+FFFD: no file is named so on purpose.
  if (name.find("\xEF\xBF\xBD") != std::string::npos) return {{}, "its name holds a character that could not be read"};
  if (name.back() == '/') return {{}, "its name ends in \"/\", as a folder's does"};
  if (name.front() == '/') return {{}, LEAVES};
  std::vector<std::string> parts;
  for (std::string& part : base::text::split(name, "/")) {
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.push_back(std::move(part));
    } else if (parts.empty()) {
      return {{}, LEAVES};
    } else {
      parts.pop_back();
    }
  }
  if (parts.empty()) return {{}, "its name is the folder itself"};
  fs::path target = dest;
  for (const std::string& part : parts) target /= part;
  if (!base::path::is_within(dest, target)) return {{}, LEAVES};  // through a link
  return {fs::path(base::path::text(target)), {}};
}

/// Why a file that did not fit on the disk failed.
constexpr std::string_view NO_ROOM = "the disk is full";

/// Why a write failed for want of room, when it did: no room left on the disk, or a file larger
/// than the system allows (a file-size limit, say). A smaller file may still fit.
std::optional<std::string> no_room(int err) {
  if (base::is_disk_full(err)) return std::string(NO_ROOM);
  if (err == EFBIG) return "it is larger than the system allows";
  return std::nullopt;
}

/// Why an output cannot be saved, when the cause is the file's own: something already in its
/// place, a name or path longer than the system allows, or no room for it (no_room; a failed one
/// gives its room back). Nothing for a cause every file would meet alike (a read-only disk, no
/// permission): that one ends the download.
std::optional<std::string> unsaveable_reason(int err, const fs::path& target) {
  if (auto reason = no_room(err)) return reason;
  switch (err) {
    case EISDIR: return "a folder of that name is already there";
    case EEXIST:
    case ENOTDIR: return "a file is in the way of one of its folders";
    case ELOOP: return "too many links along its path";
    case ENAMETOOLONG:
      if (target.native().size() >= PATH_MAX) return "its path is longer than the system allows";
      return "its name is longer than the system allows";
    default: return std::nullopt;
  }
}

/// The folders one output file needs, removed again (deepest first) unless kept: a name the
/// system refuses part-way down leaves none of the empty folders made for it. Works on one
/// text and the lengths of its prefixes, as a name may be thousands of folders deep.
class NewFolders {
 public:
  /// Makes `dir` and whichever of its parents are missing.
  explicit NewFolders(const fs::path& dir) : text_(dir.native()) {
    // A path too long to look at counts as missing: mkdir says where the system stops.
    std::vector<std::size_t> missing;
    struct stat st {};
    for (std::size_t n = text_.size(); n > 0 && !exists(n, st);) {
      missing.push_back(n);
      n = text_.rfind('/', n - 1);
      if (n == std::string::npos) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (at(*it, [](const char* p) { return ::mkdir(p, 0777); }) == 0) {
        made_.push_back(*it);
        continue;
      }
      int err = errno;
      if (err == EEXIST && at(*it, [&st](const char* p) { return ::stat(p, &st); }) == 0 && S_ISDIR(st.st_mode)) {
        continue;
      }
      undo();
      base::throw_os_error("Cannot create folder " + text_.substr(0, *it), err);
    }
  }
  ~NewFolders() { undo(); }
  NewFolders(const NewFolders&) = delete;
  NewFolders& operator=(const NewFolders&) = delete;

  void keep() { made_.clear(); }

 private:
  /// Calls `op` with the first `n` bytes of the text as a C string.
  template <class Op>
  int at(std::size_t n, Op op) {
    char saved = text_[n];
    text_[n] = '\0';
    int result = op(text_.c_str());
    text_[n] = saved;
    return result;
  }
  bool exists(std::size_t n, struct stat& st) {
    return at(n, [&st](const char* p) { return ::lstat(p, &st); }) == 0;
  }
  void undo() {
    while (!made_.empty()) {
      if (at(made_.back(), [](const char* p) { return ::rmdir(p); }) != 0) break;
      made_.pop_back();
    }
    made_.clear();
  }

  std::string text_;
  std::vector<std::size_t> made_;
};

/// Fetches one output file to `target`, making the folders it needs. A path or a name over the
/// system's limit, or a folder already at `target`, is found before anything is made or fetched.
void save_output(const Transport& transport, const std::string& url, const fs::path& target) {
  if (target.native().size() >= PATH_MAX) base::throw_os_error("Cannot write " + target.string(), ENAMETOOLONG);
  for (const fs::path& part : target) {
    if (part.native().size() > NAME_MAX) base::throw_os_error("Cannot write " + target.string(), ENAMETOOLONG);
  }
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    base::throw_os_error("Cannot write " + target.string(), EISDIR);
  }
  NewFolders folders(target.parent_path());
  download_to_file(transport, transport.request("GET", url), target);
  folders.keep();
}

/// The pages of ListKernelSessionOutput from the first, each one's files handed to `visit` in
/// turn, until Kaggle gives no further token or `visit` has had enough (answers false).
template <class Page, class Visit>
void walk_output_pages(Page&& page, Visit&& visit) {
  std::string token;
  std::set<std::string> tokens_seen;
  for (int n = 0; n < MAX_OUTPUT_PAGES; ++n) {
    const base::Json answer = page(n, token);
    for (const auto& file : wire::array(answer, "files")) {
      if (!visit(file)) return;
    }
    token = wire::text(answer, "nextPageToken");
    // A token Kaggle repeats would page forever.
    if (token.empty() || !tokens_seen.insert(token).second) return;
  }
}

/// The run's log, written to a temp file beside its place as the first page of the listing
/// brings it. No room for it (no_room) makes it a failed file and gives its bytes back to the
/// files still to come.
class RunLog {
 public:
  /// Makes `dest`, the pull's folder, first: on a disk with no room even for that, the files
  /// are still tried, each failing alone.
  RunLog(const fs::path& dest, fs::path path) : path_(std::move(path)) {
    try {
      base::file::make_dirs(dest);
      temp_.emplace(path_);
    } catch (const base::OsError& e) {
      if (!base::is_disk_full(e.error_number())) throw;
    }
  }

  void append(std::string_view text) {
    if (text.empty()) return;
    if (!temp_) {
      if (!lost_) lost_ = std::string(NO_ROOM);  // not even its folder or its temp file fitted
      return;
    }
    try {
      temp_->append(text);
    } catch (const base::OsError& e) {
      lost_ = no_room(e.error_number());
      if (!lost_) throw;
      temp_.reset();
    }
  }

  void restart() {
    if (temp_) temp_->truncate();
  }

  /// After the files (a run's own output file keeps its name before the log does): the log
  /// moved into place when it has any text. One there was no room for, or whose place an
  /// output file of this run was saved at (`taken`), is added to `failed`; a name the disk
  /// cannot hold skips it with a note.
  std::optional<fs::path> keep(const std::function<void(std::string_view)>& note, std::vector<FailedOutput>& failed,
                               bool taken) {
    const std::string name = path_.filename().string();
    if (lost_) {
      failed.push_back({name, path_, *lost_});
      return std::nullopt;
    }
    if (!temp_ || temp_->size() == 0) return std::nullopt;
    if (taken) {
      failed.push_back({name, path_, std::string(LOG_NAME_TAKEN)});
      return std::nullopt;
    }
    try {
      temp_->move_to(path_);
      return path_;
    } catch (const base::OsError& e) {
      auto reason = unsaveable_reason(e.error_number(), path_);
      if (!reason) throw;
      if (no_room(e.error_number())) {
        failed.push_back({name, path_, *reason});
      } else {
        note("Skipped the run log " + base::python::repr(name) + ": " + *reason + "\n");
      }
      return std::nullopt;
    }
  }

 private:
  fs::path path_;
  std::optional<TempFile> temp_;
  std::optional<std::string> lost_;  // why some of its text found no room
};

/// True when a storage host's answer says the link itself is no good (expired, or its signature
/// refused), so that a fresh link may still fetch the file.
bool refused_link(int status) { return status == 400 || status == 401 || status == 403; }

/// The output files of one pull. Each is fetched as it is listed, and one that fails costs that
/// file alone. A file whose link was refused waits for a fresh listing and is fetched once more
/// under its new link; whatever still fails is named in the result, and so is every file not
/// saved for its name. Names are told without `secrets`, hidden before they are escaped.
class OutputFetch {
 public:
  OutputFetch(const Transport& transport, const fs::path& dest, const OutputFilter& filter,
              const std::vector<std::string>& secrets, KernelOutput& out)
      : transport_(transport), dest_(dest), filter_(filter), secrets_(secrets), out_(out) {}

  /// A file of the first listing.
  void listed(const base::Json& file) {
    std::string name = wire::text(file, "fileName");
    if (filter_ && !filter_(name)) return;
    const std::string hidden = hide_printed_secrets(name, secrets_);
    if (!base::text::valid_utf8(name)) {
      // No file name can be made of it that is the one Kaggle means: named as it is, escaped.
      out_.failed.push_back({name, dest_ / base::text::escape_ill_formed(hidden), "its name is not UTF-8"});
      return;
    }
    const Placement place = place_output(dest_, name);
    if (!place.target) {
      // No path of the folder: named in quotes, escaped, where it would have gone.
      const std::string quoted = base::python::repr(hidden);
      out_.failed.push_back({.name = name,
                             .target = fs::path(dest_.native() + "/" + quoted.substr(1, quoted.size() - 2)),
                             .reason = std::string(place.refusal),
                             .shown = quoted});
      return;
    }
    // Two outputs of one name: the first keeps it.
    if (!taken_.insert(place.target->native()).second) {
      out_.failed.push_back({name, *place.target, std::string(NAME_TAKEN)});
      return;
    }
    auto failed = fetch(name, wire::text(file, "url"), *place.target);
    if (!failed) return;
    (failed->link_refused ? stale_ : out_.failed).push_back(std::move(failed->output));
  }

  /// A file of the fresh listing: one that waits for a new link is fetched under it. False once
  /// none waits.
  bool relisted(const base::Json& file) {
    std::string name = wire::text(file, "fileName");
    auto it = std::find_if(stale_.begin(), stale_.end(), [&](const FailedOutput& f) { return f.name == name; });
    if (it != stale_.end()) {
      FailedOutput entry = std::move(*it);
      stale_.erase(it);
      if (auto failed = fetch(entry.name, wire::text(file, "url"), entry.target)) {
        out_.failed.push_back(std::move(failed->output));
      }
    }
    return waiting();
  }

  bool waiting() const { return !stale_.empty(); }

  /// Whether an output file was saved at `path`.
  bool saved(const fs::path& path) const {
    return std::find(out_.files.begin(), out_.files.end(), path) != out_.files.end();
  }

  /// The files no fresh link came for fail as they did at first.
  void finish() {
    for (auto& f : stale_) out_.failed.push_back(std::move(f));
    stale_.clear();
  }

 private:
  struct Failure {
    FailedOutput output;
    bool link_refused = false;
  };

  Failure failure(const std::string& name, const fs::path& target, const std::exception& e, bool link_refused) {
    auto lines = base::text::splitlines(e.what());
    return {{name, target, lines.empty() ? "" : base::text::strip(lines.front())}, link_refused};
  }

  // The failures that are the file's own come back: the storage host's answer, a transport
  // failure after the download's own repeats, an answer that cannot be read, a name the disk
  // cannot hold or no room left for it (whatever stands there stays). A failure every file
  // would meet alike (a read-only disk) and Ctrl-C end the pull.
  std::optional<Failure> fetch(const std::string& name, const std::string& url, const fs::path& target) {
    try {
      check_fetch_url(url, transport_.loopback_http());
      save_output(transport_, url, target);
      out_.files.push_back(target);
      return std::nullopt;
    } catch (const base::OsError& e) {
      auto reason = unsaveable_reason(e.error_number(), target);
      if (!reason) throw;
      return Failure{{name, target, *reason}, false};
    } catch (const HttpError& e) {
      return failure(name, target, e, refused_link(e.status()));
    } catch (const NetworkError& e) {
      return failure(name, target, e, false);
    } catch (const ProtocolError& e) {
      return failure(name, target, e, false);
    }
  }

  const Transport& transport_;
  const fs::path& dest_;
  const OutputFilter& filter_;
  const std::vector<std::string>& secrets_;
  KernelOutput& out_;
  std::vector<FailedOutput> stale_;  // refused links, waiting for a fresh listing
  std::set<std::string> taken_;      // the places the files listed go to
};

bool is_plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string source_extension(const std::string& kernel_type, const std::string& language) {
  if (kernel_type == "notebook") {
    if (language == "r") return ".irnb";
    if (language == "julia") return ".ijlnb";
    return ".ipynb";
  }
  if (language == "r") return ".R";
  if (language == "rmarkdown") return ".Rmd";
  if (language == "sqlite") return ".sql";
  if (language == "julia") return ".jl";
  return ".py";
}

/// The code_file of a kernel-metadata.json already in `dest`, when it is a plain file name.
std::optional<std::string> existing_code_file(const fs::path& dest) {
  try {
    auto bytes = base::file::read_small_if_exists(dest / base::KERNEL_METADATA_FILE,
                                                   {.max_bytes = base::PROJECT_DOCUMENT_MAX_BYTES});
    if (!bytes) return std::nullopt;
    auto meta = base::json::parse(*bytes);
    auto name = wire::opt_text(meta, "code_file");
    if (name && is_plain_file_name(*name)) return name;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

base::Json pulled_metadata(const base::Json& meta, const std::string& code_file, const std::string& language,
                           const std::string& kernel_type) {
  base::Json out = base::Json::object();
  out["id"] = wire::text(meta, "ref");
  if (auto id = wire::opt_int(meta, "id")) out["id_no"] = *id;
  out["title"] = wire::text(meta, "title");
  out["code_file"] = code_file;
  out["language"] = language;
  out["kernel_type"] = kernel_type;
  out["is_private"] = wire::boolean(meta, "isPrivate");
  out["enable_gpu"] = wire::boolean(meta, "enableGpu");
  out["enable_tpu"] = wire::boolean(meta, "enableTpu");
  out["enable_internet"] = wire::boolean(meta, "enableInternet");
  out["keywords"] = wire::texts(meta, "categoryIds");
  out["dataset_sources"] = wire::texts(meta, "datasetDataSources");
  out["kernel_sources"] = wire::texts(meta, "kernelDataSources");
  out["competition_sources"] = wire::texts(meta, "competitionDataSources");
  out["model_sources"] = wire::texts(meta, "modelDataSources");
  if (auto image = wire::opt_text(meta, "dockerImage"); image && !image->empty()) out["docker_image"] = *image;
  if (auto shape = wire::opt_text(meta, "machineShape"); shape && !shape->empty()) out["machine_shape"] = *shape;
  return out;
}

/// Writes one file of a pulled kernel, its folder made first. One there is no room for
/// (no_room) is added to `failed`, and the next is still tried.
void save_pulled(const fs::path& file, std::string_view text, std::vector<FailedOutput>& failed) {
  try {
    base::file::write_atomic(file, text, {.make_parents = true});
  } catch (const base::OsError& e) {
    auto reason = no_room(e.error_number());
    if (!reason) throw;
    failed.push_back({file.filename().string(), file, std::move(*reason)});
  }
}

/// The next byte the storage host wants, from a 308 answer's "Range: bytes=0-N". A host that
/// claims more than the file holds is not believed: resuming there would send nonsense.
std::uint64_t resume_offset(const http::Response& r, std::uint64_t size, const std::string& name) {
  auto range = r.headers.get("range");
  if (!range) return 0;
  auto dash = range->rfind('-');
  if (dash == std::string::npos) return 0;
  auto last = base::text::parse_int(range->substr(dash + 1));
  if (!last || *last < 0) return 0;
  if (static_cast<std::uint64_t>(*last) >= size) {
    throw ProtocolError("The storage host claims more of " + name + " than its " + std::to_string(size) + " bytes");
  }
  return static_cast<std::uint64_t>(*last) + 1;
}

class ReadFd {
 public:
  // Never through a link put in its place, and never waiting on a FIFO.
  explicit ReadFd(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)) {
    if (fd_ < 0) base::throw_os_error("Cannot read " + path.string(), errno);
  }
  ~ReadFd() { ::close(fd_); }
  ReadFd(const ReadFd&) = delete;
  ReadFd& operator=(const ReadFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

KernelOutput Client::kernels_output(std::string_view kernel_ref, const fs::path& dest, const OutputFilter& filter) {
  auto ref = kernel(kernel_ref);
  KernelOutput out;
  // The first page carries the log, however long: it goes to a temp file as it arrives.
  auto list = [&](int page, const std::string& token, const StreamReader& log) {
    base::Json body = {{"userName", ref.owner}, {"kernelSlug", ref.slug}, {"pageSize", 100}};
    if (!token.empty()) body["pageToken"] = token;
    // Every page is read as it arrives: a name that is no UTF-8 costs that file alone.
    if (page == 0) return read_log_answer(body, log);
    return read_log_answer(body, {.take = [](std::string_view) {}, .restart = [] { return true; }});
  };
  RunLog log(dest, dest / (ref.slug + ".log"));
  // The log is kept as Kaggle stores it, never a credential present or a token in its texts.
  const std::vector<std::string> secrets = secrets_with_present(&auth());
  std::optional<KeptLog> kept;
  auto keep_afresh = [&] { kept.emplace(secrets, [&log](std::string_view text) { log.append(text); }); };
  keep_afresh();
  auto notes = [this](std::string_view text) { note(text); };
  OutputFetch fetch(transport_, dest, filter, secrets, out);
  int pages = 0;
  try {
    walk_output_pages(
        [&](int page, const std::string& token) {
          auto answer = list(page, token, {.take = [&](std::string_view text) { kept->feed(text); },
                                           .restart = [&] {
                                             log.restart();
                                             keep_afresh();
                                             return true;
                                           }});
          if (page == 0) kept->finish();
          ++pages;
          return answer;
        },
        [&](const base::Json& file) {
          fetch.listed(file);
          return true;
        });
  } catch (const HttpError& e) {
    // A later page that fails: the log and the files already here are kept, as after a refused
    // fresh listing, and the failure ends the pull once they are told.
    if (pages == 0) throw;
    if (e.status() == 401 || e.status() == 403) {
      out.listing_refused = e.what();
    } else {
      out.listing_failed = std::current_exception();
    }
  } catch (const NetworkError&) {
    if (pages == 0) throw;
    out.listing_failed = std::current_exception();
  } catch (const ProtocolError&) {
    if (pages == 0) throw;
    out.listing_failed = std::current_exception();
  }
  if (fetch.waiting() && !out.listing_refused && !out.listing_failed) {
    // Signed links expire: the files whose link was refused are asked for once more, under the
    // links of a fresh listing. A fresh listing Kaggle cannot give leaves them failed as they
    // were. One it refuses as a login is said, for the caller to end as a refused sign-in
    // once what came (the log included) is kept.
    const StreamReader skip_log{.take = [](std::string_view) {}, .restart = [] { return true; }};
    try {
      walk_output_pages([&](int page, const std::string& token) { return list(page, token, skip_log); },
                        [&](const base::Json& file) { return fetch.relisted(file); });
    } catch (const HttpError& e) {
      if (e.status() == 401 || e.status() == 403) out.listing_refused = e.what();
    } catch (const NetworkError&) {
    } catch (const ProtocolError&) {
    }
  }
  fetch.finish();
  out.log = log.keep(notes, out.failed, fetch.saved(fs::path(base::path::text(dest / (ref.slug + ".log")))));
  return out;
}

KernelPullResult Client::kernels_pull(std::string_view kernel_ref, const fs::path& dest, bool metadata,
                                      std::optional<double> within_seconds) {
  auto ref = kernel(kernel_ref);
  std::string slug = ref.version ? ref.slug + "/" + std::to_string(*ref.version) : ref.slug;
  auto answer = call(KERNELS, "GetKernel", {{"userName", ref.owner}, {"kernelSlug", slug}}, Repeat::Safe,
                     LARGE_ANSWER_LIMIT, Answer::Any, within_seconds);
  const auto& meta = wire::object(answer, "metadata");
  const auto& blob = wire::object(answer, "blob");
  auto language = base::text::lower_ascii(wire::enum_name(wire::member(blob, "language"), "LANGUAGE_"));
  if (language.empty()) language = base::text::lower_ascii(wire::text(meta, "language"));
  auto kernel_type = base::text::lower_ascii(wire::enum_name(wire::member(blob, "kernelType"), "KERNEL_TYPE_"));
  if (kernel_type.empty()) kernel_type = base::text::lower_ascii(wire::text(meta, "kernelType"));

  // The file is named after our own checked reference, never after a name in the answer.
  std::string name = existing_code_file(dest).value_or(ref.slug + source_extension(kernel_type, language));
  KernelPullResult result;
  result.current_version = wire::opt_int(meta, "currentVersionNumber");
  result.code_file = dest / name;
  save_pulled(result.code_file, wire::text(blob, "source"), result.failed);
  if (metadata) {
    result.metadata_file = dest / base::KERNEL_METADATA_FILE;
    save_pulled(*result.metadata_file, base::json::pretty(pulled_metadata(meta, name, language, kernel_type)),
                result.failed);
  }
  return result;
}

std::optional<std::int64_t> Client::kernels_version(std::string_view kernel_ref, std::optional<double> within_seconds) {
  auto ref = kernel(kernel_ref);
  // The answer carries the source too, as long as the notebook: it is passed over as it arrives.
  constexpr std::string_view members[] = {"metadata"};
  auto answer = call_members(KERNELS, "GetKernel", {{"userName", ref.owner}, {"kernelSlug", ref.slug}}, Repeat::Safe,
                             members, Answer::Any, within_seconds);
  return wire::opt_int(wire::object(answer, "metadata"), "currentVersionNumber");
}

fs::path Client::dataset_download_files(std::string_view dataset_ref, const fs::path& dest) {
  auto ref = parse_ref(dataset_ref, "dataset", auth_ ? auth_->username : "");
  base::Json body = {{"ownerSlug", ref.owner}, {"datasetSlug", ref.slug}};
  if (ref.version) body["datasetVersionNumber"] = *ref.version;
  auto req = transport_.request("POST", base_url() + "/v1/datasets.DatasetApiService/DownloadDataset");
  req.headers = {"Content-Type: application/json"};
  req.body = body.dump();
  req.auth = &auth();
  base::file::make_dirs(dest);
  fs::path target = dest / (ref.slug + ".zip");
  download_to_file(transport_, std::move(req), target);
  return target;
}

std::string Client::upload_blob(const UploadFile& file, std::string_view type) {
  ReadFd fd(file.path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) base::throw_os_error("Cannot read " + file.path.string(), errno);
  if (!S_ISREG(st.st_mode)) throw base::OsError("Not a regular file: " + file.path.string(), EINVAL);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  base::Json start_body = {{"type", type},
                           {"name", file.name},
                           {"contentLength", size},
                           {"lastModifiedEpochSeconds", static_cast<std::int64_t>(st.st_mtime)}};

  std::string token, url;
  auto start = [&] {
    auto answer = call("blobs.BlobApiService", "StartBlobUpload", start_body, Repeat::Safe);
    token = wire::text(answer, "token");
    url = wire::text(answer, "createUrl");
    if (token.empty() || url.empty()) throw ProtocolError("Kaggle did not open an upload for " + file.name);
    check_fetch_url(url, transport_.loopback_http());
  };
  start();

  std::uint64_t offset = 0;
  std::exception_ptr last;
  for (int attempt = 1; attempt <= MAX_UPLOAD_TRIES; ++attempt) {
    if (attempt > 1) transport_.clock().sleep_for(base::seconds(std::min(8.0, 0.5 * attempt)));
    // Send what the storage host still lacks.
    try {
      auto req = transport_.request("PUT", url);
      req.headers = {"Content-Type: application/octet-stream"};
      if (offset == size && size > 0) {
        req.headers.push_back("Content-Range: bytes */" + std::to_string(size));  // all there: only finish
      } else if (offset > 0) {
        req.headers.push_back("Content-Range: bytes " + std::to_string(offset) + "-" + std::to_string(size - 1) + "/" +
                              std::to_string(size));
      }
      req.upload = http::UploadBody{fd.get(), offset, size - offset};
      auto response = http::Transfer(req).run();
      if (response.status == 200 || response.status == 201) return token;
      if (response.status == 308) {
        offset = resume_offset(response, size, file.name);
        continue;
      }
      if (response.status == 404) {  // the upload session expired
        start();
        offset = 0;
        continue;
      }
      if (response.status < 500) throw transport_.error_of(response);
      last = std::make_exception_ptr(transport_.error_of(response));
    } catch (const NetworkError&) {
      last = std::current_exception();
    }
    // Ask how much arrived before the failure.
    try {
      auto probe = transport_.request("PUT", url);
      probe.headers = {"Content-Range: bytes */" + std::to_string(size)};
      probe.upload = http::UploadBody{fd.get(), 0, 0};
      auto response = http::Transfer(probe).run();
      if (response.status == 200 || response.status == 201) return token;
      if (response.status == 308) {
        offset = resume_offset(response, size, file.name);
      } else if (response.status == 404) {
        start();
        offset = 0;
      } else if (response.status < 500) {
        throw transport_.error_of(response);
      }
    } catch (const NetworkError&) {
      last = std::current_exception();
    }
  }
  if (last) std::rethrow_exception(last);
  throw NetworkError("Upload of " + file.name + " did not complete");
}

}  // namespace kaggle
