// Our Kaggle client: Kaggle's public RPC API (POST {base}/v1/{service}/{Method}, Bearer or Basic),
// its live-log stream, signed-URL downloads and resumable blob uploads.
//
// Build a Client, call authenticate() once, then share it between threads: the operations keep
// no per-call state and may run concurrently. Nothing here writes to standard output; warnings
// go to the `note` sink.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kaggle/http.h"
#include "kaggle/log_stream.h"
#include "kaggle/refs.h"
#include "kaggle/transport.h"
#include "kaggle/types.h"

namespace kaggle {

struct ClientOptions {
  /// Time-outs, waits and repeats; `base_url` is filled from KAGGLE_API_ENDPOINT when empty.
  TransportOptions transport;
  /// Warnings and notes (a key file others can read, output names refused); standard error
  /// when empty.
  std::function<void(std::string_view)> note;
};

class Client {
 public:
  /// Opens libcurl (throws base::LibraryMissing when it is not installed) and settles the API base
  /// (throws base::ValueError for a KAGGLE_API_ENDPOINT that is not https or loopback http).
  explicit Client(ClientOptions options = {});

  // ---- sign-in ----

  /// Reads the credentials (see load_credentials); no request is made. Throws CredentialsError.
  void authenticate();
  /// Signs in with the given credentials instead; nothing is read. For checking them before
  /// they are stored anywhere.
  void authenticate(http::Credentials credentials);
  /// "username" gives the signed-in user name (for a token, once verify() or the credentials
  /// named it); other names give nothing (the key and the token never).
  std::optional<std::string> get_config_value(std::string_view name) const;
  /// One cheap signed request, so that wrong credentials show at sign-in: the quota view for a
  /// key; for a token, Kaggle's introspection of it, whose user becomes the signed-in user name.
  /// A token Kaggle does not take throws TokenRefused.
  void verify();
  /// The API base in use, e.g. "https://api.kaggle.com".
  const std::string& base_url() const { return transport_.options().base_url; }

  // ---- kernels ----

  std::vector<KernelInfo> kernels_list(const KernelListRequest& request);
  /// Pushes a project (see push_request). Never repeated: a failure after sending may still
  /// have started a run, and its error says so.
  KernelPushResponse kernels_push(const KernelPushRequest& request);
  /// With `within_seconds`, the question and its repeats end by then, answered or not. `paced`:
  /// its asker asks again on its own cadence, and a 429 is thrown at once (Repeat::Paced).
  KernelStatus kernels_status(std::string_view kernel_ref, std::optional<double> within_seconds = std::nullopt,
                              bool paced = false);
  /// Opens the live log; events come from LogStream::next. While the run is queued Kaggle holds
  /// the request up to LOG_URL_WAIT_SECONDS, then fails it.
  std::unique_ptr<LogStream> kernels_logs_stream(std::string_view kernel_ref);
  /// The run's whole log as its text (masked_log: readable_log without a credential present or
  /// a token); "" when none. Bytes that are no UTF-8 read as U+FFFD, each.
  std::string kernels_logs(std::string_view kernel_ref);
  /// The same text handed to `on_text` piece by piece as it arrives, however long
  /// (FinishedLogText). Throws WholeLogNeeded, having handed nothing on, for a log that only
  /// kernels_logs reads as that text.
  void kernels_logs_each(std::string_view kernel_ref, const std::function<void(std::string_view text)>& on_text);
  /// Downloads the run's output files into `dest` (subfolders as Kaggle names them), those
  /// `filter` accepts when given, and writes the log to `dest`/<slug>.log unless an output file
  /// took that name (then the log is named in `failed`). A file whose name makes no file of `dest`
  /// (absolute, climbing out, empty, the folder itself, a folder's, holding NUL or U+FFFD), or
  /// that an earlier file of the listing already named, is not saved and is named in `failed`;
  /// a failure of the disk itself (read-only, no permission) is thrown. A file whose download fails, that
  /// the disk cannot hold under its name (a folder already there, a file in the way of its
  /// folders, a name or path over the system's limit) or has no room for (the disk full, the
  /// file over the system's size limit), costs that file alone and is named in `failed`, the
  /// log too when it found no room; one whose signed link was
  /// refused (400, 401, 403) is fetched once more under a fresh listing's link. A fresh listing,
  /// or a page after the first, refused as a login ends the fetching there and is said in
  /// `listing_refused`.
  KernelOutput kernels_output(std::string_view kernel_ref, const std::filesystem::path& dest,
                              const OutputFilter& filter = {});
  KernelFilesPage kernels_list_files(std::string_view kernel_ref, const std::string& page_token, int page_size);
  /// Writes the kernel's source into `dest` (named after an existing kernel-metadata.json's
  /// code_file when it is a plain file name, else <slug>.<extension>), and with `metadata`
  /// also kernel-metadata.json. A file there is no room for (as for kernels_output) is named
  /// in `failed`, the other still written. With `within_seconds`, the request and its repeats
  /// end by then, answered or not.
  KernelPullResult kernels_pull(std::string_view kernel_ref, const std::filesystem::path& dest, bool metadata,
                                std::optional<double> within_seconds = std::nullopt);
  /// The number of the kernel's newest version, as GetKernel's metadata gives it: each push (ours,
  /// another terminal's, the web editor's) makes the next one. Nothing when the answer holds none.
  /// With `within_seconds`, the question and its repeats end by then, answered or not.
  std::optional<std::int64_t> kernels_version(std::string_view kernel_ref,
                                              std::optional<double> within_seconds = std::nullopt);
  /// Asks Kaggle to cancel a session by its number. Never repeated.
  CancelSessionResponse cancel_kernel_session(std::int64_t kernel_session_id);

  // ---- datasets ----

  /// A page of ListDatasets; an answer that is no JSON object is a ProtocolError ({} is a page
  /// of none: proto JSON leaves an empty list out).
  DatasetPage dataset_list_with_response(const DatasetListRequest& request);
  std::vector<DatasetInfo> dataset_list(const DatasetListRequest& request);
  /// A page of ListDatasetFiles; an answer that is no JSON object is a ProtocolError.
  DatasetFilesPage dataset_list_files(std::string_view dataset_ref, const std::string& page_token);
  /// Downloads the dataset's zip archive to `dest`/<slug>.zip and returns that path.
  std::filesystem::path dataset_download_files(std::string_view dataset_ref, const std::filesystem::path& dest);
  /// Uploads the files and creates the dataset. Throws Rejected when Kaggle refuses it.
  DatasetCreateResponse dataset_create_new(const DatasetNewRequest& request);
  /// Uploads the files and adds a version. Throws Rejected when Kaggle refuses it.
  DatasetCreateResponse dataset_create_version(const DatasetVersionRequest& request);
  /// The processing state in lower case ("ready", "not_yet_persisted", …). Kaggle answers this
  /// for the dataset's owner only (404 for anyone else); an answer that is no JSON object is a
  /// ProtocolError.
  std::string dataset_status(std::string_view dataset_ref);
  /// The dataset as Kaggle shows it to this account: answers for any dataset the account can
  /// see (public ones and its own); 404 otherwise. An answer that is no JSON object is a
  /// ProtocolError.
  DatasetInfo dataset_view(std::string_view dataset_ref);
  /// Uploads one file by the resumable blob protocol; returns the token a create request takes.
  std::string upload_blob(const UploadFile& file, std::string_view type = "DATASET");

  // ---- account ----

  QuotaView quota_view();

 private:
  base::Json call(std::string_view service, std::string_view method, const base::Json& body, Repeat repeat,
                  std::size_t answer_limit = http::DEFAULT_BODY_LIMIT, Answer answer = Answer::Any,
                  std::optional<double> within_seconds = std::nullopt);
  /// call() that keeps only the top-level `members` of the answer, read as it arrives
  /// (Transport::rpc_members): for an answer of which a few members are read, however long.
  base::Json call_members(std::string_view service, std::string_view method, const base::Json& body, Repeat repeat,
                          std::span<const std::string_view> members, Answer answer = Answer::Object,
                          std::optional<double> within_seconds = std::nullopt);
  /// ListKernelSessionOutput read as it arrives: the log as Kaggle stores it (usually a JSON
  /// array of events), decoded from the answer, to `log`, the other members returned.
  base::Json read_log_answer(const base::Json& body, const StreamReader& log);
  Ref kernel(std::string_view text) const;
  void note(std::string_view text) const;
  const http::Credentials& auth() const;
  /// A text of Kaggle's answer as it may be shown: without the credentials in use or any token.
  std::string shown(std::string_view text) const;
  /// The user name Kaggle gives the token in use.
  std::string introspect_token();

  Transport transport_;
  std::function<void(std::string_view)> note_;
  std::optional<http::Credentials> auth_;
};

}  // namespace kaggle
