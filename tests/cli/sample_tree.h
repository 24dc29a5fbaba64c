// A small tree with every kind of declaration the program's own tree uses, and a callback
// that records what each command received.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/context.h"
#include "state/identity.h"

namespace cli_test {

// Builds a command tree whose callbacks log each call, so that a test can see which commands ran
// and with what values. Recorder::record makes a callback that appends a Call, and sample_tree
// gives one to the root and to each command that is not a group. A line such as `push` therefore
// leaves the root's record first and the command's second. The eager --json option bypasses the
// callbacks and sets the recorder's flag directly. Callbacks and option handler refer to the
// Recorder by address, so it must stay in place while the tree is in use.
struct Call {
  std::string path;  ///< the command path as typed
  // Held by value, so a test can read the arguments after the run and its context are gone.
  cli::Args args;
  // Empty when no command follows, as for the root on a line with only options.
  std::optional<std::string> invoked;  ///< a group's invoked subcommand
};

// Records pile up from one run to the next. A test that runs several lines on one recorder must
// clear `calls` or look at last(), and `json` stays true once set.
struct Recorder {
  std::vector<Call> calls;
  bool json = false;
  /// A callback that records the call and returns `status`.
  cli::Callback record(int status = 0) {
    // `status` is copied but `this` is a bare pointer, so copying or moving the Recorder
    // afterwards would leave the callbacks writing to the old object.
    return [this, status](cli::Context& ctx) {
      calls.push_back({ctx.command_path(), ctx.args(), ctx.invoked_subcommand()});
      return status;
    };
  }
  // Calling back() on an empty vector is undefined, so use this only after a run that recorded
  // something.
  const Call& last() const { return calls.back(); }
};

inline cli::Command sample_tree(Recorder& rec) {
  using namespace cli;
  // An optional argument appears in brackets in the usage line, as [KERNEL_REF]. --tail is an
  // integer with no lower bound, so a command has to refuse 0 by itself.
  Command logs = command("logs", {para("Print the log output of a kernel run.")})
                     .param(argument("KERNEL_REF", "kernel_ref").optional())
                     .param(option({"--dir"}, "folder").default_to(".").shows_default())
                     .param(flag({"--follow", "-f"}, "follow").describe("Keep printing new lines"))
                     .param(option({"--tail"}, "tail").integer().meta("N"))
                     .param(option({"--output"}, "output_file")
                                .path_check({.dir_okay = false, .writable = true, .readable = false})
                                .meta("FILE"))
                     .param(option({"--since"}, "since").integer().meta("N"))
                     .run(rec.record());
  // The old and new notebook flags use different names, so a callback can tell which of them was
  // typed.
  Command pull = command("pull", {para("Download output files from a kernel run.")})
                     .param(option({"--dir"}, "folder").default_to(".").shows_default())
                     .param(flag({"--pull-notebook"}, "pull_nb"))
                     .param(flag({"--notebook"}, "pull_nb_legacy").mark_deprecated("use --pull-notebook instead"))
                     .param(option({"--only"}, "only").repeatable().meta("GLOB"))
                     .run(rec.record());
  // on_off stores its two spellings under the single name `gpu`, whereas `push` below declares two
  // independent flags. --dir has no default here, unlike in the commands around it.
  Command init = command("init", {para("Scaffold a project.")})
                     .param(argument("NOTEBOOK", "notebook").optional().default_to("notebook.ipynb"))
                     .param(on_off("--gpu", "--no-gpu", "gpu"))
                     .param(option({"--dir"}, "folder"))
                     .run(rec.record());
  Command push = command("push", {para("Push the project.")})
                     .param(option({"--dir"}, "folder").default_to(".").shows_default())
                     .param(flag({"--gpu"}, "gpu"))
                     .param(flag({"--no-gpu"}, "no_gpu"))
                     .run(rec.record());
  // The interval is read as an integer and must be at least 1, so "0", "1.5" and "x" are all
  // refused. --on-timeout accepts just the two listed words.
  Command watch = command("watch", {para("Poll until a kernel finishes.")})
                      .param(option({"--interval"}, "interval").integer().default_to(15).at_least(1).shows_default())
                      .param(option({"--on-timeout"}, "on_timeout").choice({"warn", "cancel"}).default_to("warn").shows_default())
                      .param(option({"--ratio"}, "ratio").real())
                      .run(rec.record());
  Command convert = command("convert", {para("Convert a script.")})
                        .param(argument("SCRIPT", "script").path_check({.exists = true}))
                        .param(option({"--out"}, "out"))
                        .run(rec.record());
  // The default limit of 20 differs from the values the tests supply from outside, so a wrong
  // lookup cannot pass unnoticed.
  Command notebooks = command("notebooks", {para("List your Kaggle notebooks.")})
                          .param(option({"--search", "-s"}, "search").default_to(""))
                          .param(option({"--limit"}, "limit").integer().default_to(20).shows_default())
                          .run(rec.record());
  // The group gets no callback, so `dataset` alone leads to its help page. Its commands are added
  // out of alphabetical order, which lets a test see that the listing sorts them.
  Command dataset = group("dataset", {para("Manage datasets.")})
                        .add(command("search", {para("Search Kaggle datasets.")})
                                 .param(argument("QUERY", "query"))
                                 .run(rec.record()))
                        .add(command("upload", {para("Upload a folder.")})
                                 .param(argument("PATH", "path").path_check({.exists = true, .file_okay = false}))
                                 .param(option({"--message"}, "message").meta("TEXT"))
                                 .run(rec.record()))
                        .add(command("attach", {para("Attach a dataset.")})
                                 .param(argument("DATASET_REF", "dataset_ref"))
                                 .param(option({"--dir"}, "folder").default_to("."))
                                 .run(rec.record()));
  // The confirmation is a parameter, so it is settled before the callback. --yes skips the
  // question, and a no ends the line without a record from `reset`.
  Command paths = group("paths", {para("Configure paths.")})
                      .add(command("reset", {para("Restore all paths to their defaults.")})
                               .param(confirmation("Reset ALL paths to defaults?"))
                               .run(rec.record()));
  // The order of the parameters matters: the version option is params[0] and --json is params[1],
  // and a test replaces the handler of --json by that index.
  Command root = group("tovrin", {para("Run notebooks.")})
                     .param(version_option(std::string(state::identity::VERSION)))
                     .param(flag({"--json"}, "json_mode")
                                .not_passed()
                                .eager_with([&rec](Context&, const Value& v) {
                                  // The handler compares with true, so a false value would leave
                                  // the flag as it is.
                                  if (v == Value{true}) rec.json = true;
                                })
                                .describe("Emit machine-readable JSON on stdout"))
                     .add(std::move(logs))
                     .add(std::move(pull))
                     .add(std::move(init))
                     .add(std::move(push))
                     .add(std::move(watch))
                     .add(std::move(convert))
                     .add(std::move(notebooks))
                     .add(std::move(dataset))
                     .add(std::move(paths))
                     .add(command("commands", {para("List every command.")}).mark_hidden().run(rec.record()))
                     .add(command("run", {para("Full cycle.")}).mark_deprecated("use 'tovrin execute' instead").run(rec.record()))
                     .run(rec.record());
  // Without this a line with no command would not reach the root's callback, which several tests
  // depend on.
  root.invoke_without_command = true;
  // The names set here hold for all commands below the root. The first one, -h, is the spelling
  // that error hints suggest.
  root.help_names = {"-h", "--help"};
  return root;
}

}  // namespace cli_test
