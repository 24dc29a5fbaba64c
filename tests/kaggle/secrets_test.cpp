// The API key and the access token travel only inside the Authorization header of signed calls
// (and a token in the body of its own introspection).
#include "client_fixture.h"

#include "kaggle/credentials.h"
#include "kaggle/finished_log.h"
#include "kaggle/log_mask.h"

namespace kaggle_test {
namespace {

const std::string KEY = "K3Y-never-print-me-9f8e7d";
const std::string TOKEN = "KGAT_never-print-me-0a1b2c";

class Secrets : public ClientTest {
 protected:
  // The key, or the token, of the account "keeper" in use.
  void use_key() {
    kaggle.add_account("keeper", KEY);
    kaggle.use(env, "keeper");
  }
  void use_token() {
    kaggle.add_access_token("keeper", TOKEN);
    env.unset("KAGGLE_USERNAME");
    env.unset("KAGGLE_KEY");
    env.set("KAGGLE_API_TOKEN", TOKEN);
  }

  // Kernels, a dataset and a file for `user`'s calls.
  void add_things(const std::string& user) {
    kaggle.add_kernel({.ref = user + "/my-notebook",
                       .log_events = {event("x\n")},
                       .stream_cuts = {0},
                       .outputs = {{.name = "a.txt", .bytes = "a"}, {.name = "../b.txt", .bytes = "b"}}});
    kaggle.add_dataset({.ref = user + "/my-data", .zip = "zip"});
  }

  // Every kind of call `c` makes, failures included, then the sign-in of `wrong` credentials:
  // the failures' texts.
  std::vector<std::string> every_call(kaggle::Client& c, const std::string& user, const std::function<void()>& wrong) {
    auto path = dir.write("f.txt", "data");
    std::vector<std::string> texts;
    auto attempt = [&](const std::function<void()>& call) {
      try {
        call();
      } catch (const std::exception& e) {
        texts.push_back(e.what());
      }
    };
    attempt([&] { c.kernels_status(user + "/my-notebook"); });
    attempt([&] { c.kernels_status(user + "/missing-kernel"); });
    attempt([&] { c.kernels_logs_stream(user + "/my-notebook")->next(); });
    attempt([&] { c.kernels_output(user + "/my-notebook", dir / "out"); });
    attempt([&] { c.dataset_download_files(user + "/my-data", dir / "ds"); });
    attempt([&] { c.upload_blob({.path = path, .name = "f.txt"}); });
    kaggle.script("GetAcceleratorQuotaStatistics", Reply::dropped(), 3);
    attempt([&] { c.quota_view(); });
    wrong();
    auto refused = client();
    attempt([&] { refused.verify(); });
    return texts;
  }

  // Nothing but the Authorization header of a signed call (and `body_of`'s body) holds the
  // marker, and every signed call, only those, carries credentials.
  void expect_only_in_authorization(const std::vector<std::string>& texts, const std::string& body_of = "") {
    EXPECT_GE(texts.size(), 4u);
    for (const auto& t : texts) EXPECT_EQ(t.find("never-print"), std::string::npos) << t;
    EXPECT_EQ(notes.find("never-print"), std::string::npos);
    ASSERT_GT(kaggle.requests().size(), 8u);
    for (const auto& r : kaggle.requests()) {
      EXPECT_EQ(r.target.find("never-print"), std::string::npos) << r.target;
      if (r.rpc != body_of || body_of.empty()) {
        EXPECT_EQ(r.body.find("never-print"), std::string::npos) << r.target;
      }
      for (const auto& [name, value] : r.headers) {
        if (name != "authorization") {
          EXPECT_EQ(value.find("never-print"), std::string::npos) << name;
        }
      }
      bool signed_call = !r.rpc.empty() || r.path.rfind("/v1/kernels/logs/stream/", 0) == 0;
      EXPECT_EQ(r.has_authorization(), signed_call) << r.target;
    }
  }
};

TEST_F(Secrets, KeyNeverInAUrlATextOrANote) {
  use_key();
  add_things("keeper");
  auto c = client();
  expect_only_in_authorization(every_call(c, "keeper", [&] { env.set("KAGGLE_KEY", KEY + "-wrong"); }));
}

TEST_F(Secrets, TokenNeverInAUrlATextOrANote) {
  use_token();
  add_things("keeper");
  auto c = client();
  c.verify();
  auto texts = every_call(c, "keeper", [&] { env.set("KAGGLE_API_TOKEN", TOKEN + "-wrong"); });
  expect_only_in_authorization(texts, "IntrospectToken");
  for (const auto& r : kaggle.requests()) {
    EXPECT_EQ(r.has_authorization(), r.bearer().has_value()) << r.target;
  }
}

// Kaggle, or a proxy before it, quoting the credentials of a request back: in an error answer (the
// Authorization header, the token an introspection asked about) or in the text of an answer that
// succeeded. No text the client hands on shows them, nor any other access token.
TEST_F(Secrets, AnAnswerThatQuotesTheCredentialsGivesThemToNoText) {
  kaggle.echo_credentials();
  struct Row {
    const char* name;
    std::function<void()> use;    ///< the credentials in use
    std::function<void()> wrong;  ///< credentials Kaggle refuses
    std::string secret;
  } rows[] = {
      {"key", [&] { use_key(); }, [&] { env.set("KAGGLE_KEY", KEY + "-wrong"); }, KEY},
      {"token", [&] { use_token(); }, [&] { env.set("KAGGLE_API_TOKEN", TOKEN + "-wrong"); }, TOKEN},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    r.use();
    add_things("keeper");
    kaggle.add_kernel({.ref = "keeper/failed-run", .states = {"ERROR"},
                       .failure_message = "Bad credentials " + r.secret + ", also KGAT_0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d"});
    auto c = client();
    c.verify();
    std::vector<std::string> texts = every_call(c, "keeper", r.wrong);
    texts.push_back(c.kernels_status("keeper/failed-run").failure_message);
    kaggle.script("SaveKernel", Reply::json({{"error", "Invalid token " + r.secret}}));
    texts.push_back(c.kernels_push({.slug = "keeper/my-notebook", .text = "{}", .language = "python",
                                    .kernel_type = "notebook"}).error);
    kaggle.script("GetAcceleratorQuotaStatistics", Reply::json({{"code", 403}, {"message", "Denied for " + r.secret}}));
    texts.push_back(failure_text([&] { c.quota_view(); }));
    // A proxy's page quoting them cut short.
    kaggle.script("GetAcceleratorQuotaStatistics", Reply::error(403, "Bad header " + r.secret.substr(0, 16) + "…"));
    texts.push_back(failure_text([&] { c.quota_view(); }));
    EXPECT_NE(texts.back().find("Bad header ***…"), std::string::npos) << texts.back();
    kaggle.script("CreateDataset", Reply::json({{"status", "error"}, {"error", "Cannot use " + r.secret}}));
    texts.push_back(failure_text([&] { c.dataset_create_new({.owner_slug = "keeper", .slug = "new-data", .title = "New data"}); }));
    for (const auto& t : texts) {
      EXPECT_EQ(t.find("never-print"), std::string::npos) << t;
      EXPECT_EQ(t.find("0ther0ne"), std::string::npos) << t;
      EXPECT_EQ(t.find(r.secret.substr(r.secret.size() - 8)), std::string::npos) << t;
    }
    EXPECT_NE(texts.back().find("Cannot use ***"), std::string::npos) << texts.back();
    // The server did quote them, and what stands in their place says so.
    EXPECT_TRUE(std::ranges::any_of(texts, [](const std::string& t) {
      return t.find("(Authorization: Basic ***)") != std::string::npos ||
             t.find("(Authorization: Bearer ***)") != std::string::npos;
    }));
    env.unset("KAGGLE_API_TOKEN");
  }
}

// A run that prints the credentials in use, or any token: its log is shown and kept without
// them, by every way it comes down (the live stream, the whole log, the log in pieces, the
// log file beside the outputs).
TEST_F(Secrets, ALogThatPrintsTheCredentialsShowsThemHidden) {
  struct Row {
    const char* name;
    std::function<void()> use;
    std::string secret;
  } rows[] = {
      {"key", [&] { use_key(); }, KEY},
      {"token", [&] { use_token(); }, TOKEN},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    r.use();
    // The secret in use once whole, once put out in two parts, each an event of its own.
    kaggle.add_kernel({.ref = "keeper/printing-run",
                       .log_events = {event("using " + r.secret + " and KGAT_0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d\n"),
                                      event(r.secret.substr(0, 12)), event(r.secret.substr(12) + " again\n")}});
    auto c = client();
    c.verify();
    std::string streamed;
    for (auto stream = c.kernels_logs_stream("keeper/printing-run"); auto e = stream->next();) {
      streamed += e->text.value_or("");
    }
    std::vector<std::string> texts = {streamed, c.kernels_logs("keeper/printing-run")};
    std::string each;
    c.kernels_logs_each("keeper/printing-run", [&](std::string_view text) { each += text; });
    texts.push_back(each);
    c.kernels_output("keeper/printing-run", dir / "out");
    texts.push_back(dir.read("out/printing-run.log"));
    for (const auto& t : texts) {
      EXPECT_NE(t.find("using *** and ***"), std::string::npos) << t;
      EXPECT_EQ(t.find("never-print"), std::string::npos) << t;
      EXPECT_EQ(t.find("0ther0ne"), std::string::npos) << t;
    }
    env.unset("KAGGLE_API_TOKEN");
  }
}

// Signed in with the legacy pair, a run prints a token of the user's (from the notebook's
// secrets) in two events, cut anywhere: it is hidden whole in every way the log comes down.
TEST_F(Secrets, ATokenPrintedInTwoEventsIsHiddenWhole) {
  use_key();
  const std::string token = "KGAT_0a1b2c3d4e5f60718293a4b5c6d7e8f9";
  const std::string secret = token.substr(kaggle::ACCESS_TOKEN_PREFIX.size());
  auto shows_a_piece = [&](const std::string& text) {
    for (std::size_t at = 0; at + 4 <= secret.size(); ++at) {
      if (text.find(secret.substr(at, 4)) != std::string::npos) return true;
    }
    return false;
  };
  using testing_support::LogForm;
  for (LogForm form : {LogForm::Live, LogForm::Finished}) {
    for (std::size_t cut = 1; cut < token.size(); ++cut) {
      SCOPED_TRACE(cut);
      const std::string ref = "keeper/printing-" + std::to_string(cut) + (form == LogForm::Live ? "-live" : "-done");
      kaggle.add_kernel({.ref = ref,
                         .log_events = {event("using " + token.substr(0, cut)), event(token.substr(cut) + " end\n")},
                         .log_form = form});
      auto c = client();
      std::string streamed;
      for (auto stream = c.kernels_logs_stream(ref); auto e = stream->next();) streamed += e->text.value_or("");
      EXPECT_EQ(streamed, "using *** end\n");
      std::string each;
      c.kernels_logs_each(ref, [&](std::string_view text) { each += text; });
      c.kernels_output(ref, dir / "out");
      const std::string slug = ref.substr(ref.find('/') + 1);
      for (const std::string& log : {c.kernels_logs(ref), each, dir.read("out/" + slug + ".log")}) {
        EXPECT_EQ(kaggle::readable_log(log), "using *** end\n") << log;
        EXPECT_FALSE(shows_a_piece(log)) << log;
      }
    }
  }
}

// A long text printed as one event (a big frame, say) ends in the start of a token: it waits for
// the next event as a short one does, and the token is hidden whole.
TEST_F(Secrets, ALongEventEndingInATokensStartWaitsForTheNext) {
  use_key();
  const std::string token = "KGAT_0a1b2c3d4e5f60718293a4b5c6d7e8f9";
  const std::string lead(kaggle::LONGEST_TOKEN_WAIT, 'x');
  kaggle.add_kernel({.ref = "keeper/long-run",
                     .log_events = {event(lead + " using " + token.substr(0, 18)), event(token.substr(18) + " end\n")}});
  auto c = client();
  std::string streamed;
  for (auto stream = c.kernels_logs_stream("keeper/long-run"); auto e = stream->next();) streamed += e->text.value_or("");
  EXPECT_EQ(streamed, lead + " using *** end\n");
}

// The live stream closed between the two events of a token, before END_OF_LOG (an idle cut):
// the first event is not handed out, and the next attempt, which replays it, hides the token.
TEST_F(Secrets, AStreamCutBetweenTheEventsOfATokenHandsOutNeitherPart) {
  use_key();
  const std::string token = "KGAT_0a1b2c3d4e5f60718293a4b5c6d7e8f9";
  kaggle.add_kernel({.ref = "keeper/cut-run",
                     .log_events = {event("using " + token.substr(0, 14)), event(token.substr(14) + " end\n")},
                     .stream_ends = {1}});
  auto c = client();
  std::vector<std::string> attempts;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string streamed;
    for (auto stream = c.kernels_logs_stream("keeper/cut-run"); auto e = stream->next();) {
      streamed += e->text.value_or("");
    }
    attempts.push_back(streamed);
  }
  EXPECT_EQ(attempts, (std::vector<std::string>{"", "using *** end\n"}));
}

// The run's last event ends in what may begin a token, and its stream closes before END_OF_LOG:
// held back for the attempt after it while the run may go on; handed out once the run has ended.
// Not when the close comes in the middle of a line: an event was on its way, the log goes on.
TEST_F(Secrets, AClosedStreamHandsOutWhatItHeldOnlyOnceTheRunHasEnded) {
  use_key();
  const std::vector<base::Json> log = {event("epoch 1\n"), event("peak memory 512 K")};
  kaggle.add_kernel({.ref = "keeper/closed-run", .log_events = log, .end_of_log = false});
  kaggle.add_kernel({.ref = "keeper/cut-line-run", .log_events = log, .stream_ends = {2, 2}, .ends_mid_line = true});
  auto c = client();
  for (const std::string ref : {"keeper/closed-run", "keeper/cut-line-run"}) {
    for (bool ended : {false, true}) {
      const bool handed = ended && ref == "keeper/closed-run";
      std::vector<std::string> texts;
      auto stream = c.kernels_logs_stream(ref);
      if (ended) stream->run_ended();
      while (auto e = stream->next()) texts.push_back(e->text.value_or(""));
      EXPECT_EQ(texts.size(), handed ? 2u : 1u) << ref << ended;
      EXPECT_EQ(texts.back(), handed ? "peak memory 512 K" : "epoch 1\n") << ref << ended;
      EXPECT_EQ(stream->held_back().size(), handed ? 0u : 1u) << ref << ended;
    }
  }
}

// Every event of a live run ends in what may begin a token ("… K"): each goes on once the next
// has come, not when the run ends; only the last, the stream closing, waits for the next attempt.
TEST_F(Secrets, EventsEachEndingInATokensStartGoOnOneBehind) {
  use_key();
  kaggle.add_kernel({.ref = "keeper/k-run",
                     .log_events = {event("rss 512 K"), event("rss 640 K"), event("rss 768 K")},
                     .end_of_log = false});
  auto c = client();
  std::vector<std::string> texts;
  auto stream = c.kernels_logs_stream("keeper/k-run");
  while (auto e = stream->next()) texts.push_back(e->text.value_or(""));
  EXPECT_EQ(texts, (std::vector<std::string>{"rss 512 K", "rss 640 K"}));
  EXPECT_EQ(stream->held_back().size(), 1u);
}

// A token printed in two events after many events that each end in what may begin one: wherever
// the limit of what is held falls, the token is hidden whole, in the live log and the finished one.
TEST_F(Secrets, ATokenAfterManyEventsEndingInKIsHiddenWhole) {
  use_key();
  const std::string token = "KGAT_0a1b2c3d4e5f60718293a4b5c6d7e8f9";
  const std::string line = std::string(998, 'x') + " K";  // about 64 of them fill what is held
  using testing_support::LogForm;
  for (LogForm form : {LogForm::Live, LogForm::Finished}) {
    for (std::size_t before = 60; before < 70; ++before) {
      SCOPED_TRACE(before);
      const std::string ref = "keeper/k-" + std::to_string(before) + (form == LogForm::Live ? "-live" : "-done");
      std::vector<base::Json> events(before, event(line));
      events.push_back(event(token.substr(1, 14)));
      events.push_back(event(token.substr(15) + " end\n"));
      kaggle.add_kernel({.ref = ref, .log_events = events, .log_form = form});
      auto c = client();
      std::string streamed;
      for (auto stream = c.kernels_logs_stream(ref); auto e = stream->next();) streamed += e->text.value_or("");
      const std::string log = kaggle::readable_log(c.kernels_logs(ref));
      for (const std::string& text : {streamed, log}) {
        EXPECT_TRUE(text.ends_with(line + std::string(998, 'x') + " *** end\n"))
            << text.substr(text.size() - std::min<std::size_t>(text.size(), 60));
      }
    }
  }
}

// An introspection that names the token itself, or a part of it, as its user: the user name is
// shown and kept, so it is taken for none.
TEST_F(Secrets, AnIntrospectionNamingTheTokenAsItsUserSignsNobodyIn) {
  use_token();
  for (const std::string& named : {TOKEN, TOKEN.substr(kaggle::ACCESS_TOKEN_PREFIX.size()), "u" + TOKEN.substr(8, 10)}) {
    SCOPED_TRACE(named);
    kaggle.script("IntrospectToken", Reply::json({{"active", true}, {"username", named}}));
    auto c = client();
    EXPECT_EQ(failure_text([&] { c.verify(); }),
              "ProtocolError: Kaggle's answer to IntrospectToken gives a token, not a user name");
    EXPECT_EQ(c.get_config_value("username"), std::nullopt);
  }
  env.unset("KAGGLE_API_TOKEN");
}

}  // namespace
}  // namespace kaggle_test
