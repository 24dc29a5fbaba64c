/*
 * Answers questions about a command and the words typed so far, keeping no state between calls.
 * Option lookups rest on spellings, which keeps only dashed forms; pending_option looks at the
 * last token alone, while next_argument replays the tokens to count filled positions. The
 * parameters returned are pointers into the command's own list, so they hold only while that list
 * is unchanged.
 */
#include "shell/completion/tree.h"

#include <algorithm>
#include <exception>

#include "base/text.h"
#include "commands/palette.h"
#include "project/runtime/document.h"

namespace shell::completion::detail {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A label that is not text is offered in its JSON form; none at all (or null) as nothing.
std::string label_text(const project::Written& label) {
  if (!label.present() || label.kind() == project::Written::Kind::null) return "";
  return label.text().value_or(label.json_text());
}

}  // namespace

std::string short_help(const cli::Command& cmd) {
  // A summary that throws costs only its own note; otherwise one such command would end the
  // listing in subcommands.
  try {
    return commands::palette::short_help(cmd);
  } catch (const std::exception&) {
    return "";
  }
}

std::vector<Candidate> subcommands(const cli::Command& group, std::string_view word) {
  std::vector<Candidate> out;
  for (const cli::Command* sub : group.sorted_commands()) {
    if (!sub->hidden && starts_with(sub->name, word)) out.push_back({sub->name, short_help(*sub)});
  }
  return out;
}

// An option spelled both -d and --dir gives two candidates with the same note, and a parameter
// without a dashed form gives none.
std::vector<Candidate> option_names(const cli::Command& cmd, std::string_view word) {
  std::vector<Candidate> out;
  for (const cli::Param& p : cmd.params) {
    if (is_hidden(p)) continue;
    std::string note = commands::palette::meta(p.help);
    for (const std::string& form : spellings(p)) {
      if (starts_with(form, word)) out.push_back({form, note});
    }
  }
  return out;
}

std::vector<std::string> spellings(const cli::Param& param) {
  std::vector<std::string> out;
  for (const std::string& form : param.all_opts()) {
    if (starts_with(form, "-")) out.push_back(form);
  }
  return out;
}

bool is_hidden(const cli::Param& param) { return param.hidden; }

bool takes_value(const cli::Param& param) { return !param.is_flag() && param.nargs != 0; }

// Hidden options are matched too, so that next_argument does not take the value of one for a
// positional argument.
const cli::Param* param_for_option(const cli::Command& cmd, std::string_view token) {
  for (const cli::Param& p : cmd.params) {
    auto forms = spellings(p);
    if (std::find(forms.begin(), forms.end(), token) != forms.end()) return &p;
  }
  return nullptr;
}

const cli::Param* pending_option(const cli::Command& cmd, const std::vector<std::string>& tokens) {
  if (tokens.empty()) return nullptr;
  const std::string& last = tokens.back();
  if (!starts_with(last, "-") || last.find('=') != std::string::npos) return nullptr;
  const cli::Param* p = param_for_option(cmd, last);
  return p && takes_value(*p) ? p : nullptr;
}

// With consumed 1 and the tokens run, --dir, x, a, where --dir takes a value, run is skipped, x
// goes to --dir and a fills the first argument, so the second is returned if there is one. An
// unknown option counts as taking no value, so the word after it fills an argument.
const cli::Param* next_argument(const cli::Command& cmd, const std::vector<std::string>& tokens, size_t consumed) {
  size_t filled = 0;
  bool pending = false;
  // A consumed count beyond the end is clamped, and then nothing counts as filled.
  for (size_t i = std::min(consumed, tokens.size()); i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (pending) {
      pending = false;
    } else if (starts_with(t, "-")) {
      const cli::Param* p = param_for_option(cmd, t);
      pending = p && takes_value(*p) && t.find('=') == std::string::npos;
    } else {
      ++filled;
    }
  }
  std::vector<const cli::Param*> arguments;
  for (const cli::Param& p : cmd.params) {
    if (p.is_argument() && !is_hidden(p)) arguments.push_back(&p);
  }
  // Has to come before the last line, which calls back() on the list.
  if (arguments.empty()) return nullptr;
  if (filled < arguments.size()) return arguments[filled];
  return arguments.back()->nargs == -1 ? arguments.back() : nullptr;
}

std::vector<Candidate> runtime_names(const std::optional<std::filesystem::path>& project) {
  // An empty path counts as no project, and "." is then read against the process's working folder.
  std::filesystem::path folder = project && !project->empty() ? *project : std::filesystem::path(".");
  std::vector<Candidate> out;
  std::optional<project::runtime::Runtimes> runtimes = project::runtime::peek_runtimes(folder);
  if (!runtimes) {
    for (const auto& [name, config] : project::runtime::preset_runtimes().entries()) {
      out.push_back({name, label_text(config.label())});
    }
    return out;
  }
  for (const auto& [name, config] : runtimes->entries()) {
    if (runtimes->is_active(name)) {
      out.push_back({name, "active"});
    } else {
      // A file with an entry that is not an object is too broken to offer any of its names.
      if (!config.is_object()) return {};
      out.push_back({name, label_text(config.label())});
    }
  }
  return out;
}

}  // namespace shell::completion::detail
