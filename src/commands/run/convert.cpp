#include "commands/run/convert.h"

namespace commands::convert {

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command(HEAD,
                 {
                     kept({
                         "OPTIONAL since 0.10.0:  tovrin init train.py  runs a script as-is, no",
                         "conversion.  Convert when you want the per-cell report instead — and",
                         "then retarget the project with  tovrin init train.ipynb --dir <folder>,",
                         "because convert writes the notebook and touches nothing else.",
                     }),
                     para({
                         "Each top-level block (separated by a blank line) becomes one code cell --",
                         "but only where that blank line falls BETWEEN statements. A blank line",
                         "inside a function body or a bracketed call is formatting, and cutting",
                         "there produced cells that either would not parse or, worse, parsed as a",
                         "silently truncated function.",
                     }),
                 })
      .param(argument("SCRIPT", "script").path_check({.exists = true}).to(&Options::script))
      .param(option({"--out"}, "out").describe("Output .ipynb path").to(&Options::out))
      .run(bind(std::move(runner)));
}

}  // namespace commands::convert
