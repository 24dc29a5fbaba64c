#include "commands/run/logs.h"

namespace commands::logs {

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
