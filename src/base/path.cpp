/*
 * Reduces path text to one written form and decides whether a path stays under a root. resolve()
 * asks the file system and passes its answer through text(), so is_within() can compare two
 * resolved paths as plain strings; confine() joins an outside name to a root and relies on that
 * comparison.
 */
#include "base/path.h"

#include <algorithm>

#include "base/text.h"

namespace base::path {

std::string text(const fs::path& p) {
  std::string raw = p.string();
  if (raw.empty()) return "";
  bool absolute = raw[0] == '/';
  std::vector<std::string> parts;
  for (auto& part : text::split(raw, "/")) {
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  std::string body = text::join(parts, "/");
  if (absolute) {
    // POSIX keeps exactly two leading slashes; Python's pure paths do too.
    bool two = raw.size() > 1 && raw[1] == '/' && (raw.size() == 2 || raw[2] != '/');
    return (two ? "//" : "/") + body;
  }
  return body.empty() ? "." : body;
}

fs::path resolve(const fs::path& p) {
  std::error_code ec;
  // An empty path names the working directory (std::filesystem::absolute refuses it).
  fs::path abs = fs::absolute(p.empty() ? fs::path(".") : p, ec);
  if (ec) abs = p;
  fs::path out = fs::weakly_canonical(abs, ec);
  // When the file system cannot answer, only the text is normalised, so links in it stay
  // unresolved.
  if (ec) out = abs.lexically_normal();
  return fs::path(text(out));
}

bool is_within(const fs::path& root, const fs::path& p) {
  std::string r = resolve(root).string(), c = resolve(p).string();
  if (c == r) return true;
  if (r == "/") return !c.empty() && c[0] == '/';
  // The next character must be a separator: under root /a/b, /a/b/c is inside but /a/bc is not.
  return c.size() > r.size() && c.compare(0, r.size(), r) == 0 && c[r.size()] == '/';
}

std::optional<fs::path> confine(const fs::path& root, const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return std::nullopt;
  fs::path rel(name);
  for (const auto& part : rel) {
    if (part == "..") return std::nullopt;
  }
  fs::path joined = root / rel;
  if (!is_within(root, joined)) return std::nullopt;
  return fs::path(text(joined));
}

// A plain comparison would put "a-b" before "a/b", since '-' is the lower byte; here "a/b" comes
// first.
bool component_less(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == '/') return true;  // a's component ended first: a prefix of b's
    if (b[i] == '/') return false;
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

}  // namespace base::path
