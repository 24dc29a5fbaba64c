#include "commands/run/watching/log_lines.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "service/logs.h"

namespace commands::watching {

namespace {

// Bytes that end a line or may begin a line break: "\n", "\r", "\v", "\f", "\x1c" to "\x1e",
// and the lead bytes of U+0085 (C2 85) and of U+2028, U+2029 (E2 80 A8, E2 80 A9).
constexpr std::array<bool, 256> SPECIAL = [] {
  std::array<bool, 256> special{};
  for (unsigned char c : {'\n', '\r', '\v', '\f', '\x1c', '\x1d', '\x1e'}) special[c] = true;
  special[0xC2] = special[0xE2] = true;
  return special;
}();

// Whether the lead byte at `p`, with the two bytes after it, begins a character other than a line
// break (U+0085, U+2028, U+2029).
bool continues_line(const char* p) {
  const auto c = static_cast<unsigned char>(p[0]), c1 = static_cast<unsigned char>(p[1]),
             c2 = static_cast<unsigned char>(p[2]);
  if (c == 0xC2) return c1 != 0x85;
  if (c == 0xE2) return c1 != 0x80 || (c2 != 0xA8 && c2 != 0xA9);
  return false;
}

// Whether the eight bytes at `p` are four characters U+0080 to U+00BF, NEL none of them: a run
// of C1 controls read four at a time.
bool four_pairs(const char* p) {
  if constexpr (std::endian::native != std::endian::little) return false;
  constexpr std::uint64_t LOW = 0x00FF00FF00FF00FFULL, LEADS = 0x00C200C200C200C2ULL, TOPS = 0x00C000C000C000C0ULL,
                          CONTINUED = 0x0080008000800080ULL, NEL = 0x0085008500850085ULL, ONES = 0x0001000100010001ULL,
                          HIGH = 0x8000800080008000ULL;
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  const std::uint64_t next = word >> 8 & LOW;
  const std::uint64_t nel = next ^ NEL;  // a lane of zero where a NEL is
  return (word & LOW) == LEADS && (next & TOPS) == CONTINUED && ((nel - ONES) & ~nel & HIGH) == 0;
}

}  // namespace

LineSplitter::LineSplitter(OnLine on_line, std::size_t limit) : on_line_(std::move(on_line)), line_(limit) {}

void LineSplitter::end_line() {
  on_line_(line_.finished());
  line_.clear();
}

// One byte after a possible start of a line break; a byte that does not complete it is left
// to be read for itself.
const char* LineSplitter::resolve(const char* p) {
  const auto c = static_cast<unsigned char>(*p);
  const After after = after_;
  after_ = After::Nothing;
  switch (after) {
    case After::Return: return c == '\n' ? p + 1 : p;
    case After::C2:
      if (c != 0x85) return p;
      line_.drop_last(1);
      end_line();
      return p + 1;
    case After::E2:
      if (c != 0x80) return p;
      line_.add(static_cast<char>(c));
      after_ = After::E2_80;
      return p + 1;
    case After::E2_80:
      if (c != 0xA8 && c != 0xA9) return p;
      line_.drop_last(2);
      end_line();
      return p + 1;
    case After::Nothing: break;
  }
  return p;
}

void LineSplitter::add(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    if (after_ != After::Nothing) {
      p = resolve(p);
      continue;
    }
    const char* run = p;
    while (p < end) {
      while (p < end && !SPECIAL[static_cast<unsigned char>(*p)]) ++p;
      if (p == end) break;
      // A C1 control or a sign up to U+00BF, NEL aside: passed whole, a log full of them at the
      // speed of plain text.
      if (const auto next = end - p >= 2 ? static_cast<unsigned char>(p[1]) : 0;
          static_cast<unsigned char>(*p) == 0xC2 && (next & 0xC0) == 0x80 && next != 0x85) {
        for (p += 2; end - p >= 8 && four_pairs(p);) p += 8;
        continue;
      }
      // A lead byte whose character is all here and no line break is part of the run: text
      // beyond ASCII (a progress bar's blocks) goes on at the speed of plain text.
      if (end - p < 3 || !continues_line(p)) break;
      ++p;  // what follows the lead byte is never special
    }
    line_.add(std::string_view(run, static_cast<std::size_t>(p - run)));
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p++);
    if (c == 0xC2 && p < end && static_cast<unsigned char>(*p) == 0x85) {  // NEL, whole here
      ++p;
      end_line();
      continue;
    }
    if (c == 0xC2 || c == 0xE2) {
      line_.add(static_cast<char>(c));
      after_ = c == 0xC2 ? After::C2 : After::E2;
      continue;
    }
    end_line();
    if (c == '\r') after_ = After::Return;
  }
}

void LineSplitter::finish() {
  after_ = After::Nothing;
  if (!line_.empty()) end_line();
}

void each_fetched_line(const std::string& kernel_ref, const LineSplitter::OnLine& on_line) {
  LineSplitter lines([&](const std::string& line) {
    try {
      on_line(line);
    } catch (const base::OsError& e) {
      throw WriteFailed{e};
    }
  });
  service::fetch_logs_each(kernel_ref, [&](std::string_view text) { lines.add(text); });
  lines.finish();
}

}  // namespace commands::watching
