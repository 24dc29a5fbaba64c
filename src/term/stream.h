// Where output goes: a file descriptor of the process, or memory in tests. Every write hands
// over one whole piece, so a line or a JSON document is never split between two writes.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "term/terminal.h"

namespace term {

class Stream {
 public:
  virtual ~Stream() = default;
  /// Writes all of `bytes`; throws base::OsError (EPIPE for a reader that went away).
  virtual void write(std::string_view bytes) = 0;
  virtual bool is_terminal() const = 0;
  /// Columns to lay out for.
  virtual int width() const = 0;
  /// True when the stream can no longer be written (a closed descriptor).
  virtual bool closed() const { return false; }
  /// The colour depth for this stream; `None` when colour is not allowed on it.
  virtual ColorDepth color_depth() const { return term::color_depth(is_terminal()); }
};

/// A file descriptor the process owns elsewhere (never closed here). Asks the operating
/// system at every call, so a descriptor redirected meanwhile is seen as it is now.
class FdStream final : public Stream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override;
  bool is_terminal() const override;
  int width() const override;
  bool closed() const override;
  int fd() const { return fd_; }

 private:
  int fd_;
};

/// Memory with chosen terminal facts, for tests of everything that writes.
class StringStream final : public Stream {
 public:
  struct Options {
    bool terminal = false;
    int width = 80;
    /// The depth used when colour is allowed (`NO_COLOR`/`FORCE_COLOR` still apply).
    ColorDepth depth = ColorDepth::Standard;
  };
  StringStream() : StringStream(Options{}) {}
  explicit StringStream(Options options) : options_(options) {}

  void write(std::string_view bytes) override;
  bool is_terminal() const override { return options_.terminal; }
  int width() const override { return options_.width; }
  bool closed() const override;
  ColorDepth color_depth() const override;

  /// Everything written so far.
  std::string str() const;
  void clear();
  /// Makes later writes fail with EBADF, like a closed descriptor.
  void close();

 private:
  Options options_;
  mutable std::mutex mutex_;
  std::string data_;
  bool closed_ = false;
};

/// On a terminal, brings the cursor to the start of a row of its own wherever it stands
/// (fresh_line); writes nothing to anything else.
void to_fresh_row(Stream& stream);

}  // namespace term
