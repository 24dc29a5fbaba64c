#include "commands/run/logs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/env.h"
#include "base/error.h"
#include "base/exit.h"
#include "cli/errors.h"
#include "commands/ending.h"
#include "commands/run/kernel_ref.h"
#include "commands/run/logs_closing.h"
#include "commands/run/watching/log_follow.h"
#include "commands/run/watching/log_lines.h"
#include "service/kaggle_text.h"
#include "ui/json.h"
#include "ui/messages.h"
#include "ui/output.h"

namespace commands::logs {

namespace {

namespace fs = std::filesystem;

// Each refusal comes before the kernel is resolved and before the --output file is created.
void refuse_combinations(const Options& o) {
  if (o.follow && o.tail) {
    throw cli::UsageError("--tail cannot be combined with --follow: the end of a live log has not happened yet.");
  }
  if (o.tail && *o.tail <= 0) throw cli::UsageError("--tail must be a positive number of lines.");
  if (o.follow && (o.cursor || o.since)) {
    throw cli::UsageError(
        "--since/--cursor work with the fetched log, not with --follow: a follow already resumes itself, and the "
        "two count different things.");
  }
  if (o.since && *o.since < 0) {
    throw cli::UsageError("--since must be a line count from a previous --cursor (zero or more).");
  }
}

// The --output copy: every printed item and a line feed, flushed at once. Closing it (however
// the command ends) notes where it is, unless a write to it failed.
class LogCopy {
 public:
  LogCopy(std::FILE* file, fs::path path) : file_(file), path_(std::move(path)) {}
  ~LogCopy() {
    std::fclose(file_);
    if (failed_) return;  // the failure was said; the copy is not whole
    try {
      ui::note("Log written to  " + path_.string());
    } catch (...) {
      // Standard error is gone too; there is nobody left to tell.
    }
  }
  LogCopy(const LogCopy&) = delete;
  LogCopy& operator=(const LogCopy&) = delete;

  /// Whether a write to it failed: its own reader going away is no reason to stop the log.
  bool failed() const { return failed_; }

  void write(const std::string& line) {
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fputc('\n', file_) == EOF ||
        std::fflush(file_) != 0) {
      failed_ = true;
      base::throw_os_error("write " + path_.string(), errno);
    }
  }

 private:
  std::FILE* file_;
  fs::path path_;
  bool failed_ = false;
};

std::unique_ptr<LogCopy> open_copy(const std::string& typed) {
  fs::path path = base::env::expand_user(typed);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    throw Refusal("Cannot write to " + typed + ": " + std::strerror(errno));
  }
  return std::make_unique<LogCopy>(file, path);
}

void report_cursor(const std::string& ref, bool wanted, std::size_t total) {
  if (!wanted) return;
  ui::data({{"ref", ref}, {"cursor", total}}, {.command = "logs"});
  std::string n = std::to_string(total);
  ui::note("Cursor: " + n + "  (next time:  --since " + n + "  for only what is new)");
}

// A reader that stopped reading (`| head`, a pager that quit) has all it wanted.
bool reader_gone(int error) { return error == EPIPE || error == EINVAL; }

std::string unwritten(int error) { return std::string("Cannot write the log: write stdout: ") + std::strerror(error); }

// The log could not be written: the command ends, quietly when the reader of its standard output
// went away, which has all it wanted; else (the copy's reader too) said, closed in JSON mode, and
// a failure.
void end_unwritten(const std::string& ref, const base::OsError& e, const LogCopy* copy) {
  const bool copy_failed = copy && copy->failed();
  if (reader_gone(e.error_number()) && !copy_failed) return;
  const std::string said = copy_failed ? std::string("Cannot write the log: ") + e.what() : unwritten(e.error_number());
  ui::note(said);
  try {
    close_failed(ref, said);
  } catch (const base::OsError&) {
    // Standard output takes no more: the note has said it.
  }
  throw base::ProcessExit(base::EXIT_FAILED);
}

// Standard output and, when asked for, the --output copy. The copy is the log the user asked to
// keep: standard output failing, or its reader going away, never cuts it short. Standard output
// then takes nothing more and the copy goes on to the log's end; a failure other than the
// reader leaving is said at once, and fails the command once the copy is whole.
class LogOutputs {
 public:
  explicit LogOutputs(std::unique_ptr<LogCopy> copy) : copy_(std::move(copy)) {
    if (copy_) out_may_fail_.emplace();
  }

  const LogCopy* copy() const { return copy_.get(); }

  void line(const std::string& text) {
    ui::log_line(text);
    if (!copy_) return;
    heed_output();
    copy_->write(text);
  }

  /// A note the copy keeps among its lines (standard error has said it).
  void copy_only(const std::string& text) {
    if (copy_) copy_->write(text);
  }

  /// The JSON header. Standard output failing here ends the command when there is no copy to go
  /// on with: false when quietly (its reader went away).
  bool open(const std::string& ref, bool follow) {
    try {
      ui::data({{"ref", ref}, {"stream", "ndjson"}, {"follow", follow}}, {.command = "logs"});
    } catch (const base::OsError& e) {
      end_unwritten(ref, e, nullptr);
      return false;
    }
    if (copy_) heed_output();
    return true;
  }

  /// The lines still gathered go out here, where a failure to write them is said; false when
  /// standard output's reader went away and there is no copy to go on with.
  bool flush(const std::string& ref) {
    try {
      if (!out_may_fail_) {
        ui::flush_log_lines();
        return true;
      }
      out_may_fail_->flush();
    } catch (const base::OsError& e) {
      end_unwritten(ref, e, copy_.get());
      return false;
    }
    heed_output();
    return true;
  }

  /// Ends the command with status 1 when standard output failed while the copy went on.
  void end() const {
    if (out_may_fail_ && out_may_fail_->failure() != 0 && !reader_gone(out_may_fail_->failure())) {
      throw base::ProcessExit(base::EXIT_FAILED);
    }
  }

 private:
  void heed_output() {
    const int error = out_may_fail_->failure();
    if (error == 0 || heeded_) return;
    heeded_ = true;
    if (!reader_gone(error)) ui::note(unwritten(error));
  }

  std::unique_ptr<LogCopy> copy_;
  std::optional<ui::OutputMayFail> out_may_fail_;
  bool heeded_ = false;
};

// The log could not be fetched: said, and closed in JSON mode, so what came before is never
// taken for the whole log. Call it while handling `e`.
[[noreturn]] void end_unfetched(const std::string& ref, const std::exception& e) {
  if (refused_on_the_way(e)) throw;  // ends as a refused sign-in, naming where the credentials came from
  close_failed(ref, "Could not fetch logs for " + ref + ": " + service::masked_text(e.what()));
  ui::error("Could not fetch logs for " + ref + ": " + service::shown_text(e.what(), ui::standard_error()));
  throw base::ProcessExit(base::EXIT_FAILED);
}

void print_once(const Options& o, const std::string& ref, const watching::LineSink& write, LogOutputs& outputs) {
  const std::size_t since = o.since ? static_cast<std::size_t>(*o.since) : 0;
  const std::size_t tail = o.tail ? static_cast<std::size_t>(*o.tail) : 0;
  std::size_t total = 0;
  std::deque<std::string> last;  // with --tail: the newest lines, printed once the log is whole
  try {
    watching::each_fetched_line(ref, [&](const std::string& line) {
      if (total++ < since) return;
      if (!o.tail) return write(line);
      last.push_back(line);
      if (last.size() > tail) last.pop_front();
    });
  } catch (const watching::WriteFailed& failed) {
    return end_unwritten(ref, failed.error, outputs.copy());
  } catch (const std::exception& e) {
    end_unfetched(ref, e);
  }
  try {
    for (const auto& line : last) write(line);
  } catch (const base::OsError& e) {
    return end_unwritten(ref, e, outputs.copy());
  }
  if (!outputs.flush(ref)) return;
  if (total <= since) {
    ui::note(o.since && *o.since != 0 ? "Nothing new since line " + std::to_string(*o.since) + " of " + ref + "."
                                      : "No logs available yet for " + ref + ".");
  }
  report_cursor(ref, o.cursor, total);
}

}  // namespace

int run(const Options& opts) {
  refuse_combinations(opts);
  const std::string ref = require_kernel_ref(opts.kernel_ref, opts.folder);
  LogOutputs outputs(opts.output_file && !opts.output_file->empty() ? open_copy(*opts.output_file) : nullptr);
  if (!outputs.open(ref, opts.follow)) return 0;

  const watching::LineSink write = [&outputs](const std::string& line) { outputs.line(line); };
  try {
    if (opts.follow) {
      try {
        watching::detail::follow_logs(ref, write, base::system_clock(),
                                      [&outputs](const std::string& note) { outputs.copy_only(note); });
      } catch (const watching::WriteFailed& failed) {
        end_unwritten(ref, failed.error, outputs.copy());
        return 0;
      } catch (const watching::detail::RunEndUnknown& e) {
        close_failed(ref, e.what());  // the log shown may not be whole; the notes said why
        throw base::ProcessExit(base::EXIT_FAILED);
      } catch (const std::exception& e) {
        end_unfetched(ref, e);  // what the stream did not bring could not be fetched either
      }
      outputs.flush(ref);  // as the log printed once does
    } else {
      print_once(opts, ref, write, outputs);
    }
    outputs.end();
  } catch (...) {
    close_ending(ref, std::current_exception());
    throw;
  }
  return 0;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command(HEAD,
                 {
                     kept({
                         "Works while the kernel is still running, which is what makes it the right",
                         "follow-up after a timeout: 'tovrin execute' stops watching, the kernel does",
                         "not stop, and this is how you see what it is doing now.",
                     }),
                     kept({
                         "The log goes to STDOUT, so it redirects and pipes like any other program's",
                         "output.  --output FILE is a copy, not a replacement.",
                     }),
                     kept({
                         "Examples:",
                         "  tovrin logs                              # the project in this folder",
                         "  tovrin logs kestrel/my-model --tail 50   # the last 50 lines",
                         "  tovrin logs --follow                     # until the kernel finishes",
                         "  tovrin logs > run.txt                    # plain redirection",
                     }),
                     kept({
                         "--follow keeps going until the kernel reaches a terminal state, like",
                         "'tail -f'.  Ctrl-C stops watching; it does not stop the kernel.",
                     }),
                     kept({
                         "While the log is quiet, --follow asks Kaggle every 5 s whether the run goes",
                         "on.  When four questions in a row go unanswered (20 s or more), it prints",
                         "what the fetched log holds and ends with exit code 1.",
                     }),
                     kept({
                         "When Kaggle names a later version of the kernel after lines were shown and",
                         "the log cannot tell whose it is, a \"⚠\" line marks where the lines may be",
                         "another run's (\"run_confirmed\": false with --json), and the end repeats it.",
                     }),
                     kept({
                         "This is a reader, not a status check: a kernel that FAILED still has logs,",
                         "and printing them is a success.  Exit code 0 means \"here is the log\", never",
                         "\"the run was fine\" — use 'tovrin status' for that.",
                     }),
                 })
      .param(argument("KERNEL_REF", "kernel_ref").optional().to(&Options::kernel_ref))
      .param(dir_option("Project folder to read the kernel ref from").to(&Options::folder))
      .param(flag({"--follow", "-f"}, "follow")
                 .describe("Keep printing new lines until the kernel reaches a terminal state")
                 .to(&Options::follow))
      .param(option({"--tail"}, "tail")
                 .integer()
                 .meta("N")
                 .describe("Print only the last N lines (cannot be combined with --follow)")
                 .to(&Options::tail))
      .param(option({"--output"}, "output_file")
                 .path_check({.dir_okay = false, .writable = true, .readable = false})
                 .meta("FILE")
                 .describe("Also write the log to FILE (stdout still gets everything)")
                 .to(&Options::output_file))
      .param(option({"--since"}, "since")
                 .integer()
                 .meta("N")
                 .describe("Skip the first N lines — pass the number a previous --cursor printed, to see "
                           "only what is new")
                           .to(&Options::since))
      .param(flag({"--cursor"}, "cursor")
                 .describe("After printing, report the total line count for the next --since")
                 .to(&Options::cursor))
      .run(bind(std::move(runner)));
}

}  // namespace commands::logs
