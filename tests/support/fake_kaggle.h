// A fake Kaggle for tests: a real HTTP server on a free loopback port that speaks the API our
// client speaks (the RPC calls, the live-log stream, signed storage URLs, resumable uploads).
//
// Typical use:
//
//   FakeKaggle kaggle;                                   // listening; one account, DEFAULT_USER
//   EnvGuard env;
//   kaggle.use(env);                                     // KAGGLE_API_ENDPOINT, _USERNAME, _KEY
//   kaggle.add_kernel({.ref = "tester/my-notebook", .states = {"RUNNING", "COMPLETE"}});
//   kaggle.script("GetKernelSessionStatus", Reply::too_many_requests(0));   // one 429 first
//   ... run the code under test ...
//   EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 2u);
//
// The model answers every call from its accounts, kernels, datasets and quota; a scripted Reply
// takes the place of the model's answer for the next matching request(s). Like gh's httpmock,
// the destructor fails the test when a scripted reply was never requested. Every request is
// recorded (method, path, headers, body) for assertions.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/env_guard.h"

namespace testing_support {

/// An answer scripted in place of the model's.
struct Reply {
  int status = 200;
  std::string body = "{}";
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  double delay_seconds = 0;  ///< wait this long before answering (a slow server)
  bool drop = false;         ///< send the status line and headers, then cut the connection
  double trickle_seconds = 0;  ///< send the body one byte at a time, this long apart
  std::optional<std::size_t> cut_after;  ///< send this many bytes of the body, then cut the connection
  bool chunked = false;  ///< send the body in chunked encoding, without a Content-Length
  bool acted = false;    ///< the model acts on the RPC first (a push is saved); this answer replaces its own
  bool model_answers = false;  ///< after the delay, the model answers instead of this reply
  /// When set, the body is these pieces, asked for by number from 0 until one is empty, and sent
  /// as they come: a big answer that is never held whole. A piece need only stay valid until
  /// the next is asked for.
  std::function<std::string_view(std::size_t index)> body_pieces;
  /// The pieces' total size, announced as the Content-Length; without it they go chunked.
  std::optional<std::size_t> body_pieces_size;

  /// A JSON answer; a null body is sent as an empty object.
  static Reply json(const base::Json& body, int status = 200);
  /// `object` with a "files" member after its own, listing files for `bytes` bytes and a little
  /// more, as Kaggle's answer to GetDataset lists a dataset of many files: sent as it is made,
  /// never held whole.
  static Reply json_with_files(const base::Json& object, std::size_t bytes);
  /// Kaggle's error form {"code": status, "message": message}.
  static Reply error(int status, const std::string& message);
  /// An HTML page, as a load balancer or the rate limiter may send.
  static Reply html(int status);
  /// 429 with "Retry-After: <seconds>" and an HTML body.
  static Reply too_many_requests(int retry_after_seconds);
  /// A connection cut after the header: the client sees a transport failure, not an answer.
  static Reply dropped();
  /// The model's own answer, given only after `seconds` (a request held in flight).
  static Reply held(double seconds);
  /// Adds a response header.
  Reply& header(std::string name, std::string value);
  /// Answers only after `seconds`.
  Reply& after(double seconds);
  /// Sends the body a byte at a time, `seconds` apart (a server that never quite stalls).
  Reply& trickle(double seconds);
  /// Lets the model carry the request out before this answer goes back (an accepted push
  /// whose answer is lost).
  Reply& after_acting();
};

/// One request the server received.
struct RecordedRequest {
  std::string method;
  std::string path;   ///< without the query
  std::string target; ///< path and query as sent
  std::map<std::string, std::string> headers;  ///< lower-case names
  std::string body;
  /// The method name of an RPC path /v1/<service>/<Method> ("GetKernelSessionStatus"), else "".
  std::string rpc;

  /// The body as JSON; null when it is not JSON.
  base::Json json() const;
  bool has_authorization() const { return headers.count("authorization") > 0; }
  /// The user name of Basic credentials, when there were any.
  std::optional<std::string> basic_user() const;
  /// The token of Bearer credentials, when there were any.
  std::optional<std::string> bearer() const;
};

/// One output file of a run.
struct FakeOutputFile {
  std::string name;   ///< as Kaggle gives it; may be hostile ("../x", "/abs")
  std::string bytes;  ///< the content, unless generated_size is set
  /// Serve this many generated bytes ('a' + offset % 26) instead of `bytes`, without holding
  /// them in memory (for big downloads).
  std::uint64_t generated_size = 0;
  /// The first download of this file drops the connection after this many bytes.
  std::optional<std::uint64_t> cut_after;
  /// Every listing signs a fresh link ("?…&X-Goog-Signature=…"); the first this-many links of
  /// this file answer as Google storage answers an expired one, ever after: `expired_status`
  /// and the XML error <Code>ExpiredToken</Code>.
  std::size_t expired_links = 0;
  int expired_status = 403;
};

/// How the log stream answers.
enum class LogForm {
  Live,      ///< text/event-stream: "data: <event>" lines, then END_OF_LOG
  Finished,  ///< application/json: the whole log as one array of events
  PlainText, ///< text/plain: the events' data, one per line
};

struct FakeKernel {
  std::string ref;  ///< "owner/slug"
  std::string title = "A test kernel";
  std::string language = "python";
  std::string kernel_type = "notebook";
  std::string source = R"({"cells": [], "metadata": {}, "nbformat": 4, "nbformat_minor": 5})";
  /// Each status request takes the next state; the last one repeats.
  std::vector<std::string> states = {"COMPLETE"};
  /// Status requests keep answering the first state, without moving on, until this many
  /// log-stream connections have been opened (a run that ends only once its log was followed).
  std::size_t hold_until_streams = 0;
  std::string failure_message;
  /// The log: {"stream_name", "time", "data"} events.
  std::vector<base::Json> log_events;
  LogForm log_form = LogForm::Live;
  /// The n-th stream connection is dropped after stream_cuts[n] events; later ones run to
  /// the end. Every connection replays the log from its first event.
  std::vector<std::size_t> stream_cuts;
  /// The n-th stream connection ends cleanly after stream_ends[n] events, without END_OF_LOG,
  /// as a connection Kaggle's load balancer closes does, though the run goes on; later ones
  /// run to the end.
  std::vector<std::size_t> stream_ends;
  /// Those closes come in the middle of the next line, after its first half, as a connection
  /// cut then does, not between lines.
  bool ends_mid_line = false;
  /// A live stream ends with "data: END_OF_LOG" (else the server just closes it).
  bool end_of_log = true;
  /// Texts that the answers carrying this kernel's log and output names send as other bytes:
  /// each first text, as it stands in the JSON written, is sent as the second. The way to send
  /// what no JSON document holds, such as bytes that are no UTF-8.
  std::vector<std::pair<std::string, std::string>> sent_as;
  double event_delay_seconds = 0;
  std::vector<FakeOutputFile> outputs;
  std::size_t outputs_page_size = 100;  ///< files per ListKernelSessionOutput page
  std::string machine_shape;
  std::string last_run_time = "2024-05-01T10:00:00.000Z";
  bool is_private = true;
  bool enable_gpu = false;
  bool enable_internet = true;
  std::vector<std::string> dataset_sources;
  std::int64_t version = 1;
  /// Kaggle's status service failing: this many status requests answer 500 "Internal error"
  /// without moving the states on (EVERY_ONE: all of them).
  std::size_t status_errors = 0;
  /// The Retry-After those answers carry, when set. Kaggle sends none; a test may, so that its
  /// client skips its real-time back-off.
  std::optional<int> status_errors_retry_after;
  /// While the run is queued Kaggle has no log stream: it holds the request for the
  /// waitForLogsUrlSeconds it asks (60 when it asks none, at most 300), or until a worker takes
  /// the run, then fails it with 500. The hold is never longer than this.
  double queued_stream_hold_seconds = 0;
  /// Once one of its output links has answered as expired, its owner's sign-in lapses: every
  /// later signed call of that account (the fresh listing first) answers 401 "Unauthenticated",
  /// as Kaggle does when credentials lapse during a long pull. Signed links still answer.
  bool sign_in_lapses_after_expired_link = false;
  /// Called by each live stream connection of this run once it has sent `midway_after` events,
  /// before it goes on: something that happens while a stream is open (the kernel run again
  /// from elsewhere, say). The connection goes on with the run it was opened on.
  std::function<void()> midway;
  std::size_t midway_after = 0;

  static constexpr std::size_t EVERY_ONE = SIZE_MAX;
};

struct FakeDatasetFile {
  std::string name;
  std::int64_t total_bytes = 0;
};

struct FakeDataset {
  std::string ref;  ///< "owner/slug"
  std::int64_t id = 0;  ///< Kaggle's number for it; 0 takes the next free one
  std::string title = "A test dataset";
  std::string status = "READY";  ///< what GetDatasetStatus answers (to the owner only)
  std::vector<FakeDatasetFile> files;
  std::size_t files_page_size = 20;
  std::string zip;  ///< what the download serves (any bytes; tests decide)
  std::int64_t total_bytes = 0;
  std::string last_updated = "2024-05-01T10:00:00.000Z";
  bool is_private = true;
  /// Every download of the archive drops the connection at this byte (resumes get no further).
  std::optional<std::uint64_t> zip_cut_after;
  /// Accounts besides the owner that may see it (private or not) and add versions to it, as
  /// Kaggle's collaborators with edit rights may. Anyone else's version is refused (403).
  std::vector<std::string> collaborators;
};

/// A file that reached the fake through the blob upload protocol.
struct FakeUpload {
  std::string token;
  std::string name;
  std::string type;
  std::int64_t declared_length = 0;
  std::string bytes;
  bool complete = false;
};

class FakeKaggle {
 public:
  static constexpr const char* DEFAULT_USER = "tester";
  static constexpr const char* DEFAULT_KEY = "0123456789abcdef0123456789abcdef";

  /// Starts listening on 127.0.0.1 at a free port, with the account DEFAULT_USER/DEFAULT_KEY.
  FakeKaggle();
  /// Stops the server and fails the test for every scripted reply never requested.
  ~FakeKaggle();
  FakeKaggle(const FakeKaggle&) = delete;
  FakeKaggle& operator=(const FakeKaggle&) = delete;

  /// "http://127.0.0.1:<port>", the value for KAGGLE_API_ENDPOINT.
  std::string url() const;
  /// "http://localhost:<port>": signed download and upload URLs name this other host, as
  /// Kaggle's storage is not its API host.
  std::string storage_url() const;

  void add_account(const std::string& username, const std::string& key);
  void add_kernel(FakeKernel kernel);
  /// What a push that creates a kernel starts: its states, log and outputs come from
  /// `run` (the default is "QUEUED", "RUNNING", "COMPLETE" with no log and no outputs).
  void set_new_kernel_run(FakeKernel run);
  /// The kernel `ref` is run again from elsewhere (another push, the web editor): from now on
  /// its status, log and outputs are those of `run` (its states, log, stream behaviour, outputs
  /// and failure message), counted from its first status request and stream connection, under
  /// the next version number. A stream already open goes on with the run it was opened on.
  void run_again(const std::string& ref, const FakeKernel& run);
  /// run_again with `runs[n]` as the n-th log stream request from now arrives, before it is
  /// answered (that request brings the new run's log): a kernel pushed again between two
  /// attachments, or during the pause before one.
  void run_again_at(const std::string& ref, std::map<std::size_t, FakeKernel> runs);
  void add_dataset(FakeDataset dataset);
  /// The answer of GetAcceleratorQuotaStatistics (a sensible default is set).
  void set_quota(base::Json quota);

  /// The next `times` requests matching `target` get `reply` instead of the model's answer.
  /// `target` is an RPC method name ("SaveKernel"), or a path prefix when it starts with "/"
  /// ("/v1/kernels/logs/stream/", "/storage/", "/upload/").
  void script(const std::string& target, Reply reply, int times = 1);
  /// The next data PUT of an upload keeps only its first `bytes` bytes, then answers 503.
  void cut_next_upload(std::size_t bytes);
  /// Runs `hook` inside the handler of the next `times` requests matching `target`, after the
  /// request is recorded and before it is answered: something that happens while Kaggle is
  /// answering, exactly then. A hook never run fails the test like an unused scripted reply.
  void during(const std::string& target, std::function<void(const RecordedRequest&)> hook, int times = 1);
  /// Waits until at least `n` requests matching `target` arrived; fails, saying what was awaited,
  /// when they have not after a generous limit.
  ::testing::AssertionResult wait_for(std::string_view target, std::size_t n = 1) const;

  /// Every request so far, or those matching `target` (same rule as script()).
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(std::string_view target) const;
  std::size_t count(std::string_view target) const;
  /// Files received through uploads, in the order their uploads began.
  std::vector<FakeUpload> uploads() const;
  /// The kernel as the model holds it now (after pushes), or nothing.
  std::optional<FakeKernel> kernel(const std::string& ref) const;
  std::optional<FakeDataset> dataset(const std::string& ref) const;

  /// Fails the running test for each scripted reply never requested, and forgets them.
  void verify();
  /// Forgets the scripted replies and hooks not requested yet, for a scene that needed fewer
  /// than it scripted (the retries a failure gets).
  void forget_scripts();

  /// Kaggle will not add `name` (a source or a tag) to a kernel: a push naming it is answered
  /// with it among the invalid ones, no error, and the version is made and run without it.
  void refuse_on_push(const std::string& name);
  /// A push that would make a new kernel whose id is not the slug of its title: answered 400
  /// "Your kernel title does not resolve to the specified id" when `refuse`, else (as Kaggle
  /// mostly does, and the default) the kernel is made under the title's slug, which the answer
  /// names.
  void refuse_mismatched_titles(bool refuse = true);

  /// Points `env` at this server with `user`'s credentials (KAGGLE_API_ENDPOINT,
  /// KAGGLE_USERNAME, KAGGLE_KEY).
  void use(EnvGuard& env, const std::string& user = DEFAULT_USER) const;
  /// The same variables for a child process (ProcessOptions::env).
  std::map<std::string, std::optional<std::string>> env(const std::string& user = DEFAULT_USER) const;

  /// Gives `username` (an account made when there is none) the access token `token`: Bearer
  /// with it signs in as that user, and IntrospectToken names it active. Any other token is not
  /// active; a token sent as the key of a Basic pair is refused (401), as Kaggle does.
  void add_access_token(const std::string& username, const std::string& token);

  /// From now on the server (or a proxy before it) quotes the credentials of every request it
  /// answers with an error: the message of a JSON error answer ends with
  /// " (Authorization: <the header as sent>; token: <the token an introspection asked about>)".
  void echo_credentials();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace testing_support
