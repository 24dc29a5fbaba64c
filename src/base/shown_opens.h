// What every way of reading texts one after another (Parts: each escape sequence read whole as
// the screen reads it, as another terminal does, or its start alone and the rest drawn) leaves
// open at a text's end, and whether some reading's last drawn character is no letter or digit.
// That is all a text changes where no reading can hold a credential's start, so it is read a
// byte at a time through a table of every reading's place at once, built as new places come.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace base::shown {

class Opens {
 public:
  struct State {
    std::uint16_t open = 0;  // bit k: a sequence of the kind Open(k) is left open in some reading
    bool free = true;        // some reading's last drawn character is no letter or digit
  };
  /// Bytes watched while a text is read: whether each byte of `first` in it has a byte of `then`
  /// right after it, in it. Told beside the steps, each waiting for the one before, at no cost.
  struct Watch {
    std::array<bool, 256> first{}, then{};
  };

  /// Reads `text` (valid UTF-8) on from `state`. False, `state` as it was, when the table would
  /// outgrow its bound.
  bool read(std::string_view text, State& state);
  /// read, telling in `followed` what `watch` watches for; `followed` is told when read is true.
  bool read(std::string_view text, State& state, const Watch& watch, bool& followed);

 private:
  template <bool Watched>
  bool read_watching(std::string_view text, State& state, const Watch* watch, bool* followed);
  std::uint32_t row_of(std::uint32_t places);
  std::uint32_t step(std::uint32_t places, unsigned char c) const;

  static constexpr std::uint32_t UNKNOWN = 0;
  // Every reading's place at once, a bit for each, and the row of each such set in the table:
  // for each byte, the row of the set it leads to. Row 0 stands for none worked out yet.
  std::vector<std::uint32_t> places_;
  std::vector<std::uint32_t> next_;
  // For each row and byte b, the row that 0xC2 then b leads to (b from 0x80 to 0xBF used): a C1
  // control, or a letter of Latin-1, is one step of the table, not two.
  std::vector<std::uint32_t> after_c2_;
  std::vector<State> ends_;  // of each row: what is open at a text's end there
  State start_;              // the last start read from, and its row
  std::uint32_t start_row_ = 0;
};

}  // namespace base::shown
