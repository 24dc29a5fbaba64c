/*
 * Runs an HTTP server on a loopback port that answers as Kaggle's API does, from a model held in
 * memory. Each request goes through State::handle(), which checks credentials, records the
 * request, runs a matching hook and then sends either a scripted reply or the model's own answer.
 * Tests set up accounts, kernels, datasets, scripts and hooks through FakeKaggle, whose methods
 * share State with the server's worker threads under one mutex. On destruction the server stops
 * first, then verify() fails the test for scripts and hooks that were not used up.
 */
#include "support/fake_kaggle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "base/text.h"
#include "support/fake_kaggle_state.h"

namespace testing_support {

namespace {

std::string base64_decode(std::string_view in) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int value = 0, bits = -8;
  for (char c : in) {
    auto pos = alphabet.find(c);
    if (pos == std::string::npos) break;
    value = (value << 6) + static_cast<int>(pos);
    bits += 6;
    if (bits >= 0) {
      out += static_cast<char>((value >> bits) & 0xFF);
      bits -= 8;
    }
  }
  return out;
}

// Only "/v1/<service>/<Method>" with a dot in the service counts: "/v1/a.B/Run" gives "Run". Other
// paths give "", which handle() takes to mean that the request is no RPC.
std::string rpc_name(const std::string& path) {
  auto parts = base::text::split(path, "/");  // "", "v1", service, Method
  if (parts.size() == 4 && parts[1] == "v1" && parts[2].find('.') != std::string::npos) return parts[3];
  return "";
}

void send(httplib::Response& res, int status, const std::string& body, const std::string& type,
          const std::vector<std::pair<std::string, std::string>>& headers) {
  res.status = status;
  for (const auto& [name, value] : headers) res.set_header(name, value);
  res.set_content(body, type);
}

}  // namespace

// ---- Reply ----------------------------------------------------------------------------------

Reply Reply::json(const base::Json& body, int status) {
  Reply r;
  r.status = status;
  r.body = body.is_null() ? "{}" : body.dump();  // Reply::json({}) is an empty answer, not null
  return r;
}

// Produces an answer of at least `bytes` bytes while holding only about 64 KB of it: a head, one
// block of entries sent over and over, and a closing entry. The refs therefore repeat from block
// to block.
Reply Reply::json_with_files(const base::Json& object, std::size_t bytes) {
  auto head = std::make_shared<std::string>(object.dump());
  head->pop_back();  // its closing brace
  // After the pop an empty object is just "{", size 1, and a comma there would break the JSON.
  head->append(head->size() > 1 ? ",\"files\":[" : "\"files\":[");
  auto piece = std::make_shared<std::string>();
  for (int i = 0; piece->size() < (std::size_t{1} << 16); ++i) {
    piece->append(R"({"ref":")" + std::to_string(i) + R"(","name":"images/)" + std::to_string(i) + R"(.png","totalBytes":1},)");
  }
  // Rounds up past the request: 200000 bytes with a block just over 65536 is 3 + 1 = 4 blocks.
  const std::size_t pieces = bytes / piece->size() + 1;
  Reply r;
  // The captured shared pointers keep the text alive for the views returned, and copies of the
  // Reply share it. Each entry in a block ends with a comma, so the last one, without it, must
  // follow to close the list. An empty view marks the end.
  r.body_pieces = [head, piece, pieces](std::size_t index) -> std::string_view {
    if (index == 0) return *head;
    if (index <= pieces) return *piece;
    return index == pieces + 1 ? R"({"ref":"last","name":"images/last.png","totalBytes":1}]})" : "";
  };
  return r;
}

Reply Reply::error(int status, const std::string& message) {
  return json({{"code", status}, {"message", message}}, status);
}

Reply Reply::html(int status) {
  Reply r;
  r.status = status;
  r.content_type = "text/html; charset=utf-8";
  r.body = "<!DOCTYPE html><html><head><title>Error</title></head><body><h1>Something went wrong</h1></body></html>";
  return r;
}

Reply Reply::too_many_requests(int retry_after_seconds) {
  return html(429).header("Retry-After", std::to_string(retry_after_seconds));
}

Reply Reply::dropped() {
  Reply r;
  r.drop = true;
  return r;
}

// Only delays: with model_answers set, handle() waits and then goes on to the model's ordinary
// answer.
Reply Reply::held(double seconds) {
  Reply r;
  r.delay_seconds = seconds;
  r.model_answers = true;
  return r;
}

Reply& Reply::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Reply& Reply::after(double seconds) {
  delay_seconds = seconds;
  return *this;
}

Reply& Reply::trickle(double seconds) {
  trickle_seconds = seconds;
  return *this;
}

// The model carries out the RPC but the client gets this reply instead, as when a change succeeds
// and its answer is lost.
Reply& Reply::after_acting() {
  acted = true;
  return *this;
}

// ---- RecordedRequest ------------------------------------------------------------------------

base::Json RecordedRequest::json() const {
  try {
    return base::json::parse(body);
  } catch (const std::exception&) {
    // A body that does not parse becomes null, which handle() answers with status 400 because it
    // is no object.
    return nullptr;
  }
}

std::optional<std::string> RecordedRequest::basic_user() const {
  auto it = headers.find("authorization");
  if (it == headers.end() || !base::text::starts_with(it->second, "Basic ")) return std::nullopt;
  auto decoded = base64_decode(it->second.substr(6));
  // Without a colon, find() gives npos and the whole decoded text is taken as the user.
  return decoded.substr(0, decoded.find(':'));
}

std::optional<std::string> RecordedRequest::bearer() const {
  auto it = headers.find("authorization");
  if (it == headers.end() || !base::text::starts_with(it->second, "Bearer ")) return std::nullopt;
  return it->second.substr(7);
}

// A target starting with "/" is a path prefix; anything else must equal the RPC name exactly. An
// empty target thus matches the requests that are not RPCs.
bool target_matches(std::string_view target, const RecordedRequest& request) {
  if (!target.empty() && target.front() == '/') return base::text::starts_with(request.path, target);
  return request.rpc == target;
}

// ---- the server -----------------------------------------------------------------------------

void FakeKaggle::State::pause(double seconds) const {
  // Sleeps in steps of 10 ms so that a long scripted delay does not hold up the destructor, which
  // sets stopping.
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!stopping.load() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The mutex is held in short stretches and released before the hook, the pause and the sending, so
// a hook may call FakeKaggle's own methods and other requests proceed during a delay.
void FakeKaggle::State::handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest rec;
  rec.method = req.method;
  rec.path = req.path;
  rec.target = req.target;
  // Names are lowered because lookups here use "authorization"; if a header is repeated, the last
  // value stays.
  for (const auto& [name, value] : req.headers) rec.headers[base::text::lower_ascii(name)] = value;
  rec.body = req.body;
  rec.rpc = rpc_name(req.path);

  // Signed calls: the RPC methods and the log stream. Credentials are checked before anything
  // else, scripted answers included, as Kaggle does. Introspection answers for any token.
  bool stream = req.method == "GET" && base::text::starts_with(req.path, "/v1/kernels/logs/stream/");
  // Stays true for storage, upload and unknown routes, which need no sign-in here.
  bool authorized = true;
  std::string user;
  if ((!rec.rpc.empty() && rec.rpc != "IntrospectToken") || stream) {
    auto who = rec.basic_user();
    auto token = rec.bearer();
    std::lock_guard lock(mutex);
    auto header = rec.headers.find("authorization");
    authorized = false;
    if (who && header != rec.headers.end()) {
      auto decoded = base64_decode(header->second.substr(6));
      auto colon = decoded.find(':');
      auto it = accounts.find(*who);
      // The key is what follows the first colon and must equal the account's. An unknown user or a
      // missing colon leaves the request unauthorised.
      authorized = colon != std::string::npos && it != accounts.end() && it->second == decoded.substr(colon + 1) &&
                   !base::text::starts_with(decoded.substr(colon + 1), "KGAT_");  // a token is no key
    }
    if (authorized) user = *who;
    // Without a bearer token the iterator is set to end(), so the branch is skipped and the Basic
    // result stands.
    if (auto it = token ? tokens.find(*token) : tokens.end(); it != tokens.end()) {
      authorized = true;
      user = it->second;
    }
    // A sign-in that lapsed answers as credentials Kaggle no longer takes.
    if (authorized && lapsed_users.count(user)) authorized = false;
  }

  // Recording and taking a scripted reply happen together, so that a test that saw the
  // request also sees its reply spent.
  std::function<void(const RecordedRequest&)> hook;
  std::optional<Reply> scripted;
  {
    std::lock_guard lock(mutex);
    log.push_back(rec);
    // At most one hook runs per request: the first in order of registration that matches and has
    // uses left. Refused requests count for hooks as well.
    for (auto& h : hooks) {
      if (h.left > 0 && target_matches(h.target, rec)) {
        --h.left;
        hook = h.run;
        break;
      }
    }
    for (auto& s : scripts) {
      // A refused request does not spend a script. Scripts for the same target queue up: the
      // earlier one is used until its count reaches 0, then the next.
      if (authorized && s.left > 0 && target_matches(s.target, rec)) {
        --s.left;
        scripted = s.reply;
        break;
      }
    }
  }
  logged.notify_all();
  // Runs before the answer is worked out, so what the hook changes, such as a run_again(), already
  // shows in the model's reply to this very request.
  if (hook) hook(rec);
  if (!authorized) {
    send(res, 401, echoed(rec, 401, R"({"code":401,"message":"Unauthenticated"})"), "application/json", {});
    return;
  }
  if (scripted && scripted->acted && !rec.rpc.empty()) {
    std::lock_guard lock(mutex);
    // The model's answer is dropped; only its effect on the state is wanted. This comes before the
    // pause, so other requests see the change while this client still waits.
    rpc(rec.rpc, rec.json(), user);
  }
  if (scripted) pause(scripted->delay_seconds);
  if (scripted && !scripted->model_answers) {
    if (scripted->drop) {
      // Announces 1000 bytes and fails before sending one, so the client is left with an
      // incomplete answer.
      res.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    if (scripted->body_pieces) {
      res.status = scripted->status;
      for (const auto& [name, value] : scripted->headers) res.set_header(name, value);
      // The position is shared because the provider is copied into the library's function object,
      // and the copies must go on counting from the same place.
      auto next = std::make_shared<std::size_t>(0);
      auto provider = [this, pieces = scripted->body_pieces, next](size_t, httplib::DataSink& sink) {
        std::string_view piece = pieces((*next)++);
        if (piece.empty()) {
          sink.done();
          return true;
        }
        return !stopping.load() && sink.write(piece.data(), piece.size());
      };
      // A known size goes out as the content length; without one the pieces are sent chunked.
      if (scripted->body_pieces_size) {
        res.set_content_provider(*scripted->body_pieces_size, scripted->content_type,
                                 [provider](size_t offset, size_t, httplib::DataSink& sink) { return provider(offset, sink); });
      } else {
        res.set_chunked_content_provider(scripted->content_type, provider);
      }
      return;
    }
    if (scripted->cut_after || scripted->trickle_seconds > 0 || scripted->chunked) {
      res.status = scripted->status;
      for (const auto& [name, value] : scripted->headers) res.set_header(name, value);
      // Clamped, so a cut beyond the body cuts nothing. With 10 bytes and cut_after 4, end is 4:
      // four bytes go out, then the provider fails with six still owed.
      const std::size_t end = std::min(scripted->cut_after.value_or(scripted->body.size()), scripted->body.size());
      auto provider = [this, body = scripted->body, end, gap = scripted->trickle_seconds](
                          size_t offset, httplib::DataSink& sink) {
        if (offset >= end) {
          if (end < body.size()) return false;  // cut the connection
          sink.done();
          return true;
        }
        if (gap > 0) pause(gap);
        // With a gap each call waits and sends a single byte, so 20 bytes at 0.5 s take about 10
        // s. Without one the rest goes out at once.
        return !stopping.load() && sink.write(body.data() + offset, gap > 0 ? 1 : end - offset);
      };
      if (scripted->chunked) {
        res.set_chunked_content_provider(scripted->content_type, provider);
      } else {
        res.set_content_provider(scripted->body.size(), scripted->content_type,
                                 [provider](size_t offset, size_t, httplib::DataSink& sink) { return provider(offset, sink); });
      }
      return;
    }
    send(res, scripted->status, echoed(rec, scripted->status, scripted->body), scripted->content_type, scripted->headers);
    return;
  }

  if (!rec.rpc.empty() && req.method == "POST") {
    base::Json body = rec.json();
    if (!body.is_object()) {
      send(res, 400, R"({"code":400,"message":"Request body must be a JSON object"})", "application/json", {});
      return;
    }
    // rpc() runs with the mutex held, so each call sees and changes the model as one step; the
    // answer is copied out and sent after the lock is released.
    Answer answer;
    {
      std::lock_guard lock(mutex);
      answer = rpc(rec.rpc, body, user);
    }
    send(res, answer.status, echoed(rec, answer.status, as_sent(answer.body.dump(), answer.sent_as)), "application/json",
         answer.headers);
    return;
  }
  if (stream) {
    auto parts = base::text::split(req.path.substr(std::string("/v1/kernels/logs/stream/").size()), "/");
    // A stream path without exactly a user and a kernel name falls through to the 404 at the end.
    if (parts.size() == 2) {
      if (!worker_ready(parts[0] + "/" + parts[1], req, res)) return;
      return log_stream(parts[0], parts[1], res);
    }
  }
  if (req.method == "GET" && base::text::starts_with(req.path, "/storage/")) {
    return storage(req.path, res, req.get_param_value("X-Goog-Signature"));
  }
  if (req.method == "PUT" && base::text::starts_with(req.path, "/upload/")) {
    return upload(req.path.substr(std::string("/upload/").size()), req, res);
  }
  send(res, 404, R"({"code":404,"message":"No such route"})", "application/json", {});
}

// State lives on the heap and the handler captures a reference to it, so it has to outlive the
// server thread; the destructor joins that thread first.
FakeKaggle::FakeKaggle() : state_(std::make_unique<State>()) {
  auto& s = *state_;
  s.accounts[DEFAULT_USER] = DEFAULT_KEY;
  s.quota = {{"gpuQuota", {{"timeUsed", "3600s"}, {"timeReserved", "0s"}, {"totalTimeAllowed", "108000s"}}},
             {"tpuQuota", {{"timeUsed", "0s"}, {"timeReserved", "0s"}, {"totalTimeAllowed", "72000s"}}},
             {"quotaRefreshTime", "2024-05-04T00:00:00Z"}};
  // Live log streams and slow answers hold a worker each.
  s.server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  auto handler = [&s](const httplib::Request& req, httplib::Response& res) { s.handle(req, res); };
  // The three methods share one handler for every path, as handle() does its own routing.
  s.server.Get(".*", handler);
  s.server.Post(".*", handler);
  s.server.Put(".*", handler);
  s.server.set_keep_alive_max_count(100);
  // A client may stop reading for seconds while it prints what it holds (slower still under the
  // sanitizers); the library's five seconds would cut a long answer short.
  s.server.set_write_timeout(30, 0);
  // Any free port is taken, so tests can run side by side. Binding comes before the thread starts
  // because url() needs the port.
  s.port = s.server.bind_to_any_port("127.0.0.1");
  if (s.port <= 0) throw std::runtime_error("fake Kaggle: no free port");
  // The constructor waits below until the server is running, so a test's first request cannot come
  // too early.
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
  while (!s.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeKaggle::~FakeKaggle() {
  // The flag goes first: it ends pauses and streaming providers, which would otherwise keep
  // workers busy while the server shuts down. After the join no request can still spend a script,
  // so verify() sees final counts.
  state_->stopping.store(true);
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
  verify();
}

std::string FakeKaggle::url() const { return state_->base_url(); }
std::string FakeKaggle::storage_url() const { return state_->storage_url(); }

void FakeKaggle::add_account(const std::string& username, const std::string& key) {
  std::lock_guard lock(state_->mutex);
  state_->accounts[username] = key;
}

void FakeKaggle::add_kernel(FakeKernel kernel) {
  std::lock_guard lock(state_->mutex);
  // Copied before the move below, which leaves kernel.ref unspecified.
  auto ref = kernel.ref;
  state_->kernels[ref] = std::move(kernel);
  // A kernel added again starts its files' links afresh.
  const std::string links = state_->storage_url() + "/storage/kernels/" + ref + "/";
  // The prefix ends in "/", so adding "ada/x" does not reset the links of "ada/xy".
  std::erase_if(state_->links_signed, [&](const auto& entry) { return base::text::starts_with(entry.first, links); });
}

void FakeKaggle::add_dataset(FakeDataset dataset) {
  std::lock_guard lock(state_->mutex);
  state_->number(dataset);
  auto ref = dataset.ref;
  state_->datasets[ref] = std::move(dataset);
}

void FakeKaggle::set_new_kernel_run(FakeKernel run) {
  std::lock_guard lock(state_->mutex);
  state_->new_kernel_run = std::move(run);
}

void FakeKaggle::run_again(const std::string& ref, const FakeKernel& run) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->kernels.find(ref);
  if (it == state_->kernels.end()) {
    ADD_FAILURE() << "fake Kaggle: no kernel " << ref << " to run again";
    return;
  }
  // Replaces only the fields that describe a run and keeps the kernel's others. A new field of
  // that sort in FakeKernel has to be added to this list, or the old run's value lives on.
  FakeKernel& k = it->second;
  k.states = run.states;
  k.hold_until_streams = run.hold_until_streams;
  k.failure_message = run.failure_message;
  k.log_events = run.log_events;
  k.log_form = run.log_form;
  k.stream_cuts = run.stream_cuts;
  k.stream_ends = run.stream_ends;
  k.ends_mid_line = run.ends_mid_line;
  k.end_of_log = run.end_of_log;
  k.sent_as = run.sent_as;
  k.event_delay_seconds = run.event_delay_seconds;
  k.outputs = run.outputs;
  k.midway = run.midway;
  k.midway_after = run.midway_after;
  ++k.version;
  // The counters start over with the new version, so the calls made during the previous run do not
  // count towards this one.
  state_->status_calls[ref] = 0;
  state_->stream_connections[ref] = 0;
}

// Keys are the ordinals, from 1, of log stream requests made after this call, for whichever
// kernel. With {2: a, 5: b} the hook is good for five requests: the second starts a, the fifth
// starts b, the others change nothing.
void FakeKaggle::run_again_at(const std::string& ref, std::map<std::size_t, FakeKernel> runs) {
  if (runs.empty()) return;
  const auto last = static_cast<int>(runs.rbegin()->first);
  during(
      "/v1/kernels/logs/stream/",
      [this, ref, runs = std::move(runs), n = std::make_shared<std::size_t>(0)](const RecordedRequest&) {
        // The count sits behind a shared pointer because handle() runs a copy of the hook, and a
        // plain captured number would start from 0 each time.
        if (auto run = runs.find(++*n); run != runs.end()) run_again(ref, run->second);  // each request runs a copy
      },
      last);
}

void FakeKaggle::set_quota(base::Json quota) {
  std::lock_guard lock(state_->mutex);
  state_->quota = std::move(quota);
}

// `times` is how many matching requests get the reply. Each of them must come before verify()
// runs, or the test fails.
void FakeKaggle::script(const std::string& target, Reply reply, int times) {
  std::lock_guard lock(state_->mutex);
  state_->scripts.push_back({target, std::move(reply), times});
}

void FakeKaggle::cut_next_upload(std::size_t bytes) {
  std::lock_guard lock(state_->mutex);
  state_->upload_cut = bytes;
}

// `hook` runs on a server worker thread while the client waits for its answer, not on the test's
// thread.
void FakeKaggle::during(const std::string& target, std::function<void(const RecordedRequest&)> hook, int times) {
  std::lock_guard lock(state_->mutex);
  state_->hooks.push_back({target, std::move(hook), times});
}

::testing::AssertionResult FakeKaggle::wait_for(std::string_view target, std::size_t n) const {
  constexpr auto LIMIT = std::chrono::seconds(60);  // far beyond any healthy run, even sanitised
  std::unique_lock lock(state_->mutex);
  // Counts over the whole log, so requests that arrived before the call are included: `n` is a
  // total, not a number still to come.
  auto arrived = [&] {
    return static_cast<std::size_t>(std::count_if(state_->log.begin(), state_->log.end(),
                                                  [&](const RecordedRequest& r) { return target_matches(target, r); }));
  };
  // The lock is let go while waiting and held again whenever the log is counted. handle() notifies
  // after each entry it adds.
  if (state_->logged.wait_for(lock, LIMIT, [&] { return arrived() >= n; })) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "fake Kaggle: " << arrived() << " of " << n << " requests for " << target
                                       << " arrived within " << LIMIT.count() << " s";
}

std::vector<RecordedRequest> FakeKaggle::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

std::vector<RecordedRequest> FakeKaggle::requests(std::string_view target) const {
  std::vector<RecordedRequest> out;
  // requests() returns a copy of the log, so matches can be moved out of it and the lock is not
  // held during the comparison.
  for (auto& r : requests()) {
    if (target_matches(target, r)) out.push_back(std::move(r));
  }
  return out;
}

std::size_t FakeKaggle::count(std::string_view target) const { return requests(target).size(); }

std::vector<FakeUpload> FakeKaggle::uploads() const {
  std::lock_guard lock(state_->mutex);
  return state_->uploads;
}

// Hands back a copy: changing it does not touch the model, and later requests do not show in it.
std::optional<FakeKernel> FakeKaggle::kernel(const std::string& ref) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->kernels.find(ref);
  if (it == state_->kernels.end()) return std::nullopt;
  return it->second;
}

std::optional<FakeDataset> FakeKaggle::dataset(const std::string& ref) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->datasets.find(ref);
  if (it == state_->datasets.end()) return std::nullopt;
  return it->second;
}

// Drops what is left without a complaint, for tests where some replies may rightly go unused.
void FakeKaggle::forget_scripts() {
  std::lock_guard lock(state_->mutex);
  state_->scripts.clear();
  state_->hooks.clear();
}

void FakeKaggle::verify() {
  std::lock_guard lock(state_->mutex);
  for (const auto& s : state_->scripts) {
    if (s.left > 0) {
      ADD_FAILURE() << "fake Kaggle: a scripted reply (status " << s.reply.status << ") for " << s.target
                    << " was never requested (" << s.left << " left)";
    }
  }
  // Cleared once reported, so a test that calls verify() itself does not get the same failures
  // again from the destructor.
  state_->scripts.clear();
  for (const auto& h : state_->hooks) {
    if (h.left > 0) ADD_FAILURE() << "fake Kaggle: a hook for " << h.target << " never ran (" << h.left << " left)";
  }
  state_->hooks.clear();
}

void FakeKaggle::refuse_on_push(const std::string& name) {
  std::lock_guard lock(state_->mutex);
  state_->refused_on_push.insert(name);
}

void FakeKaggle::refuse_mismatched_titles(bool refuse) {
  std::lock_guard lock(state_->mutex);
  state_->refuse_mismatched_titles = refuse;
}

void FakeKaggle::use(EnvGuard& env, const std::string& user) const {
  // The parameter hides the method of the same name, hence `this->`. The changes go through the
  // guard, which restores the old values when it is destroyed.
  for (const auto& [name, value] : this->env(user)) {
    if (value) {
      env.set(name, *value);
    } else {
      env.unset(name);
    }
  }
}

std::map<std::string, std::optional<std::string>> FakeKaggle::env(const std::string& user) const {
  std::lock_guard lock(state_->mutex);
  // An unknown user still gets all three variables, with a placeholder key, so the client signs in
  // and is refused instead of finding no credentials.
  auto it = state_->accounts.find(user);
  return {{"KAGGLE_API_ENDPOINT", url()},
          {"KAGGLE_USERNAME", user},
          {"KAGGLE_KEY", it == state_->accounts.end() ? std::string("no-such-account") : it->second}};
}

// ---- a server that quotes credentials back ----------------------------------------------------

std::string FakeKaggle::State::echoed(const RecordedRequest& request, int status, const std::string& body) const {
  // The flag is atomic because handle() calls this without the mutex. Successful answers, bodies
  // that are not JSON and those without a text "message" pass through unchanged.
  if (!echo_credentials.load() || status < 400) return body;
  base::Json doc;
  try {
    doc = base::json::parse(body);
  } catch (const std::exception&) {
    return body;
  }
  auto message = doc.is_object() ? doc.find("message") : doc.end();
  if (!doc.is_object() || message == doc.end() || !message->is_string()) return body;
  auto header = request.headers.find("authorization");
  // For an introspection of token "t1" without a header, the message "No" becomes "No
  // (Authorization: none; token: t1)".
  std::string quoted = " (Authorization: " + (header == request.headers.end() ? "none" : header->second);
  base::Json asked = request.json();
  if (request.rpc == "IntrospectToken" && asked.is_object() && asked.value("token", base::Json()).is_string()) {
    quoted += "; token: " + asked["token"].get<std::string>();
  }
  *message = message->get<std::string>() + quoted + ")";
  return doc.dump();
}

void FakeKaggle::echo_credentials() { state_->echo_credentials.store(true); }

void FakeKaggle::add_access_token(const std::string& username, const std::string& token) {
  std::lock_guard lock(state_->mutex);
  // emplace() leaves the key of an existing account alone; a new user gets a placeholder so that
  // the account exists. Several tokens may name the same user.
  state_->accounts.emplace(username, "no-key-for-" + username);
  state_->tokens[token] = username;
}

}  // namespace testing_support
