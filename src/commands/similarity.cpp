#include "commands/similarity.h"

#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/text.h"

namespace commands {
namespace {

struct Match {
  size_t i = 0;
  size_t j = 0;
  size_t size = 0;
};

class Matcher {
 public:
  Matcher(std::u32string a, std::u32string b) : a_(std::move(a)), b_(std::move(b)) {
    for (size_t j = 0; j < b_.size(); ++j) b2j_[b_[j]].push_back(j);
    if (b_.size() >= 200) {
      // difflib's "autojunk": very common characters of a long text do not seed blocks.
      size_t ntest = b_.size() / 100 + 1;
      for (auto it = b2j_.begin(); it != b2j_.end();) {
        it = it->second.size() > ntest ? b2j_.erase(it) : std::next(it);
      }
    }
  }

  size_t matching_characters() const {
    size_t total = 0;
    std::vector<std::tuple<size_t, size_t, size_t, size_t>> queue = {{0, a_.size(), 0, b_.size()}};
    while (!queue.empty()) {
      auto [alo, ahi, blo, bhi] = queue.back();
      queue.pop_back();
      Match m = longest_match(alo, ahi, blo, bhi);
      if (m.size == 0) continue;
      total += m.size;
      if (alo < m.i && blo < m.j) queue.emplace_back(alo, m.i, blo, m.j);
      if (m.i + m.size < ahi && m.j + m.size < bhi) queue.emplace_back(m.i + m.size, ahi, m.j + m.size, bhi);
    }
    return total;
  }

  size_t total_length() const { return a_.size() + b_.size(); }

 private:
  Match longest_match(size_t alo, size_t ahi, size_t blo, size_t bhi) const {
    Match best{alo, blo, 0};
    std::unordered_map<size_t, size_t> j2len;
    for (size_t i = alo; i < ahi; ++i) {
      std::unordered_map<size_t, size_t> next;
      auto found = b2j_.find(a_[i]);
      if (found != b2j_.end()) {
        for (size_t j : found->second) {
          if (j < blo) continue;
          if (j >= bhi) break;
          auto prev = j > 0 ? j2len.find(j - 1) : j2len.end();
          size_t k = next[j] = (prev == j2len.end() ? 0 : prev->second) + 1;
          if (k > best.size) best = {i - k + 1, j - k + 1, k};
        }
      }
      j2len = std::move(next);
    }
    // Grow the block over characters that did not seed it (the common ones of a long text).
    while (best.i > alo && best.j > blo && a_[best.i - 1] == b_[best.j - 1]) {
      --best.i;
      --best.j;
      ++best.size;
    }
    while (best.i + best.size < ahi && best.j + best.size < bhi && a_[best.i + best.size] == b_[best.j + best.size]) {
      ++best.size;
    }
    return best;
  }

  std::u32string a_;
  std::u32string b_;
  std::unordered_map<char32_t, std::vector<size_t>> b2j_;
};

}  // namespace

double similarity_ratio(std::string_view a, std::string_view b) {
  Matcher m(base::text::decode(a), base::text::decode(b));
  size_t length = m.total_length();
  if (length == 0) return 1.0;
  return 2.0 * static_cast<double>(m.matching_characters()) / static_cast<double>(length);
}

}  // namespace commands
