#include "commands/ending.h"

#include <cerrno>
#include <cstddef>
#include <sstream>
#include <vector>

#include "base/error.h"
#include "base/exit.h"
#include "base/icu.h"
#include "base/text.h"
#include "cli/errors.h"
#include "cli/streams.h"
#include "kaggle/credentials.h"
#include "kaggle/errors.h"
#include "kaggle/secret_text.h"
#include "service/client_cache.h"
#include "state/identity.h"
#include "service/kaggle_text.h"
#include "ui/messages.h"
#include "ui/json.h"
#include "ui/output.h"
#include "ui/questions.h"

namespace commands {

namespace {

// A failure of a type nobody declared still gets a report naming it as unknown.
class UnknownFailure : public base::Error {
 public:
  UnknownFailure() : base::Error("a failure of an unknown type") {}
  std::string kind() const override { return "UnknownError"; }
};

// A reader that went away or a closed standard stream: there is nobody left to tell.
bool output_gone(const std::exception& failure) {
  const auto* os = dynamic_cast<const base::OsError*>(&failure);
  if (!os) return false;
  if (os->error_number() == EPIPE) return true;
  return os->error_number() == EBADF && (ui::standard_output().closed() || ui::standard_error().closed());
}

// A report that cannot be written (closed stream, broken pipe, full disk) leaves the status
// it would have returned; it never ends the process by itself.
template <typename Report>
int reported(Report report, int status) {
  try {
    return report();
  } catch (...) {
    return status;
  }
}

int report(const std::exception_ptr& ending, const std::optional<std::string>& command) {
  try {
    std::rethrow_exception(ending);
  } catch (const ui::NeedsAnswer& e) {
    return reported([&] { return ui::report_needs_answer(e, command); }, base::EXIT_USAGE);
  } catch (const std::exception& e) {
    if (output_gone(e)) return base::EXIT_FAILED;
    return reported([&] { return ui::report_unexpected(e, command); }, base::EXIT_FAILED);
  } catch (const base::ControlFlow&) {
    // Only the shell's leave request gets here, and only the shell's loop may act on it.
    return base::EXIT_FAILED;
  } catch (...) {
    return reported([&] { return ui::report_unexpected(UnknownFailure(), command); }, base::EXIT_FAILED);
  }
}

// A library that would not load: what could not be done, the package that brings it, and the
// loader's own reason.
std::string missing_library(const std::string& headline, const std::string& packages, const std::string& why) {
  return "❌  " + headline + "\n    Install the library it needs, e.g. `sudo apt install " + packages + "` (" + why +
         ").\n    If it is installed outside the system folders, add its folder to LD_LIBRARY_PATH first.";
}

std::string refused_entry(const service::PushRejected::Refused& entry) {
  // A name from Kaggle's answer: on a terminal it must not print a line of its own.
  return "invalid " + std::string(refused_kind(entry.source)) + ": " +
         service::shown_text(entry.name, ui::standard_error());
}

// A refusal or a usage error quotes what was typed, where a pasted token or key may be.
std::string without_secrets(std::string_view text) { return kaggle::hide_secrets(text, kaggle::secrets_present()); }

// In JSON mode, the failure document of a command that declined to touch what the user has on
// disk: a script reading only the documents learns it ended 1, as for any other failure.
void refusal_document(const std::string& message, const std::optional<std::string>& command,
                      const base::Json& more = base::Json::object()) {
  if (!ui::is_json()) return;
  base::Json data = {{"reason", "REFUSED"}, {"message", without_secrets(message)}};
  data.update(more);
  ui::data(data, {.command = command, .ok = false});
}

// A refusal in its thrower's words: the error line on standard error, then each remedy line
// in its tone. Every other ending is left to the mappers after this one.
std::optional<int> refused(const std::exception_ptr& ending, const std::optional<std::string>& command) {
  try {
    std::rethrow_exception(ending);
  } catch (const Refusal& refusal) {
    if (refusal.documented()) refusal_document(refusal.reason(), command);
    ui::error(without_secrets(refusal.reason()));
    for (const Remedy& line : refusal.remedy()) {
      if (line.tone == Remedy::Tone::Muted) {
        ui::dim(without_secrets(line.text));
      } else {
        ui::info(without_secrets(line.text));
      }
    }
    return base::EXIT_FAILED;
  } catch (...) {
    return std::nullopt;
  }
}

// A mistake on the command line in the framework's words.
std::optional<int> mistaken(const std::exception_ptr& ending) {
  try {
    std::rethrow_exception(ending);
  } catch (const cli::NoArgsIsHelp&) {
    return std::nullopt;  // the help page quotes nothing typed, and is coloured where standard error may be
  } catch (const cli::Error& error) {
    std::ostringstream text;
    error.show(text);
    std::ostream& err = cli::standard_err();
    err << without_secrets(text.str());
    err.flush();
    return error.exit_code();
  } catch (...) {
    return std::nullopt;
  }
}

// A service failure, Kaggle refusing the credentials in use, or ICU that would not load, ends as
// the process exit that words it; every other ending as it is.
std::exception_ptr as_worded(const std::exception_ptr& ending) {
  try {
    std::rethrow_exception(ending);
  } catch (const service::Failure& failure) {
    return std::make_exception_ptr(worded(failure));
  } catch (const base::icu::Missing& missing) {
    return std::make_exception_ptr(base::ProcessExit(
        missing_library("Could not load ICU, the Unicode library that reads a title for its slug.",
                        base::icu::package(), missing.what())));
  } catch (const std::exception& failure) {
    if (!refused_on_the_way(failure)) return ending;
    return std::make_exception_ptr(worded(service::SignInRefused(failure.what(), service::credentials_place())));
  } catch (...) {
    return ending;
  }
}

// Where refused credentials came from, in the refusal's second line.
std::string place_line(const kaggle::CredentialsPlace& place) {
  using Kind = kaggle::CredentialsPlace::Kind;
  switch (place.kind) {
    case Kind::TokenVariable: return "Access token from: " + place.name;
    case Kind::PairVariables: return "Credentials from: " + place.name;
    case Kind::Typed: return "Credentials typed at the setup: nothing was saved";
    case Kind::File: break;
  }
  return "Credentials file: " + place.name;
}

/// How many files in a download's way are named one by one.
constexpr std::size_t IN_THE_WAY_SHOWN = 10;

std::string files_in_the_way(const service::FilesInTheWay& way) {
  std::string text = "❌  Not saving " + way.ref() + " in " + way.folder() + ": " +
                     std::to_string(way.files().size()) + " file(s) there are not from an earlier download of it.";
  for (std::size_t i = 0; i < way.files().size() && i < IN_THE_WAY_SHOWN; ++i) {
    text += "\n    " + service::shown_text(way.files()[i], ui::standard_error());
  }
  if (way.files().size() > IN_THE_WAY_SHOWN) {
    text += "\n    … and " + std::to_string(way.files().size() - IN_THE_WAY_SHOWN) + " more";
  }
  for (const auto& left : way.left()) {
    text += "\n    Kept  " + service::shown_text(left.path, ui::standard_error()) + "  — " +
            (left.stood_at.empty() ? std::string("not the download's.")
                                   : "it stood at  " + service::shown_text(left.stood_at, ui::standard_error()) +
                                         ", and another file took that name meanwhile.");
  }
  if (way.others_saved()) return text + "\n    Its other files were saved; move these away and pull again.";
  return text + "\n    Nothing was saved; move them away, or pull into another folder with --dest.";
}

// The document of a pull that found files in its way, in JSON mode: its refusal's first line,
// and whether its other files were saved.
void documented(const std::exception_ptr& ending, const std::optional<std::string>& command) {
  try {
    std::rethrow_exception(ending);
  } catch (const service::FilesInTheWay& way) {
    std::string line = files_in_the_way(way);
    line = line.substr(0, line.find('\n'));
    constexpr std::string_view mark = "❌  ";
    if (line.rfind(mark, 0) == 0) line.erase(0, mark.size());
    refusal_document(line, command, {{"others_saved", way.others_saved()}});
  } catch (...) {
  }
}

}  // namespace

bool refused_on_the_way(const std::exception& failure) {
  const auto* answered = dynamic_cast<const kaggle::HasHttpStatus*>(&failure);
  return answered && answered->http_status() == 401;
}

std::string_view refused_kind(service::PushRejected::Source source) {
  using Source = service::PushRejected::Source;
  switch (source) {
    case Source::Dataset: return "dataset";
    case Source::Notebook: return "notebook";
    case Source::Competition: return "competition";
    case Source::Model: return "model";
    case Source::Tag: return "tag";
  }
  return "item";
}

std::string failure_text(const service::Failure& failure) {
  if (const auto* refused = dynamic_cast<const service::SignInRefused*>(&failure)) {
    const std::string page(service::ACCOUNT_PAGE);
    return "❌  Kaggle auth failed: " + refused->detail() + "\n    " + place_line(refused->place()) +
           "\n    Get a fresh token at: " + page + " → API Tokens → Generate New Token" +
           "\n    Or a kaggle.json at: " + page + " → Legacy API Credentials → Create Legacy API Key" +
           "\n    Then run: " + std::string(state::identity::CLI_COMMAND) + " auth --setup";
  }
  if (const auto* kept = dynamic_cast<const service::TokenFileKept*>(&failure)) {
    return kept->path() +
           (kept->holds_token() ? " holds an access token tovrin did not write there, not this one"
                                : " is not a file tovrin wrote, and holds no access token") +
           ": it is left as it is. Remove it and run the setup again, or set " + std::string(kaggle::ENV_API_TOKEN) +
           " to the new token.";
  }
  if (const auto* unusable = dynamic_cast<const service::CredentialsUnusable*>(&failure)) {
    return "❌  " + unusable->detail();
  }
  if (const auto* missing = dynamic_cast<const service::NetworkLibraryMissing*>(&failure)) {
    return missing_library("Could not import the Kaggle API class.", "libcurl4 libssl3", missing->what());
  }
  if (const auto* rejected = dynamic_cast<const service::PushRejected*>(&failure)) {
    std::vector<std::string> details;
    if (!rejected->error().empty()) details.push_back(service::shown_text(rejected->error(), ui::standard_error()));
    for (const auto& entry : rejected->refused()) details.push_back(refused_entry(entry));
    return "❌  Kaggle rejected the push.\n    " + base::text::join(details, "\n    ") +
           "\n    Nothing was started; fix the above and push again.";
  }
  if (const auto* listing = dynamic_cast<const service::ListingRefused*>(&failure)) {
    return "❌  Kaggle could not list files for " + listing->ref() + ":\n    " +
           service::shown_text(listing->detail(), ui::standard_error());
  }
  if (const auto* full = dynamic_cast<const service::DiskFull*>(&failure)) {
    return "❌  The disk is full: " + full->ref() + " does not fit in " + full->folder() +
           ".\n    Nothing was saved; free some space and pull again.";
  }
  if (const auto* way = dynamic_cast<const service::FilesInTheWay*>(&failure)) {
    return files_in_the_way(*way);
  }
  return "❌  " + std::string(failure.kind());
}

base::ProcessExit worded(const service::Failure& failure) { return base::ProcessExit(failure_text(failure)); }

int ending_status(const std::exception_ptr& ending, cli::Mode mode, const std::optional<std::string>& command) {
  try {
    if (auto status = refused(ending, command)) return *status;
    documented(ending, command);
    if (auto status = mistaken(ending)) return *status;
    if (auto status = cli::ending_status(as_worded(ending), cli::standard_err(), mode)) return *status;
    return report(ending, command);
  } catch (...) {
    // The framework's own report could not be written: that failure is the ending now.
    return report(std::current_exception(), command);
  }
}

}  // namespace commands
