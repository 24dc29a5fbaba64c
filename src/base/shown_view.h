// A text as a terminal shows it, for a search that must see what the reader sees: what takes
// no place on the screen (controls, escape sequences, format characters, combining marks) set
// aside, each byte left with where it stands in the text. Texts that come one after another (a
// log's events) are read as one: an escape sequence one leaves open goes on in the next. Where
// readers differ (a screen sets a sequence aside whole, a file in a pager shows what follows its
// start), a text is read part by part, with what each may set aside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base::shown {

/// Whether `text` is shown as it is: UTF-8 without a control but tab and line feed, DEL, a C1
/// control or anything unicode::is_unseen names. Such a text is its own view.
bool shows_as_is(std::string_view text);

/// Where a run of a view's bytes comes from: from byte `shown` of the view on, they are the
/// text's from byte `at` on, up to the next run.
struct Run {
  std::size_t shown = 0;
  std::size_t at = 0;
};

/// The bytes of a text a terminal shows, in order.
struct View {
  std::string text;
  std::vector<Run> runs;
  /// Whether another reader may show what the screen leaves out (see screen_view).
  bool readings_differ = false;

  /// Where byte `k` of `text` stands in the text it was read from.
  std::size_t at(std::size_t k) const;
};

/// An escape sequence a text ends inside, which goes on in the text after it.
/// String is a DCS, SOS, PM or APC, which only ST ends; Osc, which BEL ends too. The Skipping
/// kinds read an ESC form or a CSI as a terminal that passes over bytes beyond ASCII inside it
/// does; StringToSt a string sequence as one that ends it at "ESC \\" alone, StringToStEsc the
/// same with an ESC last, which a "\\" first in the text after it ends.
enum class Open : std::uint8_t {
  Nothing, Escape, EscapeIntermediates, CsiParameters, CsiIntermediates, String, Osc,
  SkippingEscape, SkippingEscapeIntermediates, SkippingCsiParameters, SkippingCsiIntermediates, StringToSt,
  StringToStEsc
};

/// The screen's reading of `text`, into `view` (its memory kept for the next): escape sequences
/// set aside whole, as a terminal's parser (and term::sanitize) reads them: a control inside a
/// sequence runs without ending it, CAN and SUB cut any off, an ESC ends a string sequence, which
/// only ST ends (an OSC BEL too), a line feed no sooner;
/// one that `open` says the text before left open goes on first, and `open` becomes what this
/// text leaves open. Set aside besides: C0 controls but tab and line feed, DEL, C1 controls, and
/// every code point unicode::is_unseen names (U+FFFD among them: bytes that are no text are read
/// as it). readings_differ when the text holds a C1 control, an ESC that begins anything but
/// "ESC [", U+FFFD, or a sequence open at either end: then other readers may show what the
/// screen leaves out (Parts).
void screen_view(std::string_view text, Open& open, View& view);

/// What stands at a byte of a text, for a search over every way a terminal, a pager or a file
/// may read it: drawn characters, and what some reader leaves out.
struct Part {
  /// Where it ends read alone: a drawn character; or a control, an ESC or a C1 control alone
  /// (the characters after them then read for themselves), or a code point no terminal draws.
  /// A colour change ("ESC [" sequence) ending in the text is one part: no credential holds its
  /// bracket, and every reader sets it aside whole.
  std::size_t end = 0;
  bool drawn = false;
  /// For an ESC or a C1 control that begins a sequence: where the sequence ends as the screen
  /// reads it whole (screen_view), or, with `open` set, the text's end, the sequence going on
  /// in the text after it. Else `end`.
  std::size_t whole_end = 0;
  Open open = Open::Nothing;
  /// U+FFFD (or bytes that are no text, shown as it): set aside, but a terminal draws it as a
  /// sign, which no token runs on through.
  bool replacement = false;
  /// Where the sequence ends, or what it leaves open, as another terminal reads it whole: one
  /// that passes over bytes beyond ASCII inside an ESC form or a CSI, or ends a DCS, SOS, PM or
  /// APC at "ESC \\" alone. The same as whole_end and open where the two agree.
  std::size_t other_end = 0;
  Open other_open = Open::Nothing;
};

/// A text read part by part, at places that only grow.
class Parts {
 public:
  explicit Parts(std::string_view text) : text_(text) {}
  /// The part that starts at `at`, before the text's end.
  Part at(std::size_t at);
  /// Where the run of bytes from `at` that are each a drawn part of their own (ASCII but
  /// controls, tab and line feed among them) ends.
  std::size_t plain_end(std::size_t at) const;
  /// Where the run of parts from `at` that are each a control alone ends: set aside by every
  /// reader, beginning no sequence (C0 controls but tab, line feed and ESC; DEL; C1 controls
  /// but those that begin one).
  std::size_t inert_end(std::size_t at) const;
  /// Where a sequence the text before left `open` ends in this text; `open` becomes Nothing,
  /// or stays set where it goes on past the text's end.
  std::size_t go_on(std::size_t at, Open& open) const;

 private:
  std::size_t string_end(std::size_t at, Open& open);
  std::size_t bel_after(std::size_t at) const;
  void other_reading(Part& part, std::size_t body, Open first);
  std::size_t st_after(std::size_t at);

  std::string_view text_;
  // The last string sequence's content read: each string inside it ends where it does, read once.
  std::size_t string_from_ = 0, string_to_ = 0;
  Open string_open_ = Open::Nothing;
  bool string_read_ = false;
  std::size_t bel_ = 0;  // the first BEL in it at or after the last OSC's start read, or npos
  std::size_t st_ = 0;   // the first "ESC \\" at or after the last string's start read to it, or npos
  bool st_read_ = false;
};

}  // namespace base::shown
