// The answer that carries a finished run's log, read as it arrives: the log string's decoded
// text goes out piece by piece, the answer's other members are kept under their own bound.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "kaggle/json_scan.h"

namespace kaggle {

class LogAnswerScanner final : private json_scan::Handler {
 public:
  using Sink = std::function<void(std::string_view text)>;

  /// `member` names the top-level string handed to `sink` decoded; the other members together
  /// may take at most `other_limit` bytes of the answer.
  LogAnswerScanner(std::string member, Sink sink, std::size_t other_limit);

  /// Throws ProtocolError as soon as the bytes cannot be a JSON object.
  void feed(std::string_view bytes);
  /// The other members, once the whole answer has come; an empty answer gives {}.
  base::Json finish();

 private:
  enum class Part { Name, Log, Other };

  void open(char bracket) override;
  void close(char bracket) override;
  bool string_start(bool key) override;
  void text(std::string_view piece) override;
  void string_end() override;
  void scalar(std::string_view token) override;
  void keep_if_complete();
  void check_bound() const;

  json_scan::Scanner scanner_{*this};
  std::string member_;
  Sink sink_;
  std::size_t other_limit_;
  std::size_t other_used_ = 0;  // by the names and values kept so far
  base::Json others_ = base::Json::object();
  std::string name_;  // of the member being read
  Part part_ = Part::Name;
  json_scan::Builder value_;
};

}  // namespace kaggle
