// The Ratcliff/Obershelp similarity of two texts, as Python's difflib computes it, so the
// near-miss suggestions propose what the same ratio would.
#pragma once

#include <string_view>

namespace commands {

/// 2·M / T over code points: T is the length of both texts together, M the characters in the
/// matching blocks (the longest common block — the earliest in `a`, then in `b`, among equals —
/// then the same on each side of it). 1.0 for two empty texts. As difflib, a `b` of 200 code
/// points or more ignores its characters that occur more than 1% + 1 times when seeding blocks.
double similarity_ratio(std::string_view a, std::string_view b);

}  // namespace commands
