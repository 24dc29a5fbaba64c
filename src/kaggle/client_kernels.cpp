// Kernel operations of the client.
#include <algorithm>
#include <optional>

#include "kaggle/client.h"

#include "kaggle/answer_log.h"
#include "kaggle/errors.h"
#include "kaggle/finished_log.h"
#include "kaggle/kernel_answers.h"
#include "kaggle/refs.h"
#include "kaggle/credentials.h"
#include "kaggle/secret_text.h"
#include "kaggle/url.h"
#include "kaggle/wire.h"

namespace kaggle {

namespace {

// Sends kernel requests to Kaggle and turns the answers into the client's own structs. Most
// methods split the ref into owner and slug, build a JSON body and send it through call. The two
// methods that fetch a log share read_log_answer, which scans the answer as it arrives and hands
// the log text to the caller's StreamReader: one gathers the whole log and masks it at the end,
// the other passes text on during the download. Whether a failed attempt may start over depends on
// whether any text has already left.
constexpr std::string_view KERNELS = "kernels.KernelsApiService";

constexpr std::string_view PUSH_NOTE =
    "The push may still have reached Kaggle and started a run: check the kernel's status before pushing again.";

// Unset ids and empty names are left out of the body, while the flags, the source lists and the
// text are sent even when false or empty.
base::Json push_body(const KernelPushRequest& r) {
  base::Json body = base::Json::object();
  if (r.id) body["id"] = *r.id;
  if (!r.slug.empty()) body["slug"] = r.slug;
  if (!r.new_title.empty()) body["newTitle"] = r.new_title;
  body["text"] = r.text;
  body["language"] = r.language;
  body["kernelType"] = r.kernel_type;
  body["isPrivate"] = r.is_private;
  body["enableGpu"] = r.enable_gpu;
  body["enableTpu"] = r.enable_tpu;
  body["enableInternet"] = r.enable_internet;
  body["datasetDataSources"] = r.dataset_sources;
  body["competitionDataSources"] = r.competition_sources;
  body["kernelDataSources"] = r.kernel_sources;
  body["modelDataSources"] = r.model_sources;
  body["categoryIds"] = r.category_ids;
  if (!r.docker_image_pinning_type.empty()) body["dockerImagePinningType"] = r.docker_image_pinning_type;
  if (!r.docker_image.empty()) body["dockerImage"] = r.docker_image;
  if (!r.machine_shape.empty()) body["machineShape"] = r.machine_shape;
  // The test is for presence, not value, so a timeout of 0 is sent too.
  if (r.session_timeout_seconds) body["sessionTimeoutSeconds"] = *r.session_timeout_seconds;
  return body;
}

}  // namespace

std::vector<KernelInfo> Client::kernels_list(const KernelListRequest& r) {
  // Out-of-range paging is corrected, not refused: page -3 becomes 1, a page size of 0 becomes 1
  // and 500 becomes 100.
  base::Json body = {
      {"page", std::max(1, r.page)},
      {"pageSize", std::clamp(r.page_size, 1, 100)},
      {"group", r.mine ? "PROFILE" : "EVERYONE"},
      {"search", r.search},
      {"user", r.user},
      {"language", r.language},
      {"kernelType", r.kernel_type},
      {"outputType", r.output_type},
      {"dataset", r.dataset},
      {"competition", r.competition},
      {"parentKernel", r.parent_kernel},
  };
  if (!r.sort_by.empty()) body["sortBy"] = r.sort_by;
  auto answer = call(KERNELS, "ListKernels", body, Repeat::Safe);
  std::vector<KernelInfo> out;
  // The older REST form answered with a bare array.
  const auto& items = answer.is_array() ? answer : wire::array(answer, "kernels");
  for (const auto& item : items) {
    // Entries that are not objects are skipped, so the result can be shorter than the array.
    if (item.is_object()) out.push_back(read_kernel(item));
  }
  return out;
}

KernelPushResponse Client::kernels_push(const KernelPushRequest& request) {
  base::Json answer;
  try {
    // Sent once only: an attempt whose answer was lost may already have started a run, and a
    // second would start another.
    answer = call(KERNELS, "SaveKernel", push_body(request), Repeat::Never);
  } catch (const HttpError& e) {
    // A 404 goes on unchanged, since the request was refused. A 502 leaves the outcome unknown, so
    // it is thrown again with the same status, message and retry time plus the note.
    if (e.status() < 500) throw;
    throw HttpError(e.status(), e.message(), e.retry_after(), std::string(PUSH_NOTE));
  } catch (const NetworkError& e) {
    throw NetworkError(std::string(e.what()) + "\n" + std::string(PUSH_NOTE));
  }
  KernelPushResponse pushed = read_push_response(answer);
  // An error inside an otherwise good answer is returned, not thrown, so callers must look at this
  // field as well as catch exceptions.
  pushed.error = shown(pushed.error);
  return pushed;
}

KernelStatus Client::kernels_status(std::string_view kernel_ref, std::optional<double> within_seconds, bool paced) {
  auto ref = kernel(kernel_ref);
  base::Json body = {{"userName", ref.owner}, {"kernelSlug", ref.slug}};
  KernelStatus status = read_kernel_status(call(KERNELS, "GetKernelSessionStatus", body, paced ? Repeat::Paced : Repeat::Polled,
                                                http::DEFAULT_BODY_LIMIT, Answer::Any, within_seconds));
  status.failure_message = shown(status.failure_message);
  return status;
}


CancelSessionResponse Client::cancel_kernel_session(std::int64_t kernel_session_id) {
  auto answer = call(KERNELS, "CancelKernelSession", {{"kernelSessionId", kernel_session_id}}, Repeat::Never);
  return {shown(wire::text(answer, "errorMessage"))};
}

// Owner and slug are encoded separately, so a "/" or "?" in either cannot change the path or the
// query.
std::unique_ptr<LogStream> Client::kernels_logs_stream(std::string_view kernel_ref) {
  auto ref = kernel(kernel_ref);
  // A queued run has no stream until a worker takes it: Kaggle holds the request that long.
  auto req = transport_.request("GET", base_url() + "/v1/kernels/logs/stream/" + percent_encode(ref.owner) + "/" +
                                           percent_encode(ref.slug) +
                                           "?waitForLogsUrlSeconds=" + std::to_string(LOG_URL_WAIT_SECONDS));
  req.headers = {"Accept: text/event-stream, */*"};
  // The request holds a pointer, not a copy: the credentials must stay in place as long as the
  // request is used.
  req.auth = &auth();
  req.timeouts = transport_.options().stream_timeouts;
  return std::make_unique<LogStream>(transport_, std::move(req));
}

std::string Client::kernels_logs(std::string_view kernel_ref) {
  auto ref = kernel(kernel_ref);
  std::string log;
  const StreamReader whole{.take =
                               [&log](std::string_view text) {
                                 // Checked before appending, so the held log never passes the
                                 // limit. With a limit of 100 and 60 bytes held, 40 more are
                                 // accepted and 41 throw.
                                 if (log.size() + text.size() > LARGE_ANSWER_LIMIT) {
                                   throw ProtocolError("The log is longer than " + std::to_string(LARGE_ANSWER_LIMIT) +
                                                       " bytes");
                                 }
                                 log += text;
                               },
                           .restart =
                               [&log] {
                                 // Nothing has left this method yet, so a new attempt can always
                                 // start from an empty log.
                                 log.clear();
                                 return true;
                               }};
  read_log_answer({{"userName", ref.owner}, {"kernelSlug", ref.slug}}, whole);
  // Masking waits for the whole log, because a secret may be split between two chunks.
  return masked_log(std::move(log), secrets_with_present(&auth()));
}

// Returns the members of the answer other than the log text already handed to the reader.
base::Json Client::read_log_answer(const base::Json& body, const StreamReader& log) {
  std::optional<LogAnswerScanner> scanner;
  scanner.emplace("log", log.take, http::DEFAULT_BODY_LIMIT);
  StreamReader answer{.take = [&](std::string_view bytes) { scanner->feed(bytes); },
                      .restart =
                          [&] {
                            // The caller's reader decides first. If it cannot take its text back,
                            // the restart is refused; otherwise a fresh scanner is needed, as the
                            // new answer begins again at its first byte.
                            if (!log.restart()) return false;
                            scanner.emplace("log", log.take, http::DEFAULT_BODY_LIMIT);
                            return true;
                          },
                      .announced = log.announced};
  transport_.rpc_streamed(KERNELS, "ListKernelSessionOutput", body, &auth(), Repeat::Safe, answer);
  base::Json others = scanner->finish();
  // A failure can be reported in the answer's own members, known only once it has been read to the
  // end. The reader may therefore have received log text before this throws.
  if (auto status = Transport::reported_failure(others)) throw HttpError(*status, shown(wire::text(others, "message")));
  // A log that is not a string is read as any text member is.
  if (auto text = wire::opt_text(others, "log")) log.take(*text);
  return others;
}

void Client::kernels_logs_each(std::string_view kernel_ref, const std::function<void(std::string_view text)>& on_text) {
  auto ref = kernel(kernel_ref);
  // What the run printed is shown: never a credential present, nor a token, however it is cut.
  const std::vector<std::string> secrets = secrets_with_present(&auth());
  // Set before on_text runs, so a restart is refused even if the callback throws partway.
  bool handed = false;
  auto hand_on = [&](std::string_view text) {
    handed = true;
    on_text(text);
  };
  std::optional<FinishedLogText> log;
  log.emplace(hand_on, LOG_HOLD_LIMIT, secrets);
  read_log_answer({{"userName", ref.owner}, {"kernelSlug", ref.slug}},
                  {.take = [&](std::string_view text) { log->feed(text); },
                   .restart =
                       [&] {
                         // Text handed on would come twice.
                         if (handed) return false;
                         // Replacing the object drops what the failed attempt still held, so the
                         // new attempt does not add to it.
                         log.emplace(hand_on, LOG_HOLD_LIMIT, secrets);
                         return true;
                       },
                   .announced = [&](std::uint64_t bytes) { log->announced(bytes); }});
  // Reached only when the whole answer was read without a failure.
  log->finish();
}

KernelFilesPage Client::kernels_list_files(std::string_view kernel_ref, const std::string& page_token, int page_size) {
  auto ref = kernel(kernel_ref);
  base::Json body = {{"userName", ref.owner}, {"kernelSlug", ref.slug}, {"pageSize", page_size}};
  // An empty token asks for the first page. To read on, pass the returned next_page_token back
  // with the same ref.
  if (!page_token.empty()) body["pageToken"] = page_token;
  auto answer = call(KERNELS, "ListKernelFiles", body, Repeat::Safe);
  KernelFilesPage page;
  for (const auto& f : wire::array(answer, "files")) {
    page.files.push_back({wire::text(f, "name"), wire::integer(f, "size"), wire::text(f, "creationDate")});
  }
  page.next_page_token = wire::text(answer, "nextPageToken");
  return page;
}

}  // namespace kaggle
