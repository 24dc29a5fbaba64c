#include "commands/run/logs_closing.h"

#include <string_view>

#include "base/exit.h"
#include "commands/ending.h"
#include "service/client_cache.h"
#include "service/failures.h"
#include "ui/json.h"
#include "ui/output.h"

namespace commands::logs {

namespace {

void closing(const std::string& ref, const std::string& reason, const std::string& message) {
  ui::data({{"ref", ref}, {"reason", reason}, {"message", message}}, {.command = "logs", .ok = false});
}

// The first line of an ending's words, without its mark.
std::string first_line(const std::string& words) {
  std::string line = words.substr(0, words.find('\n'));
  constexpr std::string_view mark = "❌  ";
  if (line.rfind(mark, 0) == 0) line.erase(0, mark.size());
  return line;
}

}  // namespace

void close_failed(const std::string& ref, const std::string& message) { closing(ref, "FAILED", message); }

void close_ending(const std::string& ref, const std::exception_ptr& ending) {
  if (!ui::is_json()) return;
  try {
    std::rethrow_exception(ending);
  } catch (const base::ProcessExit& e) {
    if (e.message() && e.status() != base::EXIT_OK) close_failed(ref, first_line(*e.message()));
  } catch (const service::Failure& failure) {
    close_failed(ref, first_line(failure_text(failure)));
  } catch (const base::Abort& abort) {
    closing(ref, abort.interrupted() ? "INTERRUPTED" : "FAILED", "Aborted.");
  } catch (const std::exception& e) {
    if (refused_on_the_way(e)) {
      close_failed(ref, first_line(failure_text(service::SignInRefused(e.what(), service::credentials_place()))));
    }
  } catch (...) {
  }
}

}  // namespace commands::logs
