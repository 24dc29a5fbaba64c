// Kernel operations against the fake Kaggle.
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "client_fixture.h"
#include "kaggle/errors.h"
#include "kaggle/log_text.h"
#include "kaggle/push_request.h"

namespace kaggle_test {
namespace {

using base::Json;
namespace fs = std::filesystem;

// The owner is the fixture's own user, which is what lets the bare slug below stand for the same
// kernel.
const char* REF = "tester/my-notebook";

// Reads until the stream says it ended and gives each event's text. An event without text becomes
// "?", so it shows up in a comparison instead of vanishing, and an exception from next() goes on
// to the caller.
std::vector<std::string> drain(kaggle::LogStream& stream) {
  std::vector<std::string> out;
  while (auto e = stream.next()) out.push_back(e->text.value_or("?"));
  return out;
}

TEST_F(ClientTest, StatusInEveryFormKaggleWritesIt) {
  kaggle.add_kernel({.ref = REF, .failure_message = "boom"});
  auto c = client();
  // The long name, the short lower-case one and the number must all come out as the same "ERROR",
  // so callers compare with one spelling.
  for (Json state : {Json("KERNEL_WORKER_STATUS_ERROR"), Json("error"), Json(3)}) {
    // A scripted answer takes the place of the fake's own for one request; later requests get what
    // the fake kernel holds, which is why the bare slug below finds COMPLETE.
    kaggle.script("GetKernelSessionStatus", Reply::json({{"status", state}, {"failureMessage", "boom"}}));
    auto s = c.kernels_status(REF);
    EXPECT_EQ(s.status, "ERROR") << state.dump();
    EXPECT_EQ(s.failure_message, "boom");
    // The answer names no session, and that must stay apart from a session numbered 0.
    EXPECT_EQ(s.kernel_session_id, std::nullopt);
  }
  // An answer without a status is an empty status, not a failure.
  kaggle.script("GetKernelSessionStatus", Reply::json(Json::object()));
  EXPECT_EQ(c.kernels_status(REF).status, "");
  EXPECT_EQ(c.kernels_status("my-notebook").status, "COMPLETE");  // a bare slug is the user's own
  // A ref that climbs out of its owner is refused as a bad value, unlike the unknown kernel below,
  // which is Kaggle's own 404.
  EXPECT_THROW(c.kernels_status("tester/../../x"), base::ValueError);
  try {
    c.kernels_status("tester/no-such-kernel");
    // Reached only if nothing was thrown; without it a call that wrongly succeeds would pass the
    // test unseen.
    FAIL();
  } catch (const kaggle::HttpError& e) {
    EXPECT_STREQ(e.what(), "404 Not Found: Kernel not found");
  }
}

TEST_F(ClientTest, ListMineOrSearchEveryone) {
  kaggle.add_kernel({.ref = REF, .title = "Mine", .machine_shape = "NvidiaTeslaT4"});
  kaggle.add_kernel({.ref = "other/public-one", .title = "Public", .is_private = false});
  auto c = client();
  // Asks for more than one page may hold: the 500 is sent as 100, as the request body read below
  // shows.
  auto mine = c.kernels_list({.mine = true, .page_size = 500});
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].ref, REF);
  EXPECT_EQ(mine[0].title, "Mine");
  EXPECT_EQ(mine[0].kernel_type, "notebook");
  EXPECT_EQ(mine[0].machine_shape, "NvidiaTeslaT4");
  EXPECT_EQ(mine[0].last_run_time, "2024-05-01T10:00:00.000Z");
  auto body = kaggle.requests("ListKernels")[0].json();
  EXPECT_EQ(body["group"], "PROFILE");
  EXPECT_EQ(body["pageSize"], 100);
  // Without `mine` the search covers everyone, and the user's own kernel, which does not match,
  // stays out.
  auto found = c.kernels_list({.search = "public"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].ref, "other/public-one");
  // Index 1 is the second listing made in this test; the fake keeps its requests in the order they
  // came.
  EXPECT_EQ(kaggle.requests("ListKernels")[1].json()["group"], "EVERYONE");
}

TEST_F(ClientTest, PushSendsTheFolderAndReadsTheAnswer) {
  // Says nothing of privacy, yet the request below carries isPrivate true: a kernel is pushed as
  // private unless its metadata says otherwise.
  const Json metadata = {{"id", REF}, {"title", "My notebook"}, {"code_file", "run.py"},
                         {"language", "python"}, {"kernel_type", "script"}};
  // The source has to be on disk before the push, as `code_file` only names it and its text is
  // what the request carries.
  dir.write("run.py", "print('hi')\n");
  const auto request = kaggle::push_request(metadata, dir.path());
  auto c = client();
  auto pushed = c.kernels_push(request);
  EXPECT_EQ(pushed.ref, REF);
  // No kernel was added beforehand, so this push creates it and its version is the first.
  EXPECT_EQ(pushed.version_number, 1);
  EXPECT_EQ(pushed.error, "");
  auto body = kaggle.requests("SaveKernel")[0].json();
  EXPECT_EQ(body["slug"], REF);
  EXPECT_EQ(body["text"], "print('hi')\n");
  EXPECT_EQ(body["kernelType"], "script");
  EXPECT_EQ(body["isPrivate"], true);
  EXPECT_EQ(kaggle.kernel(REF)->source, "print('hi')\n");

  // Kaggle can turn down sources or tags in an answer whose `error` is empty, so these lists must
  // reach the caller. One name is in camel case and one in snake case: both spellings are read.
  kaggle.script("SaveKernel", Reply::json({{"ref", ""},
                                           {"error", ""},
                                           {"invalidDatasetSources", {"tester/gone"}},
                                           {"invalid_tags", {"nope"}}}));
  auto refused = c.kernels_push(request);
  EXPECT_EQ(refused.invalid_dataset_sources, std::vector<std::string>{"tester/gone"});
  EXPECT_EQ(refused.invalid_tags, std::vector<std::string>{"nope"});
}

// The kernel's current version as GetKernel's metadata names it: each push makes the next one,
// the number the push's answer gave; a number sent as text is still read, and none is nothing.
TEST_F(ClientTest, KernelVersionIsTheNewestPushed) {
  kaggle.add_kernel({.ref = REF});
  auto c = client();
  // A kernel just added to the fake stands at version 1, so the push below makes 2.
  EXPECT_EQ(c.kernels_version(REF), 1);
  const Json metadata = {{"id", REF}, {"title", "My notebook"}, {"code_file", "run.py"},
                         {"language", "python"}, {"kernel_type", "script"}};
  dir.write("run.py", "print('hi')\n");
  auto pushed = c.kernels_push(kaggle::push_request(metadata, dir.path()));
  EXPECT_EQ(pushed.version_number, 2);
  EXPECT_EQ(c.kernels_version(REF), 2);
  // back() is the request of the latest version query. The ref is sent as two fields, split at the
  // slash.
  auto body = kaggle.requests("GetKernel").back().json();
  EXPECT_EQ(body["userName"], "tester");
  EXPECT_EQ(body["kernelSlug"], "my-notebook");
  kaggle.script("GetKernel", Reply::json({{"metadata", {{"currentVersionNumber", "7"}}}}));
  EXPECT_EQ(c.kernels_version(REF), 7);
  kaggle.script("GetKernel", Reply::json({{"metadata", Json::object()}}));
  EXPECT_EQ(c.kernels_version(REF), std::nullopt);
}

// The version is asked of an answer that carries the whole source: a notebook longer than any
// answer read whole (64 MiB) still tells its version, the source passed over as it arrives.
TEST_F(ClientTest, AKernelsVersionIsReadWhateverTheLengthOfItsSource) {
  // One more than the 64 MiB an answer read whole may have, so the source alone passes that bound.
  constexpr std::size_t MIBS = 65;
  // One block is served 65 times, so the fake never holds the whole body. The lambda shares its
  // ownership, which keeps the views it returns valid however long the reply is kept.
  const auto megabyte = std::make_shared<std::string>(std::size_t{1} << 20, 'x');
  Reply reply;
  // Piece 0 opens the object, pieces 1 to 65 are the source, piece 66 closes it and brings the
  // metadata, and the empty view after that ends the body. The version comes behind the source, so
  // it is found only by reading past all of it.
  reply.body_pieces = [megabyte](std::size_t index) -> std::string_view {
    if (index == 0) return R"({"blob":{"kernelType":"notebook","source":")";
    if (index <= MIBS) return *megabyte;
    if (index == MIBS + 1) return R"("},"metadata":{"ref":"tester/my-notebook","currentVersionNumber":12}})";
    return {};
  };
  kaggle.add_kernel({.ref = REF});
  kaggle.script("GetKernel", reply);
  auto c = client();
  EXPECT_EQ(c.kernels_version(REF), 12);
  // An answer that is no object tells no version, as before.
  kaggle.script("GetKernel", Reply::json(Json::array({{{"metadata", {{"currentVersionNumber", 3}}}}})));
  EXPECT_EQ(c.kernels_version(REF), std::nullopt);
}

TEST_F(ClientTest, LiveLogStreamReplaysFromTheStartAfterACut) {
  // The cut applies to the first connection alone and falls after two events; the second
  // connection runs to its end.
  kaggle.add_kernel({.ref = REF,
                     .log_events = {event("one\n"), event("two\n"), event("three\n")},
                     .stream_cuts = {2}});
  auto c = client();
  auto first = c.kernels_logs_stream(REF);
  EXPECT_EQ(first->next()->text, "one\n");
  EXPECT_EQ(first->next()->text, "two\n");
  // A broken connection has to differ from the end of the log, which is nullopt: a caller would
  // otherwise take half a log for all of it.
  EXPECT_THROW(first->next(), kaggle::NetworkError);
  auto second = c.kernels_logs_stream(REF);
  // The new stream starts again at "one\n", so a caller that reconnects must itself skip the
  // events it has already shown.
  EXPECT_EQ(drain(*second), (std::vector<std::string>{"one\n", "two\n", "three\n"}));
  // Asking once more after the end gives the end again; it neither waits nor throws.
  EXPECT_EQ(second->next(), std::nullopt);
  auto req = kaggle.requests("/v1/kernels/logs/stream/")[0];
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.path, "/v1/kernels/logs/stream/tester/my-notebook");
  EXPECT_EQ(req.headers.at("accept"), "text/event-stream, */*");
  EXPECT_EQ(req.basic_user(), "tester");
}

TEST_F(ClientTest, LogStreamForms) {
  std::vector<Json> events = {event("a\n"), event("b\n")};
  // The four forms hold the same two events and must read alike; a caller does not learn which
  // form Kaggle chose.
  struct Row {
    const char* name;
    testing_support::LogForm form;
    bool end_of_log;
    std::vector<std::string> want;
  } rows[] = {
      {"live with END_OF_LOG", testing_support::LogForm::Live, true, {"a\n", "b\n"}},
      {"live closed without END_OF_LOG", testing_support::LogForm::Live, false, {"a\n", "b\n"}},
      {"finished run as a JSON array", testing_support::LogForm::Finished, true, {"a\n", "b\n"}},
      {"plain text", testing_support::LogForm::PlainText, true, {"a\n", "b\n"}},
  };
  auto c = client();
  for (const auto& r : rows) {
    // Adding a kernel under the same ref replaces the one before, so each row gets its own form.
    kaggle.add_kernel({.ref = REF, .log_events = events, .log_form = r.form, .end_of_log = r.end_of_log});
    EXPECT_EQ(drain(*c.kernels_logs_stream(REF)), r.want) << r.name;
  }
  // Three odd payloads in one stream: text that is not JSON, JSON that is no event, and a byte
  // that is no UTF-8. None of them may end the stream for those behind it.
  kaggle.script("/v1/kernels/logs/stream/",
                [] { Reply r; r.content_type = "text/event-stream"; r.body = "data: not json\n\ndata: [1]\n\ndata: caf\xe9\n\n"; return r; }());
  auto odd = c.kernels_logs_stream(REF);
  // Plain text becomes an event with its text alone; stream name and time stay unset.
  EXPECT_EQ(*odd->next(), (kaggle::LogEvent{.text = "not json"}));
  EXPECT_EQ(*odd->next(), (kaggle::LogEvent{.malformed = true}));  // a JSON payload that is not an event
  EXPECT_EQ(*odd->next(), (kaggle::LogEvent{.text = "caf\ufffd"}));  // a byte that is no UTF-8 costs its character
  kaggle.script("/v1/kernels/logs/stream/", Reply::error(403, "Permission 'kernels.get' was denied"));
  try {
    // Opening and first read are in one expression, so the test holds whichever of the two reports
    // the refusal.
    c.kernels_logs_stream(REF)->next();
    FAIL();
  } catch (const kaggle::HttpError& e) {
    EXPECT_EQ(e.status(), 403);
  }
}

// An event longer than a line kept shows its text as far as it came, masked, with a cut mark:
// never the JSON it came in, live or in a finished run's log.
TEST_F(ClientTest, AnEventPastTheLineBoundShowsItsTextNeverItsJson) {
  const std::string token = "KGAT_0a1b2c3d4e5f60718293a4b5c6d7e8f9";
  // Grows to at least twice the bound, so the event is too long even once its escapes are read.
  // Its tabs, quotes and line ends are all written as escapes on the wire, which makes leaked JSON
  // easy to tell.
  std::string rows;
  while (rows.size() < 2 * kaggle::MAX_LINE_BYTES) rows += "row\t\"quoted\"\n";
  auto c = client();
  for (const auto form : {testing_support::LogForm::Live, testing_support::LogForm::Finished}) {
    // The token leads the long text, so masking must work on a text that is never whole in memory
    // as one line.
    kaggle.add_kernel({.ref = REF, .log_events = {event(token + " " + rows), event("next\n")}, .log_form = form});
    const std::vector<std::string> got = drain(*c.kernels_logs_stream(REF));
    ASSERT_EQ(got.size(), 2u);
    // Real tabs, quotes and line ends are expected here, so the part shown has been unescaped.
    EXPECT_TRUE(got[0].starts_with("*** row\t\"quoted\"\nrow\t")) << got[0].substr(0, 40);
    EXPECT_TRUE(got[0].ends_with(" bytes dropped]")) << got[0].substr(got[0].size() - 40);
    // The rows hold no brace, so one found here could only come from the JSON around the text.
    EXPECT_EQ(got[0].find('{'), std::string::npos);
    EXPECT_EQ(got[0].find("\\"), std::string::npos);  // no escape of the wire
    // The cut mark counts towards the bound: text and mark together fit in one line.
    EXPECT_LE(got[0].size(), kaggle::MAX_LINE_BYTES);
    // The rest of the long event is passed over exactly to its end, so the next event is neither
    // lost nor joined to it.
    EXPECT_EQ(got[1], "next\n");
  }
}

TEST_F(ClientTest, FinishedLogIsReadAsItArrives) {
  // The events that arrived before the connection broke are handed out, then the failure.
  std::string log = Json::array({event("a\n"), event("b\n"), event("c\n")}).dump();
  Reply cut;
  cut.body = log;
  // Breaks the body just past the first comma after b's text. The search is for a backslash and an
  // n, as the line end is written in JSON.
  cut.cut_after = log.find(",", log.find("b\\n")) + 1;
  kaggle.script("/v1/kernels/logs/stream/", cut);
  auto c = client();
  auto stream = c.kernels_logs_stream(REF);
  EXPECT_EQ(stream->next(), (kaggle::LogEvent{.stream_name = "stdout", .time = 1.0, .text = "a\n"}));
  EXPECT_EQ(stream->next(), (kaggle::LogEvent{.stream_name = "stdout", .time = 1.0, .text = "b\n"}));
  // The array was never closed, so the end of the data is a failure and not the end of the log.
  EXPECT_THROW(stream->next(), kaggle::NetworkError);
}

TEST_F(ClientTest, LogStreamCancelledFromAnotherThread) {
  // The delay of 30 seconds leaves next() waiting for its first event, so only cancel() can bring
  // it back in time.
  kaggle.add_kernel({.ref = REF, .log_events = {event("a\n"), event("b\n")}, .event_delay_seconds = 30});
  auto c = client();
  auto stream = c.kernels_logs_stream(REF);
  std::thread canceller([&] {
    // Waits until the request has reached the fake, so the cancel meets an open connection and not
    // one still to be made.
    EXPECT_TRUE(kaggle.wait_for("/v1/kernels/logs/stream/"));
    stream->cancel();
  });
  // Being cancelled reads as the end of the stream, not as a network failure.
  EXPECT_EQ(stream->next(), std::nullopt);
  canceller.join();
}

TEST_F(ClientTest, CompleteLogIsTheStoredText) {
  kaggle.add_kernel({.ref = REF, .log_events = {event("a\n"), event("b")}});
  auto c = client();
  // The texts are joined as they are: no line end is added after "b", which has none.
  EXPECT_EQ(c.kernels_logs(REF), "a\nb");
  // Replaces the kernel by one without a log, which gives an empty text and no error.
  kaggle.add_kernel({.ref = REF});
  EXPECT_EQ(c.kernels_logs(REF), "");
}

TEST_F(ClientTest, CompleteLogTextComesAsItArrives) {
  kaggle.add_kernel({.ref = REF});
  auto c = client();
  std::string text;
  // Clears the text first, as the callback only appends and the pieces of two reads would
  // otherwise run together.
  auto read = [&] {
    text.clear();
    c.kernels_logs_each(REF, [&](std::string_view t) { text += t; });
  };
  // The stored log is plain text here, not a list of events; only the quoting of the answer around
  // it is undone.
  Reply whole = Reply::json({{"files", Json::array()}, {"log", "plain \"text\"\n"}});
  kaggle.script("ListKernelSessionOutput", whole);
  read();
  EXPECT_EQ(text, "plain \"text\"\n");
  Reply chunked = whole;
  // The body is the same, so a reader that needs a length to know where the answer ends would fail
  // on this one alone.
  chunked.chunked = true;  // announces no length
  kaggle.script("ListKernelSessionOutput", chunked);
  read();
  EXPECT_EQ(text, "plain \"text\"\n");
  // Kaggle's failure inside a 2xx answer is one.
  kaggle.script("ListKernelSessionOutput", Reply::json({{"code", 404}, {"message", "gone"}}));
  EXPECT_THROW(read(), kaggle::HttpError);
}

TEST_F(ClientTest, OutputFilesLandInsideTheFolderOnly) {
  kaggle.add_kernel({.ref = REF,
                     .log_events = {event("done\n")},
                     .outputs = {{.name = "a.csv", .bytes = "1,2\n"},
                                 {.name = "sub/b.txt", .bytes = "bee"},
                                 {.name = "../escape.txt", .bytes = "x"},
                                 {.name = "/abs.txt", .bytes = "x"},
                                 {.name = "sub/../../up.txt", .bytes = "x"},
                                 {.name = "skip.bin", .bytes = "x"}},
                     .outputs_page_size = 2});
  auto c = client();
  auto dest = dir / "out";
  // The filter is asked by the file's name; a file it turns down is neither fetched nor listed as
  // failed.
  auto got = c.kernels_output(REF, dest, [](const std::string& name) { return name != "skip.bin"; });
  EXPECT_EQ(got.files, (std::vector<fs::path>{dest / "a.csv", dest / "sub/b.txt"}));
  std::vector<std::string> refused;
  // A refused name is reported with its reason and costs none of the other files.
  for (const auto& f : got.failed) refused.push_back(f.shown + " " + f.reason);
  EXPECT_EQ(refused, (std::vector<std::string>{"'../escape.txt' its name would leave the folder",
                                               "'/abs.txt' its name would leave the folder",
                                               "'sub/../../up.txt' its name would leave the folder"}));
  EXPECT_EQ(dir.read("out/a.csv"), "1,2\n");
  EXPECT_EQ(dir.read("out/sub/b.txt"), "bee");
  // Where the refused names would have landed: from `out`, both "../escape.txt" and
  // "sub/../../up.txt" lead to the folder above it.
  EXPECT_FALSE(fs::exists(dir / "escape.txt"));
  EXPECT_FALSE(fs::exists("/abs.txt"));
  EXPECT_FALSE(fs::exists(dir / "up.txt"));
  // The log is named after the slug and lies beside the outputs.
  EXPECT_EQ(got.log, dest / "my-notebook.log");
  EXPECT_EQ(Json::parse(dir.read("out/my-notebook.log")), Json::array({event("done\n")}));
  EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), 3u);  // three pages of two
  // The links to the files lead to storage, so the user's credentials must not be sent along with
  // them.
  for (const auto& r : kaggle.requests("/storage/")) EXPECT_FALSE(r.has_authorization()) << r.path;
  // Of six outputs, three are refused by name and one by the filter, which leaves two fetches: a
  // refused name is never asked for.
  EXPECT_EQ(kaggle.count("/storage/"), 2u);
}

TEST_F(ClientTest, OutputLogIsWrittenAsItArrivesAndWholeAfterACut) {
  kaggle.add_kernel({.ref = REF, .log_events = {event("done\n")}, .outputs = {{.name = "a.csv", .bytes = "1"}}});
  Reply cut = Reply::json({{"files", Json::array()}, {"log", std::string(5000, 'x')}, {"nextPageToken", ""}});
  // 3000 bytes end inside the 5000 x's, so part of the log has already arrived when the connection
  // breaks.
  cut.cut_after = 3000;
  kaggle.script("ListKernelSessionOutput", cut);
  auto c = client();
  auto dest = dir / "out";
  auto got = c.kernels_output(REF, dest, {});
  EXPECT_EQ(got.log, dest / "my-notebook.log");
  // The log comes from the repeated listing alone; had the first attempt's x's been kept, this
  // would not parse.
  EXPECT_EQ(Json::parse(dir.read("out/my-notebook.log")), Json::array({event("done\n")}));
  EXPECT_EQ(dir.read("out/a.csv"), "1");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dest)) names.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.csv", "my-notebook.log"}));  // no temp file left
}

TEST_F(ClientTest, CutDownloadResumesWithARange) {
  std::string big(300'000, 'q');
  // The storage breaks off the first fetch after 100,000 of 300,000 bytes.
  kaggle.add_kernel({.ref = REF, .outputs = {{.name = "big.bin", .bytes = big, .cut_after = 100'000}}});
  auto c = client();
  auto got = c.kernels_output(REF, dir.path());
  ASSERT_EQ(got.files.size(), 1u);
  // Equal to the whole, so the two parts were joined without a gap or an overlap.
  EXPECT_EQ(dir.read("big.bin"), big);
  auto fetches = kaggle.requests("/storage/");
  ASSERT_EQ(fetches.size(), 2u);
  EXPECT_EQ(fetches[0].headers.count("range"), 0u);
  // The range starts at the count of bytes already held: they are 0 to 99,999, so 100000 is the
  // next one wanted.
  EXPECT_EQ(fetches[1].headers.at("range"), "bytes=100000-");
}

// A file whose download fails costs that file alone: the files after it, on its page and the
// next, and the log still come down. It leaves no piece under its name (an earlier pull's file
// there stays whole), and is named with its reason. Only a refused link is asked for again.
TEST_F(ClientTest, FailedDownloadLeavesNoPartialFile) {
  // `times` is how many fetches get the bad reply and must match the attempts made for one file. A
  // 503 or a dropped connection is tried three times, a 404 or 500 once; a reply left over would
  // fall on next.txt and fail the row.
  struct Row {
    const char* label;
    Reply reply;
    int times;
    std::string reason;
  } rows[] = {
      {"a 404 page", Reply::html(404), 1, "404 Not Found"},
      {"a 500 page", Reply::html(500), 1, "500 Internal Server Error"},
      {"503 past the download's repeats", Reply::html(503), 3, "503 Service Unavailable"},
      {"cut on every attempt", Reply::dropped(), 3, "Connection to localhost"},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row has its own kernel and folder, so files and logs of earlier rows cannot stand in
    // for those of this one.
    const std::string ref = "tester/failed-download-" + std::to_string(++n);
    kaggle.add_kernel({.ref = ref,
                       .log_events = {event("done\n")},
                       .outputs = {{.name = "gone.bin", .bytes = "x"},
                                   {.name = "next.txt", .bytes = "n"},
                                   {.name = "sub/page2.txt", .bytes = "p"}},
                       .outputs_page_size = 2});
    const auto dest = dir / std::to_string(n);
    // An earlier file under the name that will fail; it is read back at the end to show that
    // nothing wrote over it.
    dir.write(std::to_string(n) + "/gone.bin", "earlier");
    // Counted before the pull, as the fake's count runs on over all the rows.
    const auto listings = kaggle.count("ListKernelSessionOutput");
    kaggle.script("/storage/", row.reply, row.times);
    auto c = client();
    kaggle::KernelOutput got;
    ASSERT_NO_THROW(got = c.kernels_output(ref, dest));
    EXPECT_EQ(got.files, (std::vector<fs::path>{dest / "next.txt", dest / "sub/page2.txt"}));
    ASSERT_EQ(got.failed.size(), 1u);
    EXPECT_EQ(got.failed[0].name, "gone.bin");
    EXPECT_EQ(got.failed[0].target, dest / "gone.bin");
    // Compares the beginning only, since the reason for a dropped connection goes on after the
    // host.
    EXPECT_EQ(got.failed[0].reason.rfind(row.reason, 0), 0u) << got.failed[0].reason;
    EXPECT_EQ(got.log, dest / ("failed-download-" + std::to_string(n) + ".log"));
    EXPECT_EQ(dir.read(std::to_string(n) + "/gone.bin"), "earlier");
    // The four entries are gone.bin, next.txt, the folder sub and the log.
    EXPECT_EQ(std::distance(fs::directory_iterator(dest), fs::directory_iterator()), 4);  // no temp beside them
    // Three files at two to a page make two listings, so the failed file caused no third.
    EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), listings + 2);  // not listed again
  }
}

TEST_F(ClientTest, ListFilesPagesWithTokens) {
  kaggle.add_kernel({.ref = REF, .outputs = {{.name = "a", .bytes = "1"}, {.name = "b", .bytes = "22"}, {.name = "c"}}});
  auto c = client();
  auto first = c.kernels_list_files(REF, "", 2);
  ASSERT_EQ(first.files.size(), 2u);
  EXPECT_EQ(first.files[1].name, "b");
  EXPECT_EQ(first.files[1].size, 2);
  // The token of the first page is handed back as it came; the request checked at the end carries
  // it.
  auto second = c.kernels_list_files(REF, first.next_page_token, 2);
  ASSERT_EQ(second.files.size(), 1u);
  // An empty token marks the last page, so a caller that walks the pages stops here.
  EXPECT_EQ(second.next_page_token, "");
  EXPECT_EQ(kaggle.requests("ListKernelFiles")[1].json()["pageToken"], first.next_page_token);
}

TEST_F(ClientTest, PullWritesSourceAndMetadataUnderSafeNames) {
  kaggle.add_kernel({.ref = REF, .title = "My notebook", .source = "{\"cells\": []}"});
  auto c = client();
  auto dest = dir / "_notebook";
  // The last argument asks for kernel-metadata.json as well; the later calls pass false and only
  // read the one already there.
  auto got = c.kernels_pull(REF, dest, true);
  // With no earlier metadata the file is named after the slug, with the ending of a notebook.
  EXPECT_EQ(got.code_file, dest / "my-notebook.ipynb");
  EXPECT_EQ(dir.read("_notebook/my-notebook.ipynb"), "{\"cells\": []}");
  auto meta = Json::parse(dir.read("_notebook/kernel-metadata.json"));
  EXPECT_EQ(meta["id"], REF);
  EXPECT_EQ(meta["code_file"], "my-notebook.ipynb");
  EXPECT_EQ(meta["kernel_type"], "notebook");

  // The name in an existing file is kept only if it stays inside the folder; this one climbs two
  // levels up, so the pull falls back to the slug.
  dir.write("_notebook/kernel-metadata.json", R"({"code_file": "../../evil.py"})");
  EXPECT_EQ(c.kernels_pull(REF, dest, false).code_file, dest / "my-notebook.ipynb");
  // A plain name of the user's own is kept, so a second pull writes over that file instead of
  // adding another.
  dir.write("_notebook/kernel-metadata.json", R"({"code_file": "mine.ipynb"})");
  EXPECT_EQ(c.kernels_pull(REF, dest, false).code_file, dest / "mine.ipynb");
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil.py"));

  // A kernel-metadata.json that is no plain file is no name to keep, and never holds the pull.
  fs::remove(dest / "kernel-metadata.json");
  // Opening a pipe to read waits until someone writes to it, and here nobody does: a pull that
  // opened it like a plain file would hang.
  ASSERT_EQ(::mkfifo((dest / "kernel-metadata.json").c_str(), 0600), 0);
  EXPECT_EQ(c.kernels_pull(REF, dest, false).code_file, dest / "my-notebook.ipynb");
}

TEST_F(ClientTest, PullKeepsSwitchesKaggleLeavesOutAsOff) {
  // Kaggle leaves false out of its answers: a public kernel without internet must not come back
  // private with internet on, or the next push would change it.
  kaggle.add_kernel({.ref = REF, .is_private = false, .enable_internet = false});
  auto dest = dir / "_public";
  // The folder is empty beforehand, so both switches can only come from Kaggle's answer and how
  // its gaps are read.
  client().kernels_pull(REF, dest, true);
  auto meta = Json::parse(dir.read("_public/kernel-metadata.json"));
  // It has to be written out as false: a push takes metadata that says nothing of privacy as
  // private.
  EXPECT_EQ(meta["is_private"], false);
  EXPECT_EQ(meta["enable_internet"], false);
}

TEST_F(ClientTest, CancelIsBySession) {
  auto c = client();
  EXPECT_EQ(c.cancel_kernel_session(77).error_message, "");
  // The session's number is the whole request; no kernel ref goes with it.
  EXPECT_EQ(kaggle.requests("CancelKernelSession")[0].json(), (Json{{"kernelSessionId", 77}}));
  // Kaggle gives this refusal inside a successful answer, so it comes back as a message for the
  // caller to look at, not as an exception.
  kaggle.script("CancelKernelSession", Reply::json({{"errorMessage", "Session already finished"}}));
  EXPECT_EQ(c.cancel_kernel_session(77).error_message, "Session already finished");
}

TEST_F(ClientTest, QuotaDurationsInSeconds) {
  // One duration is text with an "s" and the other a bare number; both are read as seconds. The
  // names mix snake and camel case for the same reason as in the push test.
  kaggle.set_quota({{"gpu_quota", {{"time_used", "5400.5s"}, {"total_time_allowed", 108000}}},
                    {"quotaRefreshTime", "2024-05-04T00:00:00Z"}});
  auto q = client().quota_view();
  // Stops the test here if the quota is missing, as the lines below read through it.
  ASSERT_TRUE(q.gpu);
  EXPECT_DOUBLE_EQ(*q.gpu->used_seconds, 5400.5);
  EXPECT_DOUBLE_EQ(*q.gpu->total_seconds, 108000);
  // A value Kaggle did not send stays unset instead of becoming 0, which would claim that nothing
  // is reserved.
  EXPECT_EQ(q.gpu->reserved_seconds, std::nullopt);
  EXPECT_FALSE(q.tpu);
  EXPECT_EQ(q.refresh_time, "2024-05-04T00:00:00Z");
}

}  // namespace
}  // namespace kaggle_test
