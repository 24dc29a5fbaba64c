// The live-log reader: an event stream cut into any pieces gives the same payloads; whatever
// Kaggle sends on the log stream (events, a whole log, an error page), following it hands on
// one line per event and ends normally or with LogStreamInterrupted carrying its count.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/shown_view.h"
#include "base/text.h"
#include "fuzz_support.h"
#include "kaggle/finished_log.h"
#include "kaggle/credentials.h"
#include "kaggle/log_mask.h"
#include "kaggle/log_text.h"
#include "kaggle/secret_text.h"
#include "kaggle/sse.h"
#include "kaggle/whole_log.h"
#include "kaggle_client.h"
#include "service/logs.h"

namespace {

std::vector<std::string> drain(kaggle::SseParser& parser) {
  std::vector<std::string> out;
  while (auto p = parser.next()) out.push_back(p->text + (p->dropped != 0 ? "+" + std::to_string(p->dropped) : ""));
  return out;
}

// The payloads of `body`, fed at once or in pieces of the given sizes (taken in turn).
std::vector<std::string> payloads(std::string_view body, std::string_view piece_sizes) {
  kaggle::SseParser parser;
  if (piece_sizes.empty()) {
    parser.feed(body);
  } else {
    for (size_t at = 0, i = 0; at < body.size(); ++i) {
      size_t n = 1 + static_cast<unsigned char>(piece_sizes[i % piece_sizes.size()]) % 16;
      parser.feed(body.substr(at, n));
      at += n;
    }
  }
  parser.finish();
  return drain(parser);
}

// What following an event stream must give: its whole events up to END_OF_LOG, and how many
// of them are handed out. A last line without its line end is no event, unless it is the log's
// end. A stream cut short (no END_OF_LOG, and a close in the middle of a line or before the run
// has ended) hands out no event held because its end, joined to the events before it as shown,
// may still begin a credential: as many go out as the one search over the events (LogMask)
// leaves settled.
struct Followed {
  std::vector<kaggle::LogEvent> events;
  size_t handed = 0;
};

// The events' texts, masked as the follower masks them, once the log has ended; and how many
// are settled while it goes on.
struct Masked {
  std::vector<std::string> texts;
  size_t settled = 0;
};
Masked masked(const std::vector<kaggle::LogEvent>& events, const std::vector<std::string>& secrets) {
  Masked out;
  kaggle::LogMask mask(secrets, [&](std::string_view text, bool) { out.texts.emplace_back(text); });
  for (const kaggle::LogEvent& event : events) mask.add(event.text ? std::string_view(*event.text) : std::string_view());
  out.settled = out.texts.size();
  mask.finish();
  return out;
}

Followed followed(std::string_view body, bool run_ended, const std::vector<std::string>& secrets) {
  kaggle::SseParser parser;
  parser.feed(body);
  Followed out;
  bool log_ended = false;
  while (auto p = parser.next()) {
    if (p->dropped == 0 && p->text == kaggle::END_OF_LOG) {
      log_ended = true;
      break;
    }
    auto event = p->dropped == 0 ? kaggle::read_log_event(p->text) : kaggle::cut_log_event(p->text, p->dropped);
    if (!event && p->dropped != 0) kaggle::mark_cut(p->text, p->dropped);
    out.events.push_back(event ? std::move(*event) : kaggle::LogEvent{.text = std::move(p->text)});
  }
  if (!log_ended) {
    const bool cut = parser.in_line();
    parser.finish();
    const std::optional<kaggle::SsePayload> last = parser.next();
    log_ended = cut ? last && last->dropped == 0 && last->text == kaggle::END_OF_LOG : run_ended;
  }
  out.handed = log_ended ? out.events.size() : masked(out.events, secrets).settled;
  return out;
}

// The log's text read in pieces as it arrives; the whole reading's `whole` when the reader
// leaves the log to it, having handed nothing on. Tokens of Kaggle's shape are hidden in both.
std::string read_as_it_arrives(std::string_view log, std::string_view piece_sizes, const std::string& whole) {
  std::string text;
  try {
    kaggle::FinishedLogText reader([&](std::string_view t) { text += t; });
    for (size_t at = 0, i = 0; at < log.size(); ++i) {
      size_t n = 1 + static_cast<unsigned char>(piece_sizes[i % piece_sizes.size()]) % 16;
      reader.feed(log.substr(at, n));
      at += n;
    }
    reader.finish();
  } catch (const kaggle::WholeLogNeeded&) {
    FUZZ_CHECK(text.empty(), "text went out before the log was left to the whole reading");
    return whole;
  }
  return text;
}

// One way a reader may read `text`: the k-th escape sequence that readers read otherwise set
// aside whole when `whole(k)` is 1, as another terminal reads it whole when 2, else its start
// alone, the characters after it read for themselves.
template <typename Whole>
std::string reading(std::string_view text, Whole whole) {
  base::shown::Parts parts(text);
  std::string out;
  size_t k = 0;
  for (size_t at = 0; at < text.size();) {
    const base::shown::Part part = parts.at(at);
    if (part.drawn) out.append(text.substr(at, part.end - at));
    const bool other = part.whole_end != part.end || part.open != base::shown::Open::Nothing ||
                       part.other_end != part.end || part.other_open != base::shown::Open::Nothing;
    const unsigned way = other ? whole(k++) : 0;
    at = way == 1 ? part.whole_end : way == 2 ? part.other_end : part.end;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const bool event_stream = data[0] & 1;
  const int status = (data[0] & 6) == 6 ? 503 : 200;
  const size_t seen = data[1] % 8;
  const bool keep_seen_log = data[1] & 8;
  const bool run_ended = data[1] & 16;
  std::string_view pieces = fuzz::as_text(data + 2, 2);
  std::string body(fuzz::as_text(data + 4, size - 4));

  FUZZ_CHECK(payloads(body, pieces) == payloads(body, {}), "cutting the stream changed its payloads");

  // The complete log as one answer reads as text, never fails, a byte that is no UTF-8 costing
  // its character; read as it arrives, in pieces, it gives the same text.
  {
    const std::string text = kaggle::masked_log(body, {});
    if (!base::text::starts_with(base::text::lstrip(body), "[") && kaggle::token_spans(body).empty() &&
        base::shown::shows_as_is(body)) {
      FUZZ_CHECK(text == body, "a plain log was changed");
    }
    FUZZ_CHECK(read_as_it_arrives(body, pieces, text) == text, "the log read as it arrives is not the whole log's text");
  }

  auto& bench = fuzz::kaggle_bench();
  const std::vector<std::string> secrets = kaggle::secrets_with_present(&bench.credentials);
  bench.server.set_answer({status, event_stream ? "text/event-stream" : "application/json", body});
  service::SeenLog seen_log;
  const service::StreamOptions options{.seen_log = keep_seen_log ? &seen_log : nullptr, .run_ended = run_ended};
  // What an event stream must bring; the first event handed out past those seen that is no map
  // breaks it there.
  std::optional<Followed> expected;
  size_t broken_at = SIZE_MAX;
  if (event_stream && status == 200) {
    expected = followed(body, run_ended, secrets);
    for (size_t i = seen; i < expected->handed && broken_at == SIZE_MAX; ++i) {
      if (expected->events[i].malformed) broken_at = i;
    }
  }
  // The new events handed out before `end` are shown, each once, in order, as the one search
  // over the whole log shows them: their texts as sent (bytes that are no UTF-8 read as U+FFFD)
  // where it hides nothing, and never a token or a credential present, in any reading of what
  // was shown: each escape sequence read whole or its start alone, in any mix. An event it
  // hides whole shows nothing.
  auto check_shown = [&](const std::vector<std::string>& shown, size_t end) {
    const Masked all = masked(expected->events, secrets);
    std::vector<std::string> texts;
    bool hides = false;
    for (size_t i = 0; i < expected->events.size(); ++i) {
      const auto& text = expected->events[i].text;
      const std::string sent = text ? base::text::to_valid_utf8(*text) : std::string();
      hides = hides || all.texts[i] != sent;
      const bool hidden_whole = all.texts[i].empty() && !sent.empty();
      if (text && !hidden_whole && i >= seen && i < end) texts.push_back(sent);
    }
    FUZZ_CHECK(shown.size() == texts.size(), "the lines shown are not one for each new event that shows anything");
    if (!hides) FUZZ_CHECK(shown == texts, "the lines shown are not the new events' texts");
    if (body.size() >= kaggle::LONGEST_TOKEN_WAIT) return;
    std::string joined;
    for (const auto& line : shown) joined += line;
    std::vector<std::string> views = {joined};
    for (unsigned way = 0; way < 3; ++way) views.push_back(reading(joined, [way](size_t) { return way; }));
    for (uint64_t seed = 1; seed <= 8; ++seed) {
      views.push_back(reading(joined, [seed](size_t k) { return static_cast<unsigned>((((k + seed) * 0x9E3779B97F4A7C15ULL) >> 32) % 3); }));
    }
    for (const std::string& view : views) {
      FUZZ_CHECK(kaggle::token_spans(view).empty(), "a token was shown");
      for (const std::string& secret : secrets) {
        FUZZ_CHECK(secret.size() < 4 || view.find(secret) == std::string::npos, "a credential was shown");
      }
    }
  };
  size_t counter = seen;
  std::vector<std::string> shown;
  try {
    size_t count = service::detail::consume(
        bench.client, "alice/notebook", [&](const std::string& line) { shown.push_back(line); }, counter, options);
    FUZZ_CHECK(status == 200, "an error answer was followed as a log");
    FUZZ_CHECK(count == counter, "the returned count is not the counter");
    FUZZ_CHECK(shown.size() <= count - seen, "more lines than new events");
    if (expected) {
      FUZZ_CHECK(broken_at == SIZE_MAX, "an event that is no map was followed as a log line");
      // A replay shorter than what was seen brings nothing new: the count never goes back. The
      // events held back as the stream was cut short are no part of it.
      FUZZ_CHECK(count == std::max(seen, expected->handed), "the count is not the number of events handed out");
      check_shown(shown, expected->handed);
      // Every whole event read was had, those held back too: a replay is told from another run's by them.
      if (keep_seen_log) FUZZ_CHECK(seen_log.size() == expected->events.size(), "the events had are not those read");
    }
  } catch (const service::LogStreamInterrupted& e) {
    FUZZ_CHECK(e.count() >= seen, "an interruption lost the resume count");
    if (status != 200) FUZZ_CHECK(e.http_status() == status, "an error answer lost its status");
    if (expected) {
      FUZZ_CHECK(broken_at != SIZE_MAX, "an event stream broke without an event that is no map");
      FUZZ_CHECK(e.count() == broken_at, "the stream broke elsewhere than at the event that is no map");
      check_shown(shown, broken_at);
      if (keep_seen_log) FUZZ_CHECK(seen_log.size() == broken_at + 1, "the events had are not those read");
    }
  } catch (const std::exception& e) {
    fuzz::unexpected(e, "following the log");
  }
  return 0;
}
