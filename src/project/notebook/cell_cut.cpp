#include "project/notebook/cell_cut.h"

namespace project::notebook {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

std::size_t skip_space(std::string_view t, std::size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  return i;
}

// Past the closing quote of the string whose opening quote is at `i`.
std::size_t string_end(std::string_view t, std::size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      return i + 1;
    }
  }
  return kNone;
}

// Past the list or object opening at `i`: brackets counted, strings stepped over whole.
std::size_t container_end(std::string_view t, std::size_t i) {
  int depth = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '"') {
      i = string_end(t, i);
      if (i == kNone) return kNone;
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if ((c == '}' || c == ']') && --depth == 0) return i + 1;
    ++i;
  }
  return kNone;
}

// Past the value starting at `i`; a number, true, false or null runs to the next delimiter.
std::size_t value_end(std::string_view t, std::size_t i) {
  if (i >= t.size()) return kNone;
  if (t[i] == '"') return string_end(t, i);
  if (t[i] == '{' || t[i] == '[') return container_end(t, i);
  while (i < t.size() && std::string_view(",}] \t\r\n").find(t[i]) == kNone) ++i;
  return i;
}

// Where the value of the top-level "cells" member starts; `escaped` tells whether a top-level
// name holds a backslash.
std::optional<std::size_t> cells_value(std::string_view t, bool& escaped) {
  std::size_t i = skip_space(t, 0);
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  i = skip_space(t, i + 1);
  std::optional<std::size_t> cells;
  while (i < t.size() && t[i] == '"') {
    const std::size_t key_end = string_end(t, i);
    if (key_end == kNone) return std::nullopt;
    const std::string_view name = t.substr(i, key_end - i);
    const bool is_cells = name == "\"cells\"";
    if (name.find('\\') != std::string_view::npos) escaped = true;
    i = skip_space(t, key_end);
    if (i >= t.size() || t[i] != ':') return std::nullopt;
    i = skip_space(t, i + 1);
    if (is_cells) {
      if (cells) return std::nullopt;  // a parse keeps the last value at the first place: no one span
      cells = i;
    }
    const std::size_t end = value_end(t, i);
    if (end == kNone) return std::nullopt;
    i = skip_space(t, end);
    if (i >= t.size() || t[i] != ',') break;
    i = skip_space(t, i + 1);
  }
  return cells;
}

}  // namespace

std::optional<CellCut> first_cell_cut(std::string_view t) {
  bool escaped = false;
  const std::optional<std::size_t> cells = cells_value(t, escaped);
  if (!cells || t[*cells] != '[') return std::nullopt;
  const std::size_t open = *cells + 1;
  const std::size_t first = skip_space(t, open);
  if (first >= t.size() || t[first] == ']') return std::nullopt;
  const std::size_t first_end = value_end(t, first);
  if (first_end == kNone) return std::nullopt;
  const std::size_t after = skip_space(t, first_end);
  if (after >= t.size()) return std::nullopt;
  if (t[after] == ',') return CellCut{first, skip_space(t, after + 1), first, first_end, escaped};
  if (t[after] == ']') return CellCut{open, after, first, first_end, escaped};
  return std::nullopt;
}

}  // namespace project::notebook
