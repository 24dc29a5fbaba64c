#include "kaggle/download.h"

#include "base/text.h"
#include "kaggle/temp_file.h"
#include "kaggle/url.h"

namespace kaggle {

namespace fs = std::filesystem;

namespace {

constexpr int MAX_REDIRECTS = 5;

/// The first byte of a 206 answer, from "Content-Range: bytes <first>-<last>/<total>".
std::optional<std::uint64_t> range_start(const http::Headers& headers) {
  auto range = headers.get("content-range");
  if (!range || !base::text::starts_with(*range, "bytes ")) return std::nullopt;
  auto dash = range->find('-');
  if (dash == std::string::npos) return std::nullopt;
  auto first = base::text::parse_int(range->substr(6, dash - 6));
  if (!first || *first < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*first);
}

/// The total size an answer announces: the "/total" of Content-Range, else Content-Length.
std::optional<std::uint64_t> announced_total(const http::Response& r) {
  if (auto range = r.headers.get("content-range")) {
    auto slash = range->rfind('/');
    if (slash != std::string::npos) {
      auto n = base::text::parse_int(range->substr(slash + 1));
      if (n && *n >= 0) return static_cast<std::uint64_t>(*n);
    }
  }
  if (r.status == 200) {
    if (auto length = r.headers.get("content-length")) {
      auto n = base::text::parse_int(*length);
      if (n && *n >= 0) return static_cast<std::uint64_t>(*n);
    }
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t download_to_file(const Transport& transport, http::Request first, const fs::path& target) {
  TempFile temp(target);
  http::Request current = std::move(first);
  for (int hop = 0; hop <= MAX_REDIRECTS; ++hop) {
    std::optional<std::string> location;
    std::optional<std::uint64_t> total;
    transport.retrying(Repeat::Safe, [&] {
      http::Request req = current;
      // Only a plain GET can be resumed; anything else starts the body over.
      bool resuming = req.method == "GET" && temp.size() > 0;
      if (!resuming) temp.truncate();
      if (resuming) req.headers.push_back("Range: bytes=" + std::to_string(temp.size()) + "-");
      bool first_chunk = true;
      http::Transfer transfer(req, [&](std::string_view bytes) {
        if (first_chunk) {
          first_chunk = false;
          if (transfer.status() == 206) {
            // Only the rest that was asked for continues the file; anything else would corrupt it.
            if (range_start(transfer.headers()) != temp.size()) {
              throw ProtocolError("Download from " + parse_url(req.url).host +
                                  " answered with a part that does not continue the file");
            }
          } else if (resuming) {
            temp.truncate();  // a server that ignores the Range request sends the whole file again
          }
        }
        temp.append(bytes);
      });
      auto response = transfer.run();
      int status = response.status;
      if (status >= 300 && status < 400 && status != 304) {
        location = response.headers.get("location");
        if (!location || location->empty()) throw ProtocolError("Kaggle redirected a download without saying where");
        return;
      }
      if (status == 416 && resuming) {
        total = announced_total(response);
        if (total && *total == temp.size()) return;
      }
      if (status < 200 || status >= 300) throw transport.error_of(response);
      if (status == 200 && resuming && first_chunk) temp.truncate();  // empty full answer
      total = announced_total(response);
      if (total && *total != temp.size()) {
        throw NetworkError("Download from " + parse_url(req.url).host + " ended after " +
                           std::to_string(temp.size()) + " of " + std::to_string(*total) + " bytes");
      }
    });
    if (!location) {
      auto size = temp.size();
      temp.move_to(target);
      return size;
    }
    check_fetch_url(*location, transport.loopback_http());
    temp.truncate();
    http::Request next = transport.request("GET", *location);
    current = std::move(next);  // no credentials, no body: storage addresses are signed
  }
  throw ProtocolError("Kaggle redirected a download more than " + std::to_string(MAX_REDIRECTS) + " times");
}

}  // namespace kaggle
