/*
 * Splits addresses and decides which of them the client may use. Both checks go through parse_url:
 * api_base_url for the endpoint set in the environment, check_fetch_url for an address named in an
 * answer. Each accepts https without userinfo, and http only for a loopback host, which
 * check_fetch_url further ties to its caller's permission. They turn a parse failure into their
 * own error, ValueError for the setting and ProtocolError for the answer.
 */
#include "kaggle/url.h"

#include "base/env.h"
#include "base/error.h"
#include "base/text.h"
#include "kaggle/errors.h"

namespace kaggle {

Url parse_url(std::string_view text) {
  auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) throw base::ValueError("not an absolute address");
  Url url;
  url.scheme = base::text::lower_ascii(text.substr(0, sep));
  std::string_view rest = text.substr(sep + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.has_userinfo = true;
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  // An IPv6 host has colons of its own, so brackets are handled before a port is looked for:
  // "[::1]:8080" has its "]" at index 4 and yields the 3 characters "::1".
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) throw base::ValueError("malformed address");
    host = host.substr(1, close - 1);
  } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  if (host.empty()) throw base::ValueError("address has no host");
  url.host = base::text::lower_ascii(host);
  return url;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  auto parts = base::text::split(host, ".");
  if (parts.size() != 4 || parts[0] != "127") return false;
  for (const auto& p : parts) {
    // At most three digits reach std::stoi, so it can neither throw nor overflow.
    if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos) return false;
    if (std::stoi(p) > 255) return false;
  }
  return true;
}

namespace {

[[noreturn]] void refuse_endpoint() {
  throw base::ValueError(
      "KAGGLE_API_ENDPOINT must be an https:// address (plain http:// only for this machine's loopback "
      "addresses), without a user name or password");
}

}  // namespace

std::string api_base_url() {
  auto value = base::env::get(ENV_ENDPOINT);
  if (!value || base::text::strip(*value).empty()) return std::string(DEFAULT_ENDPOINT);
  std::string base = base::text::strip(*value);
  while (!base.empty() && base.back() == '/') base.pop_back();
  Url url;
  try {
    url = parse_url(base);
  } catch (const base::ValueError&) {
    refuse_endpoint();
  }
  bool allowed = url.scheme == "https" || (url.scheme == "http" && is_loopback_host(url.host));
  if (!allowed || url.has_userinfo) refuse_endpoint();
  return base;
}

void check_fetch_url(std::string_view text, bool allow_loopback_http) {
  Url url;
  try {
    url = parse_url(text);
  } catch (const base::ValueError&) {
    throw ProtocolError("Kaggle's answer held an address that is not a web address");
  }
  bool allowed = url.scheme == "https" ||
                 (allow_loopback_http && url.scheme == "http" && is_loopback_host(url.host));
  if (!allowed || url.has_userinfo) {
    throw ProtocolError("refusing to fetch " + url.scheme + "://" + url.host +
                        " named in Kaggle's answer: only https addresses are fetched");
  }
}

std::string percent_encode(std::string_view segment) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: a negative char would index before hex. "a/é" in UTF-8 becomes
  // "a%2F%C3%A9".
  for (unsigned char c : segment) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

}  // namespace kaggle
