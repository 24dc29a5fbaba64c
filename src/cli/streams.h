// The framework's default standard streams: std::ostream faces over the output layer's
// standard output and error, so framework text and the output layer's lines share one
// destination (and one test capture).
#pragma once

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>

#include "term/stream.h"

namespace cli {

/// Collects what is written and hands each flushed piece, whole, to the stream `pick` names
/// at that moment (so a redirection made meanwhile is honoured).
class TermStreamBuf : public std::streambuf {
 public:
  explicit TermStreamBuf(std::function<term::Stream&()> pick) : pick_(std::move(pick)) {}
  ~TermStreamBuf() override;

  /// Whether the stream written to now is a terminal.
  bool is_terminal() const { return pick_().is_terminal(); }

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  std::function<term::Stream&()> pick_;
  std::string pending_;
};

/// The output layer's standard output and error as std::ostream, for this thread.
std::ostream& standard_out();
std::ostream& standard_err();

/// True when `stream` writes to a terminal now (only our own standard streams can).
bool is_terminal(const std::ostream& stream);

}  // namespace cli
