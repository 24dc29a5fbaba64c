/*
 * Lays out usage lines and help pages as text gathered in the formatter's buffer. format_help()
 * writes the usage, the help paragraphs, the option table and, for a group, the command table.
 * Options and commands are first reduced to two-column rows, which write_dl() aligns; line
 * breaking is left to wrap_text(). The indentation is state of the formatter shared by its
 * writers, so each increase must be undone before the next part.
 */
#include "cli/help.h"

#include <algorithm>

#include "base/python_text.h"
#include "base/text.h"
#include "cli/context.h"
#include "cli/group.h"
#include "term/width.h"

namespace cli {

namespace text = base::text;

namespace {

// Help is laid out in terminal columns.
size_t len(std::string_view s) { return term::display_width(s); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Splits into alternating runs of blanks and non-blanks that together cover the whole input: "a
// b" gives "a", two spaces, "b".
std::vector<std::string> chunks_of(std::string_view s) {
  std::vector<std::string> chunks;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    bool blank = is_blank(s[i]);
    while (j < s.size() && is_blank(s[j]) == blank) ++j;
    std::string chunk(s.substr(i, j - i));
    // A tab or newline becomes one space, so its width is predictable and no stray line break
    // survives.
    if (blank) chunk.assign(chunk.size(), ' ');
    chunks.push_back(std::move(chunk));
    i = j;
  }
  return chunks;
}

bool chunk_blank(const std::string& c) { return !c.empty() && c.front() == ' '; }

// The part of `word` that fits in `columns` (at least one character), and the rest.
std::pair<std::string, std::string> split_at(const std::string& word, size_t columns) {
  std::string head = term::cut_to_width(word, columns);
  // When even the first character is wider than the space, it is taken anyway; otherwise
  // wrap_text() would never finish. Decoding first keeps a multibyte character whole.
  if (head.empty()) head = text::encode(text::decode(word).substr(0, 1));
  return {head, word.substr(head.size())};
}

std::string join_opts(const std::vector<std::string>& opts) {
  // Short spellings first, as people scan for them: "-f, --follow".
  std::vector<std::string> sorted = opts;
  // The stable sort keeps the declared order among spellings with the same prefix length.
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    auto prefix = [](const std::string& o) { return text::starts_with(o, "--") ? 2 : 1; };
    return prefix(a) < prefix(b);
  });
  return text::join(sorted, ", ");
}

std::string default_text(const Param& p) {
  const Value& v = p.default_value;
  if (std::holds_alternative<std::monostate>(v)) return "";
  if (const bool* b = std::get_if<bool>(&v)) {
    // A lone flag shows no default. A pair shows the spelling in force, without dashes: false for
    // --color/--no-color gives "no-color".
    if (!p.is_pair()) return "";
    std::string o = *b ? p.opts.front() : p.secondary_opts.front();
    return o.substr(text::starts_with(o, "--") ? 2 : 1);
  }
  if (const long long* i = std::get_if<long long>(&v)) return std::to_string(*i);
  if (const double* d = std::get_if<double>(&v)) return base::python::float_repr(*d);
  if (const std::string* s = std::get_if<std::string>(&v)) return *s;
  return text::join(std::get<std::vector<std::string>>(v), ", ");
}

std::pair<std::string, std::string> option_record(const Param& p) {
  auto spell = [&](const std::vector<std::string>& opts) {
    std::string s = join_opts(opts);
    // Flags take no value, so they get no placeholder.
    if (!p.is_flag()) s.append(" ").append(p.value_metavar());
    return s;
  };
  std::string first = spell(p.opts);
  if (!p.secondary_opts.empty()) first += " / " + spell(p.secondary_opts);
  std::string help = p.help;
  // The mark starts with a space, which strip() removes when there is no help text before it.
  if (p.deprecated) help = text::strip(help + deprecation_mark(p.deprecated));
  std::vector<std::string> extra;
  if (p.show_default) {
    std::string d = default_text(p);
    if (!d.empty()) extra.push_back("default: " + d);
  }
  if (std::string r = p.range_text(); !r.empty()) extra.push_back(r);
  if (p.required) extra.push_back("required");
  // The extras share one bracket, such as "[default: 5; required]", which stands alone when the
  // option has no help.
  if (!extra.empty()) {
    std::string bracket = "[";
    bracket.append(text::join(extra, "; ")).append("]");
    help = help.empty() ? bracket : help + "  " + bracket;
  }
  return {first, help};
}

std::string argument_piece(const Param& p) {
  std::string var = p.metavar.empty() ? p.opts.front() : p.metavar;
  // The dots go outside the brackets: an optional, repeated NAME reads "[NAME]...".
  if (!p.required) var = "[" + var + "]";
  if (p.nargs != 1) var += "...";
  return var;
}

}  // namespace

// Two columns less than the terminal, held between 50 and 78: 120 columns give 78, 60 give 58, and
// 40 give 50, wider than the terminal itself.
int help_width(int columns) { return std::max(std::min(columns, 80) - 2, 50); }

std::string wrap_text(std::string_view input, size_t width, std::string_view initial_indent,
                      std::string_view subsequent_indent) {
  std::vector<std::string> chunks = chunks_of(input);
  // Reversed so that the next chunk is at the back, where it is cheap to take off or replace.
  std::reverse(chunks.begin(), chunks.end());
  std::vector<std::string> lines;
  while (!chunks.empty()) {
    std::string_view indent = lines.empty() ? initial_indent : subsequent_indent;
    // An indent as wide as the line still leaves one column, so the loop keeps moving.
    size_t avail = width > len(indent) ? width - len(indent) : 1;
    // Blanks at a break are dropped, but those opening the first line are kept.
    if (!lines.empty() && chunk_blank(chunks.back())) chunks.pop_back();
    std::vector<std::string> cur;
    size_t cur_len = 0;
    while (!chunks.empty() && cur_len + len(chunks.back()) <= avail) {
      cur_len += len(chunks.back());
      cur.push_back(std::move(chunks.back()));
      chunks.pop_back();
    }
    if (!chunks.empty() && len(chunks.back()) > avail) {
      // A word longer than a whole line: fill what is left of this one with its start.
      auto [head, tail] = split_at(chunks.back(), std::max<size_t>(avail - cur_len, 1));
      cur_len += len(head);
      cur.push_back(std::move(head));
      chunks.back() = std::move(tail);
      if (chunks.back().empty()) chunks.pop_back();
    }
    // No line ends in blanks. A line left with nothing is not written, so blank input gives an
    // empty string.
    if (!cur.empty() && chunk_blank(cur.back())) cur.pop_back();
    if (!cur.empty()) {
      std::string line(indent);
      for (const auto& c : cur) line += c;
      lines.push_back(std::move(line));
    }
  }
  return text::join(lines, "\n");
}

void HelpFormatter::write_usage(std::string_view prog, std::string_view args, std::string_view prefix) {
  std::string usage_prefix = std::string(indent_, ' ') + std::string(prefix) + std::string(prog) + " ";
  size_t text_width = static_cast<size_t>(std::max(width_ - indent_, 1));
  // The arguments share the line only if at least 20 columns remain: at a text width of 78, the
  // prefix may take 58. Passing the prefix as the first indent makes later lines align under the
  // first argument.
  if (text_width >= len(usage_prefix) + 20) {
    write(wrap_text(args, text_width, usage_prefix, std::string(len(usage_prefix), ' ')));
  } else {
    // The program path is too long to put the arguments beside it.
    write(usage_prefix);
    write("\n");
    // Four columns deeper than the prefix or the current indentation, whichever is larger; a
    // seven-column prefix gives 11.
    std::string indent(std::max<size_t>(indent_, len(prefix)) + 4, ' ');
    write(wrap_text(args, text_width, indent, indent));
  }
  write("\n");
}

void HelpFormatter::write_paragraph() {
  // Separates from earlier output only, so a page never starts with an empty line.
  if (!buffer_.empty()) write("\n");
}

void HelpFormatter::write_heading(std::string_view heading) {
  write(std::string(indent_, ' '));
  write(heading);
  write(":\n");
}

void HelpFormatter::write_text(const Help& help) {
  std::string indent(indent_, ' ');
  std::vector<std::string> blocks;
  for (const auto& p : help) {
    if (p.keep) {
      std::vector<std::string> lines;
      // Stripping after the indent is added leaves an empty kept line truly empty.
      for (const auto& line : p.lines) lines.push_back(text::rstrip(indent + line));
      blocks.push_back(text::join(lines, "\n"));
    } else {
      std::vector<std::string> parts;
      for (const auto& line : p.lines) parts.push_back(text::rstrip(line));
      // Stored line breaks become single spaces here, then the paragraph is broken afresh.
      blocks.push_back(wrap_text(text::join(parts, " "), static_cast<size_t>(width_), indent, indent));
    }
  }
  write(text::join(blocks, "\n\n"));
  write("\n");
}

void HelpFormatter::write_dl(const std::vector<std::pair<std::string, std::string>>& rows,
                             size_t col_max, size_t col_spacing) {
  size_t widest = 0;
  for (const auto& [first, second] : rows) widest = std::max(widest, len(first));
  // With col_max 30 and col_spacing 2, a widest entry of 12 puts the second column at 14; one of
  // 40 puts it at 32.
  size_t first_col = std::min(widest, col_max) + col_spacing;
  std::string indent(indent_, ' ');
  for (const auto& [first, second] : rows) {
    write(indent);
    write(first);
    if (second.empty()) {
      write("\n");
      continue;
    }
    // An entry wider than col_max keeps its own line, and its text starts on the next one in the
    // same column as the others.
    if (len(first) <= first_col - col_spacing) {
      write(std::string(first_col - len(first), ' '));
    } else {
      write("\n");
      write(std::string(first_col + indent_, ' '));
    }
    // Signed arithmetic, because a narrow page can make this negative. Width 78 with the column at
    // 32 leaves 44; the floor is 10.
    long text_width = std::max<long>(static_cast<long>(width_) - static_cast<long>(first_col) - 2, 10);
    std::vector<std::string> lines =
        text::split(wrap_text(second, static_cast<size_t>(text_width)), "\n");
    write(lines.front());
    write("\n");
    for (size_t i = 1; i < lines.size(); ++i) {
      write(std::string(first_col + indent_, ' '));
      write(lines[i]);
      write("\n");
    }
  }
}

void format_usage(const Context& ctx, HelpFormatter& f) {
  const Command& cmd = ctx.command();
  std::vector<std::string> pieces = {"[OPTIONS]"};
  for (const auto& p : cmd.params) {
    if (p.is_argument() && !p.hidden) pieces.push_back(argument_piece(p));
  }
  if (cmd.is_group) pieces.push_back("COMMAND [ARGS]...");
  f.write_usage(ctx.command_path(), text::join(pieces, " "));
}

void format_help(const Context& ctx, HelpFormatter& f) {
  const Command& cmd = ctx.command();
  format_usage(ctx, f);
  if (!cmd.help.empty()) {
    // A copy, since the mark is added for this page only.
    Help help = cmd.help;
    // The mark joins the last line of a rewrapped summary, which must therefore have a line. A
    // kept paragraph is not altered, so the mark gets a paragraph of its own before it.
    if (cmd.deprecated && !help.front().keep) help.front().lines.back() += deprecation_mark(cmd.deprecated);
    if (cmd.deprecated && help.front().keep) help.insert(help.begin(), para(text::strip(deprecation_mark(cmd.deprecated))));
    f.write_paragraph();
    f.indent_more();
    f.write_text(help);
    f.indent_less();
  }
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& p : cmd.params) {
    if (p.is_option() && !p.hidden) rows.push_back(option_record(p));
  }
  // The help option is not among the declared parameters, so it is added here, last; the section
  // thus has at least one row.
  rows.push_back(option_record(help_option(ctx.help_names())));
  f.section("Options", [&] { f.write_dl(rows); });
  if (cmd.is_group) {
    if (cmd.hooks.format_commands) {
      cmd.hooks.format_commands(ctx, f);
    } else {
      default_format_commands(ctx, f);
    }
  }
}

std::string listing_help(const Command& cmd, size_t limit) {
  std::string line = short_help(cmd, limit);
  // A summary that already mentions deprecation, in any case, is not marked twice. The mark comes
  // after the cut, so the result may exceed `limit`.
  if (cmd.deprecated && text::lower_ascii(line).find("deprecat") == std::string::npos) {
    line += deprecation_mark(cmd.deprecated);
  }
  return text::strip(line);
}

void default_format_commands(const Context& ctx, HelpFormatter& f) {
  std::vector<std::pair<std::string, const Command*>> listed;
  for (const Command* sub : ctx.command().sorted_commands()) {
    // Looked up again through the group's hook, which may substitute or withhold a command. The
    // row keeps the registered name, while the hidden flag and summary come from what the lookup
    // returned.
    const Command* cmd = get_command(ctx, sub->name);
    if (cmd && !cmd->hidden) listed.emplace_back(sub->name, cmd);
  }
  // Without visible commands the heading is left out too.
  if (listed.empty()) return;
  size_t widest = 0;
  for (const auto& [name, cmd] : listed) widest = std::max(widest, len(name));
  // A width of 78 and a longest name of 12 leave 60. The floor of zero matters because a negative
  // value would become a huge size_t below.
  long limit = std::max<long>(static_cast<long>(f.width()) - 6 - static_cast<long>(widest), 0);
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& [name, cmd] : listed) rows.emplace_back(name, listing_help(*cmd, static_cast<size_t>(limit)));
  f.section("Commands", [&] { f.write_dl(rows); });
}

}  // namespace cli
