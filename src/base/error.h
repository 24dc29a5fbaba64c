// Ordinary failures and their stable type names.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace base {

/// Root of the program's own ordinary failures; `kind()` is the short type name
/// shown in failure reports and JSON envelopes.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual std::string kind() const { return "Error"; }
};

/// A file-system or operating-system failure; keeps errno when known.
class OsError : public Error {
 public:
  OsError(const std::string& message, int err = 0) : Error(message), errno_(err) {}
  std::string kind() const override { return "OSError"; }
  int error_number() const { return errno_; }

 private:
  int errno_;
};

/// Bytes that are not valid UTF-8 where text was expected.
class UnicodeDecodeError : public Error {
 public:
  using Error::Error;
  std::string kind() const override { return "UnicodeDecodeError"; }
};

/// Text that is not valid JSON (including a leading byte-order mark).
class JsonDecodeError : public Error {
 public:
  using Error::Error;
  std::string kind() const override { return "JSONDecodeError"; }
};

/// A value of the wrong JSON type where another was needed.
class TypeError : public Error {
 public:
  using Error::Error;
  std::string kind() const override { return "TypeError"; }
};

/// A value of the right type but an unacceptable content.
class ValueError : public Error {
 public:
  using Error::Error;
  std::string kind() const override { return "ValueError"; }
};

/// Throws OsError built from errno and a description of what was attempted.
[[noreturn]] void throw_os_error(const std::string& what, int err);

/// The short type name of any caught failure: our own kinds, then the standard
/// library's and the JSON library's families, then the demangled class name.
std::string kind_of(const std::exception& e);

/// The first line of a failure's message.
std::string first_line(const std::string& message);

}  // namespace base
