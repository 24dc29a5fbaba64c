// Runs command lines against a test tree with in-memory streams and a scripted asker.
#pragma once

#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/prompt.h"
#include "cli/run.h"

namespace cli_test {

/// Answers questions from a script and records what was asked.
class ScriptedAsker : public cli::Asker {
 public:
  bool present = true;                  ///< can_ask()
  std::deque<std::optional<std::string>> answers;  ///< nullopt: end of input
  std::vector<std::string> asked;

  bool can_ask() const override { return present; }
  std::string ask(const std::string& question, bool) override { return next(question); }
  bool confirm(const std::string& question, bool default_yes) override {
    std::string a = next(question);
    if (a.empty()) return default_yes;
    return a == "y" || a == "yes";
  }
  [[noreturn]] void unanswerable(const std::string& question, const std::string& reason) override {
    throw Unanswerable{question, reason};
  }

  struct Unanswerable {
    std::string question;
    std::string reason;
  };

 private:
  std::string next(const std::string& question) {
    asked.push_back(question);
    if (answers.empty() || !answers.front()) throw base::Abort(base::Abort::Cause::EndOfInput);
    std::string a = *answers.front();
    answers.pop_front();
    return a;
  }
};

/// The outcome of one line.
struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

/// Runs one line through the standalone entry with captured streams.
inline Outcome run_main(const cli::Command& root, const std::vector<std::string>& args,
                        cli::RunOptions opts = {}) {
  std::ostringstream out, err;
  std::istringstream in;
  if (opts.prog_name.empty()) opts.prog_name = "tovrin";
  if (opts.width == 0) opts.width = 78;  // never the machine's terminal
  opts.out = &out;
  opts.err = &err;
  opts.in = &in;
  Outcome o;
  o.status = cli::main(root, args, opts);
  o.out = out.str();
  o.err = err.str();
  return o;
}

}  // namespace cli_test
