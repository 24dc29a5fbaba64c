// Addresses the client talks to: the API base from KAGGLE_API_ENDPOINT and the signed URLs that
// Kaggle's answers hand out.
#pragma once

#include <string>
#include <string_view>

namespace kaggle {

inline constexpr std::string_view DEFAULT_ENDPOINT = "https://api.kaggle.com";
inline constexpr std::string_view ENV_ENDPOINT = "KAGGLE_API_ENDPOINT";

/// The parts of an absolute http(s) address that the transport rules look at.
struct Url {
  std::string scheme;  ///< lower case
  std::string host;    ///< lower case, without brackets for IPv6
  bool has_userinfo = false;
};

/// Splits `text`; nothing is validated beyond the shape "scheme://authority...".
/// Throws base::ValueError when it has no scheme or host.
Url parse_url(std::string_view text);

/// True for "localhost", 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);

/// The API base URL: KAGGLE_API_ENDPOINT when set and not blank (trailing "/" removed), else
/// DEFAULT_ENDPOINT. Plain http is accepted only for a loopback host, so credentials never travel
/// in the clear; an address with user:password in it is refused. Throws base::ValueError.
std::string api_base_url();

/// Checks an address taken from an answer (a signed download or upload URL, a redirect) before
/// it is fetched: https only, or http to a loopback host when `allow_loopback_http`.
/// Throws ProtocolError naming only the scheme and host (signed URLs carry their own tokens).
void check_fetch_url(std::string_view url, bool allow_loopback_http);

/// `segment` with every byte outside the unreserved set percent-encoded, for use in a URL path.
std::string percent_encode(std::string_view segment);

}  // namespace kaggle
