// Credentials inside texts that came from outside (an answer of Kaggle or of a proxy, a typed
// line): found, and replaced before the text is shown or kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kaggle/http.h"

namespace kaggle {

/// What stands in a shown text where a credential was.
inline constexpr std::string_view HIDDEN_SECRET = "***";

/// The texts that give `credentials` away: the token; or the key, and the Basic form of the
/// user name and key (what a page quoting the Authorization header shows). Secrets shorter than
/// four characters are left out: replacing them would hide ordinary words, never a real key.
std::vector<std::string> secrets_of(const http::Credentials& credentials);

/// How many hexadecimal digits follow "KGAT_" in an access token Kaggle issues.
inline constexpr std::size_t TOKEN_DIGITS = 32;

/// Where a part of a text starts and ends.
struct TextSpan {
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const TextSpan&) const = default;
};

/// Where the access tokens of `text` stand, in order: "KGAT_" in any case and TOKEN_DIGITS
/// hexadecimal digits, no letter or digit on either side (a name such as "KGAT_v2" or
/// "KGAT_results20241201final" is no token).
std::vector<TextSpan> token_spans(std::string_view text);

/// Whether an access token's shape stands at `at`: "KGAT_" in any case and TOKEN_DIGITS
/// hexadecimal digits, whatever stands on either side.
bool token_shape_at(std::string_view text, std::size_t at);

/// How many characters at the end of `text` may begin an access token that the text after it
/// goes on: the start of "KGAT_", or "KGAT_" and up to TOKEN_DIGITS hexadecimal digits after it,
/// no letter or digit before it; 0 otherwise.
std::size_t token_start_at_end(std::string_view text);

/// True when `text` ends in "KGAT_" and at least one of the hexadecimal digits after it
/// (token_start_at_end): the first line of a token pasted across two lines, say.
bool ends_in_token_start(std::string_view text);

/// `text` with every access token in it (token_spans) and every one of `secrets` replaced by
/// HIDDEN_SECRET, also where what a terminal does not draw stands inside them (LogMask).
std::string hide_secrets(std::string_view text, const std::vector<std::string>& secrets = {});

/// hide_printed_secrets with the secrets of `in_use`, when there are credentials: an answer
/// may quote them cut short.
std::string hide_secrets(std::string_view text, const http::Credentials* in_use);

/// True when hide_secrets would change `text`.
bool holds_secret(std::string_view text, const std::vector<std::string>& secrets = {});

/// The shortest piece of a secret that holds_secret_piece looks for: long enough that no
/// ordinary word holds one by chance.
inline constexpr std::size_t SECRET_PIECE = 8;

/// True when `text` holds SECRET_PIECE characters in a row of one of `secrets` (a shorter secret
/// whole; of a token, characters after its "KGAT_", or its start up to the text's end or a
/// blank): what is left of a secret pasted across two lines, say.
bool holds_secret_piece(std::string_view text, const std::vector<std::string>& secrets);

/// hide_secrets, and every run of pieces of `secrets` (holds_secret_piece) hidden as well: for
/// what a run printed, where a secret may come out in two parts, each in an event of its own.
std::string hide_printed_secrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace kaggle
