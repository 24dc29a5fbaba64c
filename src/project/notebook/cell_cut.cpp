#include "project/notebook/cell_cut.h"

#include <algorithm>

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
// Nothing for no value at all.
std::size_t value_end(std::string_view t, std::size_t i) {
  if (i >= t.size()) return kNone;
  if (t[i] == '"') return string_end(t, i);
  if (t[i] == '{' || t[i] == '[') return container_end(t, i);
  const std::size_t start = i;
  while (i < t.size() && std::string_view(",}] \t\r\n").find(t[i]) == kNone) ++i;
  return i == start ? kNone : i;
}

}  // namespace

std::optional<MemberSpan> member_span(std::string_view t, std::size_t at, std::string_view name) {
  if (at >= t.size() || t[at] != '{') return std::nullopt;
  MemberSpan found;
  std::size_t i = skip_space(t, at + 1);
  if (i < t.size() && t[i] == '}') return found;
  while (true) {
    if (i >= t.size() || t[i] != '"') return std::nullopt;
    const std::size_t key_end = string_end(t, i);
    if (key_end == kNone) return std::nullopt;
    const std::string_view key = t.substr(i + 1, key_end - i - 2);
    if (key.find('\\') != kNone) found.escaped_name = true;
    i = skip_space(t, key_end);
    if (i >= t.size() || t[i] != ':') return std::nullopt;
    i = skip_space(t, i + 1);
    const std::size_t end = value_end(t, i);
    if (end == kNone) return std::nullopt;
    if (key == name) {
      if (found.value) return std::nullopt;  // a parse keeps the last value at the first place: no one span
      found.value = Span{i, end};
    }
    i = skip_space(t, end);
    if (i < t.size() && t[i] == '}') return found;
    if (i >= t.size() || t[i] != ',') return std::nullopt;
    i = skip_space(t, i + 1);
  }
}

std::optional<CellSpans> cell_spans(std::string_view t) {
  const std::optional<MemberSpan> member = member_span(t, skip_space(t, 0), "cells");
  if (!member) return std::nullopt;
  CellSpans spans;
  spans.escaped_name = member->escaped_name;
  if (!member->value) return spans;
  std::size_t i = member->value->begin;
  if (t[i] != '[') return std::nullopt;
  spans.open = i + 1;
  i = skip_space(t, spans.open);
  if (i < t.size() && t[i] == ']') {
    spans.close = i;
    return spans;
  }
  while (true) {
    const std::size_t end = value_end(t, i);
    if (end == kNone) return std::nullopt;
    spans.cells.push_back({i, end});
    i = skip_space(t, end);
    if (i < t.size() && t[i] == ']') break;
    if (i >= t.size() || t[i] != ',') return std::nullopt;
    i = skip_space(t, i + 1);
  }
  spans.close = i;
  return spans;
}

std::string cut_cells(std::string_view t, const CellSpans& spans, const std::vector<std::size_t>& drop) {
  const std::vector<Span>& cells = spans.cells;
  std::vector<Span> cuts;
  for (std::size_t k : drop) {
    if (k + 1 < cells.size()) {
      cuts.push_back({cells[k].begin, cells[k + 1].begin});
      continue;
    }
    // The last cell takes the separator before it, from the last cell kept on.
    std::size_t kept = k;
    while (kept > 0 && std::binary_search(drop.begin(), drop.end(), kept - 1)) --kept;
    cuts.push_back(kept == 0 ? Span{spans.open, spans.close} : Span{cells[kept - 1].end, cells[k].end});
  }
  std::sort(cuts.begin(), cuts.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(t.size());
  std::size_t at = 0;
  for (const Span& cut : cuts) {
    if (cut.begin > at) out.append(t.substr(at, cut.begin - at));
    at = std::max(at, cut.end);
  }
  return out.append(t.substr(at));
}

}  // namespace project::notebook
