/*
 * Turns one command's words into typed values in two passes. Reader first records what was typed
 * for each parameter, without converting anything, and assign_arguments() shares the positional
 * words among the arguments. Then process() takes the parameters in sorted order, resolves each
 * value, runs its hook and stores the result in the context. Problems surface as UsageError; in
 * lenient mode unknown or malformed input is skipped instead and hooks stay silent. For a group,
 * reading stops at the first plain word, and the rest is returned for the subcommand.
 */
#include "cli/parse.h"

#include <algorithm>
#include <map>
#include <ostream>

#include "base/text.h"
#include "cli/context.h"
#include "cli/convert.h"
#include "cli/errors.h"

namespace cli {

namespace text = base::text;

namespace {

// What the line said about one parameter.
struct Seen {
  std::vector<std::string> words;  // value words in typed order
  std::optional<bool> flag;        // flags and pairs: the last spelling typed
  size_t first = SIZE_MAX;         // position of its first appearance, for processing order
};

// `params` and `seen` run in parallel: an index from `spellings` is valid in both, so `seen` must
// be resized to match before read() is called.
struct Reader {
  std::vector<const Param*> params;
  std::map<std::string, std::pair<size_t, bool>, std::less<>> spellings;  // -> (param, is off spelling)
  std::vector<Seen> seen;
  std::vector<std::string> positional;
  std::vector<std::string> remaining;  // a group's words from its command on
  bool lenient = false;

  // The last spelling sets the value while the earliest position is kept: "on" at 0 and "off" at 3
  // leave flag false and first 0.
  void note_flag(size_t idx, bool on, size_t pos) {
    seen[idx].flag = on;
    seen[idx].first = std::min(seen[idx].first, pos);
  }
  void note_word(size_t idx, std::string word, size_t pos) {
    seen[idx].words.push_back(std::move(word));
    seen[idx].first = std::min(seen[idx].first, pos);
  }

  // One option spelling, with the value attached to it ("--dir=x") when there is one.
  void take(const std::string& spelling, std::optional<std::string> attached,
            const std::vector<std::string>& tokens, size_t& i) {
    auto it = spellings.find(spelling);
    if (it == spellings.end()) {
      if (lenient) return;
      throw UsageError("No such option: " + spelling);
    }
    auto [idx, off] = it->second;
    const Param& p = *params[idx];
    if (p.is_flag()) {
      if (attached) {
        if (lenient) return;
        throw UsageError("Option '" + spelling + "' does not take a value.");
      }
      note_flag(idx, !off, i);
      return;
    }
    if (attached) {
      note_word(idx, std::move(*attached), i);
    } else if (i + 1 < tokens.size()) {
      // The next word is the value, whatever it looks like.
      note_word(idx, tokens[i + 1], i);
      // `i` is read()'s own loop index; moving it past the value keeps that word from being read
      // again as an option or a positional.
      ++i;
    } else if (!lenient) {
      throw UsageError("Option '" + spelling + "' requires an argument.");
    }
  }

  // Reads letters until one takes a value. With -v a flag and -n an integer, "-vn5" notes v, then
  // gives "5" to -n. In lenient mode an unknown letter drops the rest of the cluster, but flags
  // already noted stay.
  void take_short_cluster(const std::string& tok, const std::vector<std::string>& tokens, size_t& i) {
    for (size_t j = 1; j < tok.size(); ++j) {
      const std::string spelling{'-', tok[j]};
      auto it = spellings.find(spelling);
      if (it == spellings.end()) {
        if (lenient) return;
        throw UsageError("No such option: " + spelling);
      }
      const Param& p = *params[it->second.first];
      if (!p.is_flag()) {
        // "-sword" carries its value; "-s word" takes the next one.
        std::optional<std::string> attached;
        if (j + 1 < tok.size()) attached = tok.substr(j + 1);
        take(spelling, attached, tokens, i);
        return;
      }
      note_flag(it->second.first, !it->second.second, i);
    }
  }

  void read(const std::vector<std::string>& tokens, bool interspersed) {
    for (size_t i = 0; i < tokens.size(); ++i) {
      const std::string& tok = tokens[i];
      // The marker itself is dropped, and the words after it are taken literally, even those that
      // start with a dash.
      if (tok == "--") {
        for (size_t k = i + 1; k < tokens.size(); ++k) {
          (interspersed ? positional : remaining).push_back(tokens[k]);
        }
        return;
      }
      if (text::starts_with(tok, "--") && tok.size() > 2) {
        size_t eq = tok.find('=');
        std::optional<std::string> attached;
        // Splits at the first '=' only: "--dir=a=b" gives "--dir" and "a=b". "--dir=" attaches an
        // empty string, which counts as a value, so the next word is not consumed.
        if (eq != std::string::npos) attached = tok.substr(eq + 1);
        take(tok.substr(0, eq), attached, tokens, i);
      } else if (tok.size() > 1 && tok[0] == '-') {
        // A declared spelling of several letters after one dash wins over reading the same token
        // as a cluster. A lone "-" is too short for this branch and counts as a plain word.
        if (spellings.count(tok)) {
          take(tok, std::nullopt, tokens, i);
        } else {
          take_short_cluster(tok, tokens, i);
        }
      } else if (interspersed) {
        positional.push_back(tok);
      } else {
        remaining.assign(tokens.begin() + static_cast<long>(i), tokens.end());
        return;
      }
    }
  }
};

// Hands the positional words to the declared arguments, in order; returns what is left over.
std::vector<std::string> assign_arguments(Reader& r) {
  std::vector<size_t> args;
  for (size_t k = 0; k < r.params.size(); ++k) {
    if (r.params[k]->is_argument()) args.push_back(k);
  }
  size_t next = 0;
  for (size_t a = 0; a < args.size(); ++a) {
    const Param& p = *r.params[args[a]];
    if (next >= r.positional.size()) break;
    size_t take = 1;
    if (p.nargs < 0) {
      size_t after = 0;
      for (size_t b = a + 1; b < args.size(); ++b) after += r.params[args[b]]->nargs < 0 ? 0 : 1;
      size_t left = r.positional.size() - next;
      // A variadic argument leaves one word for each later single-word argument. For SRC... DST
      // and four words, left is 4 and after is 1, so SRC takes 3; with one word it takes 0 and DST
      // gets it.
      take = left > after ? left - after : 0;
    }
    // SIZE_MAX - 1 sorts arguments after the typed options but before parameters that never
    // appeared, whose position stays SIZE_MAX.
    for (size_t t = 0; t < take; ++t) r.note_word(args[a], r.positional[next + t], SIZE_MAX - 1);
    next += take;
  }
  return {r.positional.begin() + static_cast<long>(next), r.positional.end()};
}

// An empty list counts as absent, so a required variadic argument with no words is reported
// missing. False and an empty string count as present.
bool is_absent(const Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return true;
  if (const auto* list = std::get_if<std::vector<std::string>>(&v)) return list->empty();
  return false;
}

struct Resolved {
  Value value;
  Source source = Source::Default;
};

// Tries the line, then the default map, then the declared default. In strict mode a bad value
// throws at once; in lenient mode guarded() turns the UsageError into nullopt and the next source
// is tried.
Resolved resolve_value(const Context& ctx, const Param& p, const Seen& s, bool lenient) {
  auto guarded = [&](auto&& read) -> std::optional<Value> {
    if (!lenient) return read();
    try {
      return read();
    } catch (const UsageError&) {
      return std::nullopt;
    }
  };
  if (p.is_flag() && s.flag) return {*s.flag, Source::CommandLine};
  if (!s.words.empty()) {
    std::optional<Value> v = guarded([&]() -> Value {
      if (p.multiple) {
        // Conversion serves only as a check here: the results are discarded and the words are
        // stored as typed.
        for (const auto& w : s.words) convert(p, w);
        return s.words;
      }
      if (p.is_argument() && p.nargs < 0) {
        for (const auto& w : s.words) convert(p, w);
        return s.words;
      }
      return convert(p, s.words.back());  // a repeated option: the last one typed wins
    });
    if (v) return {std::move(*v), Source::CommandLine};
  }
  if (const base::Json* dm = ctx.default_map(); dm && dm->is_object()) {
    auto it = dm->find(p.name);
    // A null entry in the default map counts as no entry, so the declared default still applies.
    if (it != dm->end() && !it->is_null()) {
      std::optional<Value> v = guarded([&]() -> Value { return convert_json(p, *it); });
      if (v) return {std::move(*v), Source::DefaultMap};
    }
  }
  Value d = p.default_value;
  if (p.is_argument() && p.nargs < 0 && std::holds_alternative<std::monostate>(d)) {
    d = std::vector<std::string>{};
  }
  return {std::move(d), Source::Default};
}

void warn_deprecated_option(const Context& ctx, const Param& p) {
  std::string line = "DeprecationWarning: The option " + p.error_hint() + " is deprecated";
  if (p.deprecated && !p.deprecated->empty()) line += "; " + *p.deprecated;
  ctx.err() << line << ".\n";
  ctx.err().flush();
}

// The hook runs before the value is stored, so it cannot find this parameter's new value in
// ctx.args(). The value is moved into the context last, after the required check and the hook have
// used it.
void process(Context& ctx, const Param& p, const Seen& s, bool lenient) {
  Resolved r = resolve_value(ctx, p, s, lenient);
  if (!lenient && p.required && is_absent(r.value)) {
    if (p.is_argument()) throw UsageError("Missing argument " + p.error_hint() + ".");
    throw UsageError("Missing option " + p.error_hint() + ".");
  }
  if (!lenient) {
    if (p.on_parse) p.on_parse(ctx, r.value);
    // A deprecated option filled from the default map or its own default gives no warning.
    if (p.deprecated && r.source == Source::CommandLine) warn_deprecated_option(ctx, p);
  }
  if (p.expose) {
    ctx.args().set(p.name, std::move(r.value), r.source);
  } else {
    ctx.set_hidden_value(p.name, std::move(r.value));
  }
}

std::string extra_words_message(const std::vector<std::string>& extra) {
  return std::string("Got unexpected extra argument") + (extra.size() == 1 ? "" : "s") + " (" +
         text::join(extra, " ") + ")";
}

}  // namespace

std::vector<std::string> parse_args(Context& ctx, const std::vector<std::string>& tokens) {
  const Command& cmd = ctx.command();
  // Lives on this stack frame while r.params points to it, which is enough because the Reader does
  // not outlast the call.
  Param help = help_option(ctx.help_names());
  Reader r;
  r.lenient = ctx.resilient();
  for (const auto& p : cmd.params) r.params.push_back(&p);
  r.params.push_back(&help);
  r.seen.resize(r.params.size());
  for (size_t k = 0; k < r.params.size(); ++k) {
    const Param& p = *r.params[k];
    if (!p.is_option()) continue;
    // emplace() keeps an existing entry, so the first parameter to declare a spelling owns it.
    // Help is added last and therefore yields any spelling the command already uses.
    for (const auto& o : p.opts) r.spellings.emplace(o, std::make_pair(k, false));
    for (const auto& o : p.secondary_opts) r.spellings.emplace(o, std::make_pair(k, true));
  }
  r.read(tokens, !cmd.is_group);
  std::vector<std::string> extra = assign_arguments(r);

  // Eager parameters first, then in the order they were typed, then in declaration order.
  std::vector<size_t> order(r.params.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (r.params[a]->eager != r.params[b]->eager) return r.params[a]->eager;
    return r.seen[a].first < r.seen[b].first;
  });
  for (size_t k : order) {
    // Untyped help is skipped altogether; otherwise resolve_value() could take its value from a
    // "help" entry in the default map.
    if (r.params[k] == &help && !r.seen[k].flag) continue;
    process(ctx, *r.params[k], r.seen[k], r.lenient);
    if (ctx.finished()) return {};
  }
  // Checked after the loop, so a bad value or a missing argument is reported first, and a typed
  // --help has already returned.
  if (!extra.empty() && !r.lenient) throw UsageError(extra_words_message(extra));
  if (r.lenient && !cmd.is_group) return extra;
  return r.remaining;
}

}  // namespace cli
