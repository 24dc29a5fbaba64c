/*
 * Builds the command tree with its help texts and finds commands and parameters in it. A command
 * starts from command, group or stub and is filled by chained calls that pass the same object
 * along. parse_help turns raw text into paragraphs, and short_help cuts the first of them down to
 * a given length. Lookups hand out pointers into the tree, not copies, so the tree must stay in
 * place while they are used.
 */
#include "cli/command.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace cli {

namespace text = base::text;

Paragraph para(std::string line) { return Paragraph{false, {std::move(line)}}; }

Paragraph para(std::vector<std::string> lines) { return Paragraph{false, std::move(lines)}; }

Paragraph para(std::initializer_list<std::string> lines) { return Paragraph{false, lines}; }

Paragraph kept(std::vector<std::string> lines) { return Paragraph{true, std::move(lines)}; }

namespace {

bool is_marker(std::string_view line) {
  // The search comes first because strip copies the line, and few lines hold a backspace.
  return line.find('\b') != std::string_view::npos && text::strip(line) == "\b";
}

size_t indent_of(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  return n;
}

}  // namespace

Help parse_help(std::string_view raw) {
  std::vector<std::string> lines = text::split(text::replace_all(raw, "\r\n", "\n"), "\n");
  size_t common = std::string::npos;
  for (const auto& line : lines) {
    // Blank lines and markers have no say in the common indent. A tab counts as one column, like a
    // blank.
    if (indent_of(line) < line.size() && !is_marker(line)) common = std::min(common, indent_of(line));
  }
  if (common == std::string::npos) common = 0;
  Help help;
  Paragraph current;
  auto flush = [&] {
    // A marker with no lines under it still gives a paragraph, kept and empty.
    if (!current.lines.empty() || current.keep) help.push_back(std::move(current));
    current = Paragraph{};
  };
  for (const auto& raw_line : lines) {
    // With a common indent of 4, a line of four blanks becomes empty and ends the paragraph, while
    // one of six keeps two blanks and stays in it.
    std::string line = raw_line.substr(std::min(common, indent_of(raw_line)));
    // Only an empty line ends a paragraph: a line of blanks belongs to it, as in kept art.
    if (line.empty()) {
      flush();
    } else if (is_marker(line) && current.lines.empty() && !current.keep) {
      // A marker counts only at the start of a paragraph; further down it is taken as a line of
      // text.
      current.keep = true;
    } else {
      std::string trimmed = text::rstrip(line);
      current.lines.push_back(trimmed.empty() ? std::move(line) : std::move(trimmed));
    }
  }
  flush();
  return help;
}

// Works on a temporary or a moved command. The reference returned is to that same object, so a
// chain begun on a temporary must be stored as a Command within the same expression.
Command&& Command::add(Command sub) && {
  commands.push_back(std::move(sub));
  return std::move(*this);
}

Command&& Command::param(Param p) && {
  params.push_back(std::move(p));
  return std::move(*this);
}

Command&& Command::run(Callback cb) && {
  callback = std::move(cb);
  return std::move(*this);
}

Command&& Command::mark_hidden() && {
  hidden = true;
  return std::move(*this);
}

Command&& Command::mark_deprecated(std::string note) && {
  deprecated = std::move(note);
  return std::move(*this);
}

const Command* Command::child(std::string_view sub) const {
  for (const auto& c : commands) {
    if (c.name == sub) return &c;
  }
  return nullptr;
}

Command* Command::child(std::string_view sub) {
  return const_cast<Command*>(std::as_const(*this).child(sub));
}

// Commands of equal name keep the order they were added in.
std::vector<const Command*> Command::sorted_commands() const {
  std::vector<const Command*> out;
  for (const auto& c : commands) out.push_back(&c);
  // Byte order of UTF-8 is code-point order.
  std::stable_sort(out.begin(), out.end(),
                   [](const Command* a, const Command* b) { return a->name < b->name; });
  return out;
}

const Param* Command::param_named(std::string_view pname) const {
  for (const auto& p : params) {
    if (p.name == pname) return &p;
  }
  return nullptr;
}

const Param* Command::param_for_option(std::string_view opt) const {
  for (const auto& p : params) {
    if (!p.is_option()) continue;
    for (const auto& o : p.all_opts()) {
      if (o == opt) return &p;
    }
  }
  return nullptr;
}

Command command(std::string name, Help help) {
  Command c;
  c.name = std::move(name);
  c.help = std::move(help);
  return c;
}

Command group(std::string name, Help help) {
  Command c = command(std::move(name), std::move(help));
  c.is_group = true;
  return c;
}

Command command(const Head& head, Help more) {
  // Goes in front of `more`, since short_help reads the first paragraph alone.
  more.insert(more.begin(), para(std::string(head.summary)));
  Command c = command(std::string(head.name), std::move(more));
  c.is_group = head.is_group;
  c.hidden = head.hidden;
  if (head.deprecated) c.deprecated = std::string(*head.deprecated);
  return c;
}

Command stub(const Head& head, std::function<Command()> body) {
  Command c = command(head);
  // Only stored here, not called: until something runs it, the command has just what its head
  // gives.
  c.body = std::move(body);
  return c;
}

std::string short_help(const Command& cmd, size_t limit) {
  if (cmd.help.empty()) return "";
  std::string first = text::join(cmd.help.front().lines, " ");
  std::vector<std::string> words = text::split_whitespace(first);
  if (words.empty()) return "";
  // Cut after the first sentence that fits; otherwise drop words until "..." fits too.
  size_t total = 0;
  size_t i = 0;
  bool cut = false;
  for (; i < words.size(); ++i) {
    // The length in code points of the words so far, joined by single blanks.
    total += text::length(words[i]) + (i > 0 ? 1 : 0);
    if (total > limit) {
      cut = true;
      break;
    }
    // Asked before the test for a full line, so a sentence that ends right at the limit comes back
    // whole.
    if (words[i].back() == '.') {
      words.resize(i + 1);
      return text::join(words, " ");
    }
    if (total == limit && i + 1 != words.size()) {
      cut = true;
      break;
    }
  }
  if (!cut) return text::join(words, " ");
  total += 3;
  // "Upload big files" with a limit of 10 stops at "big" with a total of 10, 13 with the dots;
  // taking "big" and its blank off leaves 9, so the result is "Upload...". When not even the first
  // word fits, only "..." is left.
  while (i > 0) {
    total -= text::length(words[i]) + 1;
    if (total <= limit) break;
    --i;
  }
  words.resize(i);
  return text::join(words, " ") + "...";
}

std::string deprecation_mark(const std::optional<std::string>& deprecated) {
  if (!deprecated) return "";
  // An empty note still means deprecated; only a missing one gives no mark.
  if (deprecated->empty()) return " (DEPRECATED)";
  return " (DEPRECATED: " + *deprecated + ")";
}

const Command* find(const Command& root, const std::vector<std::string>& path) {
  // An empty path leads to the root itself. Only `commands` is searched on the way down; a stub's
  // `body` is not run.
  const Command* node = &root;
  for (const auto& word : path) {
    node = node->child(word);
    if (!node) return nullptr;
  }
  return node;
}

Command* find(Command& root, const std::vector<std::string>& path) {
  return const_cast<Command*>(find(std::as_const(root), path));
}

}  // namespace cli
