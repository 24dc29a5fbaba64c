// Where a terminal's control sequences start and end in text: read alike by what cleans text
// for a terminal and by what looks for secrets in the text as the terminal shows it.
#pragma once

#include <cstddef>
#include <string_view>

namespace base::escape {

/// A control sequence read: where it ends, whether it is a colour change ("ESC [ … m"), and whether
/// a string sequence.
struct Sequence {
  std::size_t end;
  bool sgr;
  bool string = false;  // OSC, DCS, SOS, PM or APC: the controls inside are no terminal's to run
};

/// CAN and SUB: a terminal drops any sequence they stand in.
inline constexpr unsigned char CAN = 0x18, SUB = 0x1A;

/// Whether a terminal runs the control `c` inside a sequence, which goes on after it.
constexpr bool runs_inside(unsigned char c) { return (c < 0x20 && c != 0x1B && c != CAN && c != SUB) || c == 0x7F; }

/// Whether a C1 control, encoded in UTF-8 as C2 80..9F, stands at `at`.
bool c1_at(std::string_view text, std::size_t at);

/// The sequence that starts at `at`, where ESC or a C1 control stands: CSI, OSC, DCS, SOS, PM,
/// APC (in their 7-bit and 8-bit forms), a two-byte ESC form, or the C1 control alone. Read as a
/// terminal's parser reads it: controls inside run without ending it, CAN and SUB cut it off, an
/// ESC ends a string sequence, which only ST ends (an OSC BEL too). A string sequence with no end
/// swallows the rest of the text; a CSI broken off ends before the byte that broke it.
Sequence sequence_at(std::string_view text, std::size_t at);

/// The CSI whose parameters start at `body` (after "ESC ["), as sequence_at reads it.
Sequence csi_at(std::string_view text, std::size_t body);

}  // namespace base::escape
