// A seam for tests of anything that prints: the output layer writes into memory with chosen
// terminal facts and width, so no test depends on the machine's terminal.
#pragma once

#include <optional>
#include <string>

#include "term/prompt.h"
#include "term/stream.h"
#include "ui/output.h"

namespace ui {

class Capture {
 public:
  struct Options {
    term::StringStream::Options out;  ///< standard output: a file of 80 columns by default
    term::StringStream::Options err;
    /// The styled renderer unless a test asks for the plain one, whatever the build chose.
    Renderer renderer = Renderer::Styled;
    bool compact = false;
    /// Whether standard input counts as a terminal for questions.
    bool stdin_terminal = false;
    /// Where questions are read and shown when they may be asked.
    std::optional<term::PromptIo> prompt_io;
  };

  /// Starts from the freshly loaded state (JSON mode off) and routes output into memory.
  Capture() : Capture(Options{}) {}
  explicit Capture(Options options);
  /// Puts the process's real streams and the loaded state back.
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::string out() const { return out_.str(); }
  std::string err() const { return err_.str(); }
  term::StringStream& out_stream() { return out_; }
  term::StringStream& err_stream() { return err_; }
  /// Binds another stream as standard output from now on (as a redirection would).
  void redirect_output(term::Stream& stream);

 private:
  term::StringStream out_;
  term::StringStream err_;
};

}  // namespace ui
