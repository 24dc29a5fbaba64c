/*
 * Buffers text written through std::ostream and hands it to the output layer in whole pieces.
 * Characters gather in the buffer's own string until sync() runs, on a flush or at destruction,
 * and only then is the destination picked.
 */
#include "cli/streams.h"

#include "ui/output.h"

namespace cli {

TermStreamBuf::~TermStreamBuf() {
  try {
    sync();
  } catch (...) {
    // A reader that went away at exit loses the last piece; nothing is left to tell.
  }
}

TermStreamBuf::int_type TermStreamBuf::overflow(int_type ch) {
  if (!traits_type::eq_int_type(ch, traits_type::eof())) pending_.push_back(traits_type::to_char_type(ch));
  return traits_type::not_eof(ch);
}

std::streamsize TermStreamBuf::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<size_t>(n));
  return n;
}

int TermStreamBuf::sync() {
  if (pending_.empty()) return 0;
  std::string piece;
  // Emptied before the write, so a piece whose write throws is not sent again by the next flush or
  // the destructor.
  piece.swap(pending_);
  pick_().write(piece);
  return 0;
}

namespace {

class TermOstream : public std::ostream {
 public:
  explicit TermOstream(std::function<term::Stream&()> pick) : std::ostream(nullptr), buf_(std::move(pick)) {
    // The base is constructed before buf_, so it starts without a buffer and with badbit set;
    // attaching the buffer here also clears that state.
    rdbuf(&buf_);
  }

 private:
  TermStreamBuf buf_;
};

}  // namespace

std::ostream& standard_out() {
  thread_local TermOstream out([]() -> term::Stream& { return ui::standard_output(); });
  return out;
}

std::ostream& standard_err() {
  thread_local TermOstream err([]() -> term::Stream& { return ui::standard_error(); });
  return err;
}

bool is_terminal(const std::ostream& stream) {
  const auto* buf = dynamic_cast<const TermStreamBuf*>(stream.rdbuf());
  return buf && buf->is_terminal();
}

}  // namespace cli
