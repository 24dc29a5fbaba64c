#include "commands/run/watching/pipeline.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "base/exit.h"
#include "base/project_files.h"
#include "base/text.h"
#include "commands/guards.h"
#include "commands/run/cell_report.h"
#include "commands/run/watching/out_of_reach.h"
#include "commands/run/watching/outcome.h"
#include "commands/run/output_report.h"
#include "commands/run/pushing.h"
#include "commands/run/watching/pipeline_steps.h"
#include "commands/run/runtime_choice.h"
#include "commands/run/watching/stream_watch.h"
#include "project/dataset_sources.h"
#include "project/kernel_metadata.h"
#include "project/runtime/select.h"
#include "service/kernels/source.h"
#include "service/outputs.h"
#include "service/wait.h"
#include "state/identity.h"
#include "ui/console.h"
#include "ui/json.h"
#include "ui/messages.h"
#include "ui/questions.h"
#include "ui/spinner.h"

namespace commands::watching {

namespace {

// Most seconds between a push and the start of its watch.
constexpr int PUSH_SETTLE_SECONDS = 5;

namespace fs = std::filesystem;

// What the checks and the preparation settle before the banner.
struct Prepared {
  fs::path project;
  project::KernelMetadata meta;  // as written once the runtime was applied
  std::string kernel_ref;
  fs::path outputs;
  bool cell_report = false;
  bool pull_nb = false;
  // This run alone from the repair to the restore; let go once the upload is done.
  std::optional<project::notebook::ProjectLock> hold;
};

Prepared prepare(const PipelineSettings& s, base::Clock& clock) {
  const std::optional<std::string> chosen = runtime_choice(s.rt_name, s.gpu);  // before anything is read
  Prepared p;
  p.project = project_folder(s.folder);
  const fs::path meta_path = require_project(p.project);
  const project::KernelMetadata meta = project::kernel_metadata::read_file(meta_path);
  require_coherent_metadata(meta, p.project);
  require_readable_switches(meta);
  if (s.cell_report) require_undo_room(p.project, meta);
  if (s.notebook && !s.notebook->empty()) require_utf8_code_file(p.project, meta, *s.notebook);

  p.hold = hold_project(p.project, clock);  // before the first write
  repair_leftover_tracker(p.project, meta);
  ensure_init(p.project);
  if (s.notebook && !s.notebook->empty()) copy_in(p.project, meta, *s.notebook);
  // --gpu/--no-gpu ask for their accelerator, whatever the project's entry of that name became.
  SelectedRuntime rt = s.gpu ? SelectedRuntime{*chosen, flag_runtime(p.project, *s.gpu)} : select_runtime(p.project, chosen);
  // Only the active runtime warns: an explicit choice has just said which side wins.
  std::vector<std::string> drift = chosen ? std::vector<std::string>{} : runtime_drift(p.project, rt.config);
  p.meta = project::runtime::apply_to_metadata(p.project, rt.config);
  p.kernel_ref = p.meta.id().shown_or("");
  p.outputs = output_path(p.kernel_ref, s.output_dir, p.project);
  const bool is_script = p.meta.kernel_type().shown_or("") == "script";
  p.cell_report = s.cell_report;
  p.pull_nb = s.pull_nb;
  if (is_script && p.cell_report) {
    p.cell_report = false;
    ui::dim("Script kernel — no per-cell report; the streamed logs are the run record.");
  }
  if (p.cell_report) p.pull_nb = true;  // the report falls back on the kernel source

  print_banner({.title = s.title,
                          .kernel_ref = p.kernel_ref,
                          .runtime = rt,
                          .is_script = is_script,
                          .code_file = p.meta.code_file().shown_or("?"),
                          .outputs = p.outputs,
                          .datasets = project::dataset_sources::list(p.project),
                          .drift = drift});
  return p;
}

// `log` says how much of the live log was shown, when it was streamed; `replaced`, whether it
// showed that the kernel was run again before this run was seen to end; `tied`, whether the
// answer at the run's end named the run's own version.
service::StatusRecord watch(const PipelineSettings& s, base::Clock& clock, base::Clock::TimePoint deadline,
                            const std::shared_ptr<RunVersion>& version, LiveLog& log, bool& replaced, bool& tied) {
  const std::string ref = version->ref();
  if (s.stream_logs) {
    ui::info("Watching execution — streaming live logs…");
    ui::emit("");
    bool reached = true;
    bool to_end = true;
    service::StatusRecord final = stream_and_watch(ref, {.timeout = s.timeout,
                                                         .poll_interval = s.interval,
                                                         .deadline = deadline,
                                                         .clock = &clock,
                                                         .log_reached = &reached,
                                                         .log_to_end = &to_end,
                                                         .run_replaced = &replaced,
                                                         .version = version,
                                                         .pulls_after = !s.no_pull,
                                                         .run_tied = &tied});
    log = !reached ? LiveLog::Lost : to_end ? LiveLog::Whole : LiveLog::Cut;
    return final;
  }
  ui::info("Watching execution…");
  double left = std::max(0.0, std::chrono::duration<double>(deadline - clock.now()).count());
  const PollReport report = poll_report();
  service::StatusRecord final = service::poll_until_done(ref, {.poll_interval = static_cast<double>(s.interval),
                                                               .timeout = left,
                                                               .callback = report.on_record,
                                                               .on_failed_poll = report.on_failed_poll,
                                                               .clock = &clock});
  // A run's end read after another push is the other run's.
  if (final.status.kind() != service::RunState::Kind::Timeout) {
    const Verdict said = ask_at_end(*version, final.status, !s.no_pull);
    replaced = said == Verdict::Later;
    tied = said == Verdict::Ours;
  }
  return final;
}

// True when the tracker's record was among the outputs but did not come down.
bool record_lost(const Prepared& p, const Download& pulled) {
  const fs::path record = (p.outputs / state::identity::PROGRESS_FILE).lexically_normal();
  return std::any_of(pulled.failed.begin(), pulled.failed.end(),
                     [&](const kaggle::FailedOutput& f) { return f.target.lexically_normal() == record; });
}

// The folder to read the tracker's record from: only one this pull brought is this run's.
std::optional<fs::path> record_folder(const Prepared& p, const Download& pulled) {
  std::error_code ec;
  const fs::path record = fs::weakly_canonical(p.outputs / state::identity::PROGRESS_FILE, ec);
  if (ec) return std::nullopt;
  const bool came = std::any_of(pulled.files.begin(), pulled.files.end(),
                                [&](const std::string& file) { return fs::path(file) == record; });
  return came ? std::optional<fs::path>(p.outputs) : std::nullopt;
}

// The code file among the files of a kernel source that came down, when it is one of them.
std::optional<fs::path> code_file_among(const std::vector<std::string>& came, const fs::path& folder) {
  const fs::path metadata = folder / base::KERNEL_METADATA_FILE;
  for (const auto& file : came) {
    if (fs::path(file) != metadata) return file;
  }
  return std::nullopt;
}

// A source that found no room only in part is told and reported from as far as it came; the
// files that did not come end the command with the outputs'. A source that did not come down
// after outputs that all did is said in one line, and the report is the tracker's record's
// alone: the run's own files stay its ending. False, with nothing told or reported, when the
// answer that brought the source named a later version: the source is another run's. An answer
// naming the run's own version ties the run (`tie`).
bool pull_source(const Prepared& p, RunVersion& version, const Download& pulled, Verdict& tie) {
  const fs::path folder = p.outputs / "_notebook";
  std::optional<fs::path> source;
  std::optional<std::int64_t> current;
  std::exception_ptr incomplete;
  try {
    ui::Spinner spinner("Downloading the kernel source…");
    source = service::kernels::pull_notebook(version.ref(), folder, &current, version.source_seconds());
  } catch (const service::OutputsIncomplete& e) {
    source = code_file_among(e.files(), folder);
    incomplete = std::current_exception();
  } catch (const std::exception& e) {
    if (!pulled.failed.empty()) throw;  // the command ends with the files that did not come
    ui::warn("Kernel source not downloaded — " + ui::one_line(e));
  }
  const Verdict said = version.judge(current);
  if (said == Verdict::Later) return false;
  if (said == Verdict::Ours) tie = said;
  if (source) {
    ui::ok(std::string(base::text::ends_with(source->string(), ".py") ? "Source" : "Executed notebook") + " →  " +
           source->string());
  }
  if (p.cell_report) show_cell_report(source, record_folder(p, pulled), record_lost(p, pulled));
  if (incomplete) std::rethrow_exception(incomplete);
  return true;
}

// The kernel was run again elsewhere while this run's outputs came down: the files that came may
// be the other run's, so neither they nor a report read from them are called this run's.
[[noreturn]] void end_pulled_elsewhere(const PipelineSettings& s, const Download& pulled) {
  ui::data(to_json(pulled), {.command = "execute", .ok = false});
  if (s.notify) ring_bell();
  ui::error("The kernel was run again elsewhere while this run's files were downloading: those in " +
            pulled.output_dir.string() + " may be the other run's.");
  say_other_run(pulled.ref);
  throw base::ProcessExit(base::EXIT_FAILED);
}

// The outputs, the kernel source and the report; the command's status once they are told. A
// live log that never came through (or not to its end) is said before the ending, with the
// copy this pull wrote. `tied` is set when an answer after the download named the run's own
// version: the files are this run's.
int download(const PipelineSettings& s, const Prepared& p, RunVersion& version, LiveLog log, bool& tied) {
  const std::string ref = version.ref();
  const PulledLog log_copy(p.outputs, ref);
  Download pulled = download_outputs(ref, p.outputs);
  report_output_files(pulled, "No output files found — did your notebook save anything to /kaggle/working/?");
  // After a refused sign-in Kaggle is asked nothing more.
  Verdict tie = Verdict::Unknown;
  if (!pulled.ending) tie = version.confirm(base::Clock::Duration::max());
  if (tie == Verdict::Later) end_pulled_elsewhere(s, pulled);
  pulled.unconfirmed = tie != Verdict::Ours;
  if (p.pull_nb && !pulled.ending) {
    bool ours = true;
    source_after_download(pulled, [&] { ours = pull_source(p, version, pulled, tie); }, "execute");
    if (!ours) end_pulled_elsewhere(s, pulled);
    pulled.unconfirmed = tie != Verdict::Ours;
  }
  tied = tie == Verdict::Ours;
  if (log != LiveLog::Whole) {
    if (pulled.failed.empty() && !pulled.ending) ui::emit("");
    say_log_not_shown(ref, log, log_copy.written());
  }
  // Files that did not come down are named, and end the command once, as a failed pull does.
  return finish_download(pulled, "execute");
}

// The outcome of the watch. A run that ended without completing still says what the user
// cannot see (its log, the files it left on Kaggle) before the command ends as the outcome says,
// and that the outcome may not be its own when the answer at its end did not tie it (`tied`).
void conclude(const PipelineSettings& s, const service::StatusRecord& final, const std::string& ref, LiveLog log,
              bool tied) {
  try {
    finalise(final, ref,
             {.timeout = s.timeout, .on_timeout = s.on_timeout, .success_message = s.success_message, .notify = s.notify});
  } catch (const base::ProcessExit&) {
    using Kind = service::RunState::Kind;
    const Kind kind = final.status.kind();
    if (kind != Kind::Timeout) {  // a run that goes on has its own hints
      say_log_not_shown(ref, log);
      if (kind == Kind::Error || kind == Kind::Cancelled) say_outputs_left(ref);
      if (!tied) say_unconfirmed();
    }
    throw;
  }
}

// The kernel was run again elsewhere before this run was seen to end. Kaggle answers only for
// a kernel's newest run, so this one's outcome cannot be learned, and the outputs, kernel source
// and cell record it holds now are the other run's: nothing is pulled or reported as this run's.
[[noreturn]] void end_replaced(const PipelineSettings& s, const std::string& ref) {
  end_run_again(ref, s.notify, ", and nothing was pulled");
}

}  // namespace

void settle_after_push(base::Clock& clock, base::Clock::TimePoint deadline) {
  auto left = deadline - clock.now();
  if (left <= base::Clock::Duration::zero()) return;
  clock.sleep_for(std::min<base::Clock::Duration>(base::seconds(PUSH_SETTLE_SECONDS), left / 2));
}

int run_pipeline(const PipelineSettings& s) {
  base::Clock& clock = s.clock ? *s.clock : base::system_clock();
  Prepared p = prepare(s, clock);

  // One budget for the upload, the settle pause and the watch; the downloads spend none of it.
  const auto deadline = clock.now() + base::seconds(static_cast<double>(s.timeout));
  const auto version = std::make_shared<RunVersion>(p.kernel_ref, s.checks);
  const PushedRun pushed = push_project(p.project, p.meta, p.cell_report, p.kernel_ref, *version);
  version->pushed(pushed.ref, pushed.version);
  const std::string& ref = pushed.ref;
  p.hold.reset();  // the notebook is back: another run of this project may start its upload
  pushing::note_other_kernel(ref, p.kernel_ref, true);
  ui::ok("Pushed — kernel is queued.");
  ui::emit("");
  settle_after_push(clock, deadline);

  LiveLog log = LiveLog::Whole;
  bool replaced = false;
  bool tied = false;
  service::StatusRecord final = watch(s, clock, deadline, version, log, replaced, tied);
  ui::emit("");
  if (replaced) end_replaced(s, ref);
  conclude(s, final, ref, log, tied);
  ui::emit("");

  if (s.no_pull) {
    ui::info("Skipping pull (--no-pull).");
    say_log_not_shown(ref, log);
    if (!tied) say_unconfirmed();
    return base::EXIT_OK;
  }
  // From here on only an answer after the download ties the files to the run.
  if (const int status = download(s, p, *version, log, tied); status != base::EXIT_OK) {
    if (!tied) say_unconfirmed();
    return status;
  }
  if (log == LiveLog::Whole) ui::emit("");
  if (!tied) {
    say_unconfirmed();
    return base::EXIT_OK;
  }
  ui::ok("All done.");
  return base::EXIT_OK;
}

}  // namespace commands::watching
