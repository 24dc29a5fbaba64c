// Streaming a download to disk: memory stays flat whatever the size, a cut connection resumes
// with a Range request, redirects are followed only to https addresses and never carry our
// credentials, and the target appears only once it is complete.
#pragma once

#include <cstdint>
#include <filesystem>

#include "kaggle/http.h"
#include "kaggle/transport.h"

namespace kaggle {

/// Fetches what `first` answers into `target`. `first` may be a signed call (a POST with
/// credentials) that redirects to storage; every hop after the first is a plain GET without
/// credentials, to an address check_fetch_url accepts. The bytes go to a temp file beside
/// `target`, renamed over it when complete (a link at `target` is replaced, not followed).
/// Returns the number of bytes written. Throws HttpError, NetworkError, ProtocolError,
/// base::OsError or base::Abort (an interrupt); no partial file is left behind.
std::uint64_t download_to_file(const Transport& transport, http::Request first, const std::filesystem::path& target);

}  // namespace kaggle
