// Credentials of every form a run may print, and what a terminal does not draw, for tests that
// put the one inside the other. All made up here: no real credential, and none in the clear.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

/// A made-up text of `length` hexadecimal digits, stepping through them as `step` says.
inline std::string made_up_hex(std::size_t length, std::size_t step) {
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out += "0123456789abcdef"[(i * step + 3) % 16];
  return out;
}

/// Standard base64, as a Basic authorisation carries a user name and key.
inline std::string base64(const std::string& in) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = -6;
  for (unsigned char c : in) {
    value = (value << 8) + c;
    bits += 8;
    for (; bits >= 0; bits -= 6) out += ALPHABET[(value >> bits) & 63];
  }
  if (bits > -6) out += ALPHABET[((value << 8) >> (bits + 8)) & 63];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

struct CredentialForm {
  std::string name;
  std::string text;                  ///< as a run prints it
  std::vector<std::string> present;  ///< the credentials a mask is given, beside the token's shape
};

/// A token of Kaggle's shape (found by its shape alone), the legacy key, its Basic `user:key`
/// form, and a token of another shape, last.
inline std::vector<CredentialForm> credential_forms(const std::string& user = "tester",
                                                    const std::string& key = made_up_hex(32, 7)) {
  const std::string token = "KGAT_" + made_up_hex(32, 5);
  const std::string other = "tok9Qx7Lm2Rb4Zp8Wc6Vn3Ty";
  const std::string basic = base64(user + ":" + key);
  return {{"a token of Kaggle's shape", token, {}},
          {"the key", key, {key, basic}},
          {"the key's Basic form", basic, {key, basic}},
          {"a token of another shape", other, {other}}};
}

/// What a terminal does not draw, each put inside a credential: controls (C0 and C1), colour
/// changes, links and the clipboard's sequence, combining marks, variation selectors, format
/// characters, and a byte that is no UTF-8.
inline std::vector<std::pair<std::string, std::string>> undrawn() {
  return {
      {"NUL", std::string(1, '\0')},
      {"SOH", "\x01"},
      {"BEL", "\a"},
      {"BS", "\b"},
      {"VT", "\v"},
      {"FF", "\f"},
      {"CR", "\r"},
      {"ESC alone", "\x1b"},
      {"DEL", "\x7f"},
      {"a colour change", "\x1b[31m"},
      {"a long colour change", "\x1b[1;38;5;208m"},
      {"a colour change of eight bits", "\xc2\x9b" "1m"},
      {"U+0080", "\xc2\x80"},
      {"NEL", "\xc2\x85"},
      {"DCS", "\xc2\x90"},
      {"CSI", "\xc2\x9b"},
      {"ST", "\xc2\x9c"},
      {"OSC", "\xc2\x9d"},
      {"APC", "\xc2\x9f"},
      {"a link's start", "\x1b]8;;https://e.example/\x1b\\"},
      {"a link's end", "\x1b]8;;\x1b\\"},
      {"a link's end with BEL", "\x1b]8;;\a"},
      {"the clipboard's sequence", "\x1b]52;c;aGk=\a"},
      {"U+0301", "\u0301"},
      {"U+0332", "\u0332"},
      {"U+20DD", "\u20dd"},
      {"U+FE0F", "\ufe0f"},
      {"U+FE00", "\ufe00"},
      {"U+E0100", "\U000E0100"},
      {"U+200B", "\u200b"},
      {"U+200D", "\u200d"},
      {"U+2060", "\u2060"},
      {"U+FEFF", "\ufeff"},
      {"U+00AD", "\u00ad"},
      {"U+202E", "\u202e"},
      {"U+2066", "\u2066"},
      {"U+3164", "\u3164"},
      {"U+FFFD", "\ufffd"},
      {"a byte that is no UTF-8", "\xff"},
      // Sequences a terminal's parser reads on past what a quick reading would stop at, or stops
      // where such a reading goes on.
      {"BEL inside a colour change", "\x1b[3\a1m"},
      {"NUL inside a colour change", std::string("\x1b[3\0" "1m", 6)},
      {"DEL inside a colour change", "\x1b[3\x7f" "1m"},
      {"a parameter after an intermediate", "\x1b[1!2m"},
      {"BEL inside a two-byte escape", "\x1b\aq"},
      {"SOH inside an escape with an intermediate", "\x1b(\x01" "B"},
      {"an OSC cut off by CAN", "\x1b]0;t\x18"},
      {"an APC cut off by SUB", "\x1b_t\x1a"},
      {"a DCS cut off by CAN", "\x1bPq\x18"},
      {"an OSC ended by ESC 7", "\x1b]0;t\x1b" "7"},
      {"a link's start ended by ESC 7", "\x1b]8;;https://e.example/\x1b" "7"},
      {"a DCS with BEL inside", "\x1bPq\azz\x1b\\"},
      {"an APC with BEL inside", "\x1b_a\azz\x1b\\"},
      {"a line feed inside an OSC", "\x1b]0;\n\a"},
      // A character beyond ASCII inside a sequence, which some terminals pass over, the next
      // final byte ending the sequence; a DCS that some end at "ESC \\" alone.
      {"a letter beyond ASCII inside a colour change", "\x1b[\u00e9m"},
      {"a letter beyond ASCII inside a two-byte escape", "\x1b\u00e97"},
      {"a letter beyond ASCII between parameters", "\x1b[3\u00e9" "1m"},
      {"a letter beyond ASCII after an intermediate", "\x1b(\u00e9" "B"},
      {"a wide letter inside a colour change", "\x1b[\u4e2dm"},
      {"a DCS with ESC 7 inside", "\x1bPq\x1b" "7x\x1b\\"},
      {"a DCS with CAN inside", "\x1bPq\x18x\x1b\\"},
  };
}

/// Two different things a terminal does not draw, to put at the cuts of one credential in turn:
/// most pairs hold one that a screen reads whole while a file shows its text (a link, the
/// clipboard's sequence, a string sequence that ends) and one that a screen reads with the
/// characters after it while a file shows them (a lone ESC, a CSI or a string's start of eight
/// bits), so that neither reading alone shows the credential whole.
struct UndrawnPair {
  std::string name;
  std::string first, second;
};

inline std::vector<UndrawnPair> undrawn_pairs() {
  const std::string link = "\x1b]8;;https://e.example/\x1b\\", link_end = "\x1b]8;;\a", lone_esc = "\x1b";
  const std::string dcs = "\x1bPq#1\x1b\\", osc8bit = "\xc2\x9d" "8;;https://e.example/" "\xc2\x9c";
  const std::string c1_csi = "\xc2\x9b", c1_dcs = "\xc2\x90", clipboard = "\x1b]52;c;aGk=\a";
  return {
      {"a link's start and a lone ESC", link, lone_esc},
      {"a DCS with its text and a CSI of eight bits", dcs, c1_csi},
      {"a colour change and the clipboard's sequence", "\x1b[31m", clipboard},
      {"a lone ESC and a format character", lone_esc, "\u200b"},
      {"the clipboard's sequence and a DCS of eight bits", clipboard, c1_dcs},
      {"a link's end and a CSI of eight bits", link_end, c1_csi},
      {"an OSC of eight bits with its text and a lone ESC", osc8bit, lone_esc},
      {"a DCS with its text and a combining mark", dcs, "\u0301"},
      {"a letter beyond ASCII inside a colour change and a DCS with ESC 7 inside", "\x1b[\u00e9m", "\x1bPq\x1b" "7x\x1b\\"},
  };
}

}  // namespace testing_support
