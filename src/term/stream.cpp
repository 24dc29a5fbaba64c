/*
 * Sends bytes to a file descriptor, asking the operating system afresh at each query, or to a
 * string guarded by a mutex. Both report a failed write by throwing, and to_fresh_row works on
 * either through the Stream interface.
 */
#include "term/stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"

namespace term {

void FdStream::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;  // a signal only sets a flag; the write itself goes on
      base::throw_os_error("write", errno);
    }
    // The call may accept only part of the bytes; dropping that prefix lets the loop carry on with
    // the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool FdStream::is_terminal() const { return term::is_terminal(fd_); }

int FdStream::width() const { return terminal_width(fd_); }

// errno counts only after fcntl has returned -1, so a stale EBADF from an earlier call is not
// taken for a closed descriptor.
bool FdStream::closed() const { return ::fcntl(fd_, F_GETFD) == -1 && errno == EBADF; }

void StringStream::write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (closed_) base::throw_os_error("write", EBADF);
  data_.append(bytes);
}

bool StringStream::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

ColorDepth StringStream::color_depth() const {
  return color_allowed(options_.terminal) ? options_.depth : ColorDepth::None;
}

std::string StringStream::str() const {
  std::lock_guard lock(mutex_);
  return data_;
}

void StringStream::clear() {
  std::lock_guard lock(mutex_);
  data_.clear();
}

void StringStream::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

void to_fresh_row(Stream& stream) {
  if (stream.is_terminal()) stream.write(fresh_line(stream.width()));
}

}  // namespace term
