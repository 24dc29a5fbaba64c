// What the client's operations take and give back, already read (kaggle/wire.h): callers never
// see Kaggle's spellings.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"

namespace kaggle {

/// Seconds as Kaggle wrote them: a whole number stays whole ("42"), a fraction keeps its
/// fraction ("12.5"), so that a figure is shown as it was given.
using Seconds = std::variant<long long, double>;

// ---- kernels ---------------------------------------------------------------------------------

/// One kernel as Kaggle lists it.
struct KernelInfo {
  std::int64_t id = 0;
  std::optional<std::string> ref;  ///< "owner/slug"; nothing when Kaggle left it out
  std::optional<std::string> title;
  std::string author;
  std::string slug;
  std::string language;
  std::string kernel_type;
  std::optional<std::string> last_run_time;  ///< ISO 8601 text
  bool is_private = false;
  bool enable_gpu = false;
  bool enable_tpu = false;
  bool enable_internet = false;
  std::vector<std::string> category_ids;
  std::vector<std::string> dataset_sources;
  std::vector<std::string> kernel_sources;
  std::vector<std::string> competition_sources;
  std::vector<std::string> model_sources;
  std::int64_t total_votes = 0;
  std::optional<std::int64_t> current_version_number;
  std::string docker_image;
  std::string machine_shape;
};

struct KernelListRequest {
  bool mine = false;  ///< the user's own kernels ("PROFILE") instead of everyone's
  std::string search;
  int page = 1;
  int page_size = 20;  ///< at most 100
  std::string user;
  std::string sort_by;  ///< "" keeps Kaggle's default (HOTNESS)
  std::string language = "all";
  std::string kernel_type = "all";
  std::string output_type = "all";
  std::string dataset;
  std::string competition;
  std::string parent_kernel;
};

/// What a push sends: the code file's text and the settings of kernel-metadata.json.
struct KernelPushRequest {
  std::optional<std::int64_t> id;  ///< "id_no"; preferred over slug when given
  std::string slug;                ///< "owner/kernel-slug"
  std::string new_title;
  std::string text;
  std::string language;     ///< python, r, rmarkdown
  std::string kernel_type;  ///< script, notebook
  bool is_private = true;
  bool enable_gpu = false;
  bool enable_tpu = false;
  bool enable_internet = true;
  std::vector<std::string> dataset_sources;
  std::vector<std::string> competition_sources;
  std::vector<std::string> kernel_sources;
  std::vector<std::string> model_sources;
  std::vector<std::string> category_ids;
  std::string docker_image_pinning_type;
  std::string docker_image;
  std::string machine_shape;
  std::optional<int> session_timeout_seconds;
};

struct KernelPushResponse {
  std::string ref;
  std::optional<std::string> url;
  std::optional<std::int64_t> version_number;
  std::string error;  ///< "" when Kaggle accepted the push
  std::vector<std::string> invalid_tags;
  std::vector<std::string> invalid_dataset_sources;
  std::vector<std::string> invalid_competition_sources;
  std::vector<std::string> invalid_kernel_sources;
  std::vector<std::string> invalid_model_sources;
  std::optional<std::int64_t> kernel_id;
};

/// The run state of a kernel's latest version.
struct KernelStatus {
  std::string status;  ///< bare upper-case member name ("COMPLETE", "CANCEL_ACKNOWLEDGED"), "" when absent
  std::string failure_message;
  std::optional<std::int64_t> kernel_session_id;  ///< not in Kaggle's current answer
  std::optional<Seconds> running_duration;        ///< not in Kaggle's current answer
};

/// Decides which output files are fetched, by their name as Kaggle gives it.
using OutputFilter = std::function<bool(const std::string& file_name)>;

/// An output file that did not come down, though the others went on.
struct FailedOutput {
  std::string name;              ///< as Kaggle gives it
  std::filesystem::path target;  ///< where it would have gone
  std::string reason;            ///< the text of its last failure, or why it could not be saved
  /// For a name that makes no path of the folder: how it is named instead (quoted, escaped).
  std::string shown = {};

  bool operator==(const FailedOutput&) const = default;
};

struct KernelOutput {
  std::vector<std::filesystem::path> files;     ///< every output file written, in Kaggle's order
  std::optional<std::filesystem::path> log;     ///< <dest>/<slug>.log when Kaggle had a log
  std::vector<FailedOutput> failed;             ///< files that did not come down
  /// Kaggle refused the fresh listing, or a page of the first after its first, as a login
  /// (401/403): its answer's text. What came, the log included, was kept all the same.
  std::optional<std::string> listing_refused;
  /// A page of the first listing after its first that could not be had otherwise (a server
  /// error, no answer, one that cannot be read): what came, the log included, was kept all the
  /// same, and this failure is for the caller to end with.
  std::exception_ptr listing_failed;
};

struct KernelFile {
  std::string name;
  std::int64_t size = 0;
  std::string creation_date;
};

struct KernelFilesPage {
  std::vector<KernelFile> files;
  std::string next_page_token;
};

struct KernelPullResult {
  std::filesystem::path code_file;
  std::optional<std::filesystem::path> metadata_file;
  std::vector<FailedOutput> failed;  ///< the files the disk had no room for
  /// The kernel's newest version as the answer that brought the source named it: the source is
  /// that version's, whatever was asked.
  std::optional<std::int64_t> current_version;
};

struct CancelSessionResponse {
  std::string error_message;  ///< "" when Kaggle accepted the cancel
};

/// One event of a kernel's log, whichever form Kaggle sent it in: an event of the live stream,
/// an element of a finished log's list, or a line of a plain-text log.
struct LogEvent {
  std::string stream_name;     ///< "stdout", "stderr"; "" when the event names none
  std::optional<double> time;  ///< seconds into the run, when given
  /// What the run wrote, its line ends kept; a value that is not text in its Python text form.
  /// Nothing when the event carries none (or null), or LogStream hid all of it.
  std::optional<std::string> text;
  /// JSON that is no object: it takes its place among the events, but nothing in it is read.
  bool malformed = false;
  /// Set by LogStream: a print of the event's text as Kaggle sent it, before anything in it was
  /// hidden (of a text too long to be read whole, only that it is long). Replays of one run's
  /// log give equal prints at equal places; another run's differ.
  std::size_t print = 0;

  /// Equal by what they hold as read; the print is no part of it.
  bool operator==(const LogEvent& other) const {
    return stream_name == other.stream_name && time == other.time && text == other.text && malformed == other.malformed;
  }
};

// ---- datasets --------------------------------------------------------------------------------

struct DatasetInfo {
  std::int64_t id = 0;
  std::string ref;
  std::string title;
  std::string subtitle;
  std::string owner_name;
  std::string owner_ref;
  std::string creator_name;
  std::string url;
  std::string license_name;
  std::int64_t total_bytes = 0;
  std::optional<std::string> last_updated;
  std::int64_t download_count = 0;
  std::int64_t vote_count = 0;
  std::int64_t view_count = 0;
  std::int64_t kernel_count = 0;
  std::optional<std::int64_t> current_version_number;
  bool is_private = false;
  double usability_rating = 0;

  bool operator==(const DatasetInfo&) const = default;
};

struct DatasetListRequest {
  bool mine = false;
  std::string search;
  std::string user;
  int page = 1;
  std::optional<int> page_size;
  std::string sort_by;  ///< "" keeps Kaggle's default (hottest)
  std::string page_token;
};

struct DatasetPage {
  std::vector<DatasetInfo> datasets;
  std::string next_page_token;
};

struct DatasetFile {
  std::string name;
  std::string ref;
  std::int64_t total_bytes = 0;
  std::optional<std::string> creation_date;
};

struct DatasetFilesPage {
  std::vector<DatasetFile> files;
  std::string error_message;
  std::string next_page_token;
};

/// A local file to upload under `name`.
struct UploadFile {
  std::filesystem::path path;
  std::string name;
  std::string description;
  base::Json columns = base::Json::array();
};

struct DatasetNewRequest {
  std::string owner_slug;
  std::string slug;
  std::string title;
  std::string license_name = "other";
  bool is_private = true;
  std::string subtitle;
  std::string description;
  std::vector<std::string> category_ids;
  std::vector<UploadFile> files;
};

struct DatasetVersionRequest {
  std::string owner_slug;
  std::string dataset_slug;
  std::optional<std::int64_t> id;  ///< addresses the dataset by number instead
  std::string version_notes;
  bool delete_old_versions = false;
  std::string subtitle;
  std::string description;
  std::vector<std::string> category_ids;
  std::vector<UploadFile> files;
};

struct DatasetCreateResponse {
  std::string ref;
  std::string url;
  std::string status;
  std::string error;
  std::vector<std::string> invalid_tags;
};

// ---- quota -----------------------------------------------------------------------------------

/// One accelerator's weekly quota, in seconds.
struct QuotaBucket {
  std::optional<double> used_seconds;
  std::optional<double> reserved_seconds;
  std::optional<double> total_seconds;
  std::optional<double> minimum_seconds;
  bool pay_to_scale = false;
  bool has_ever_run = false;
};

struct QuotaView {
  std::optional<QuotaBucket> gpu;
  std::optional<QuotaBucket> tpu;
  std::optional<std::string> refresh_time;  ///< ISO 8601 text
};

}  // namespace kaggle
