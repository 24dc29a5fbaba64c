/*
 * Gives a running command its place in the line and its surroundings. Contexts form a chain
 * through parent pointers: construction copies resilience down and narrows the outside defaults by
 * one name, while the command path and help spellings are found by walking up. Streams, asker and
 * width come from the run options, each with a fallback. Command, parent and options are held by
 * pointer, so they must outlive the context.
 */
#include "cli/context.h"

#include <unistd.h>

#include <iostream>

#include "cli/help.h"
#include "cli/streams.h"
#include "cli/ui_asker.h"
#include "term/terminal.h"

namespace cli {

Context::Context(const Command& cmd, std::string info_name, const Context* parent,
                 const RunOptions& opts)
    : command_(&cmd), info_name_(std::move(info_name)), parent_(parent), options_(&opts) {
  if (parent) {
    // Copied once: set_resilient() on a parent reaches only children built afterwards.
    resilient_ = parent->resilient_;
    // A command's slice is keyed by the name as typed, so a retired name finds its own entry.
    const base::Json* up = parent->default_map_;
    // A missing or non-object entry leaves null, which cuts off outside defaults for the commands
    // below as well.
    if (up && up->is_object()) {
      auto it = up->find(info_name_);
      if (it != up->end() && it->is_object()) default_map_ = &*it;
    }
  } else {
    default_map_ = opts.default_map;
  }
}

std::string Context::command_path() const {
  if (!parent_) return info_name_;
  return parent_->command_path() + " " + info_name_;
}

const Value* Context::hidden_value(std::string_view name) const {
  auto it = hidden_values_.find(name);
  return it == hidden_values_.end() ? nullptr : &it->second;
}

void Context::set_hidden_value(std::string name, Value value) {
  hidden_values_[std::move(name)] = std::move(value);
}

std::ostream& Context::out() const { return options_->out ? *options_->out : standard_out(); }

std::ostream& Context::err() const { return options_->err ? *options_->err : standard_err(); }

Asker& Context::asker() const { return options_->asker ? *options_->asker : default_asker(); }

int Context::width() const {
  if (options_->width > 0) return options_->width;
  return help_width(term::terminal_width(STDOUT_FILENO));
}

std::istream& Context::in() const { return options_->in ? *options_->in : std::cin; }

const std::vector<std::string>& Context::help_names() const {
  // The nearest non-empty list wins, starting with this command's own.
  for (const Context* c = this; c; c = c->parent_) {
    if (!c->command_->help_names.empty()) return c->command_->help_names;
  }
  static const std::vector<std::string> plain = {"--help"};
  return plain;
}

std::string Context::usage() const {
  HelpFormatter f(width());
  format_usage(*this, f);
  // The formatter ends the usage with a newline; UsageError::show adds its own.
  std::string s = f.str();
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::string Context::help() const {
  HelpFormatter f(width());
  format_help(*this, f);
  return f.str();
}

}  // namespace cli
