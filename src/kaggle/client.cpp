#include "kaggle/client.h"

#include <iostream>

#include "kaggle/credentials.h"
#include "kaggle/curl_api.h"
#include "kaggle/errors.h"
#include "kaggle/refs.h"
#include "kaggle/secret_text.h"
#include "kaggle/url.h"
#include "kaggle/wire.h"

namespace kaggle {

namespace {

TransportOptions with_base(TransportOptions options) {
  if (options.base_url.empty()) options.base_url = api_base_url();
  return options;
}

QuotaBucket read_bucket(const base::Json& quota) {
  QuotaBucket b;
  b.used_seconds = wire::opt_duration(quota, "timeUsed");
  b.reserved_seconds = wire::opt_duration(quota, "timeReserved");
  b.total_seconds = wire::opt_duration(quota, "totalTimeAllowed");
  b.minimum_seconds = wire::opt_duration(quota, "minimumTimeAllowed");
  b.pay_to_scale = wire::boolean(quota, "isPayToScaleEnabled");
  b.has_ever_run = wire::boolean(quota, "hasEverRun");
  return b;
}

}  // namespace

Client::Client(ClientOptions options)
    : transport_((curl(), with_base(std::move(options.transport)))), note_(std::move(options.note)) {}

void Client::note(std::string_view text) const {
  if (note_) {
    note_(text);
  } else {
    std::cerr << text << std::flush;
  }
}

void Client::authenticate() {
  auth_ = load_credentials([this](std::string_view text) { note(text); });
}

void Client::authenticate(http::Credentials credentials) { auth_ = std::move(credentials); }

std::optional<std::string> Client::get_config_value(std::string_view name) const {
  if (name == "username" && auth_ && !auth_->username.empty()) return auth_->username;
  return std::nullopt;
}

const http::Credentials& Client::auth() const {
  if (!auth_) throw CredentialsError("The Kaggle client is not signed in");
  return *auth_;
}

base::Json Client::call(std::string_view service, std::string_view method, const base::Json& body, Repeat repeat,
                        std::size_t answer_limit, Answer answer, std::optional<double> within_seconds) {
  return transport_.rpc(service, method, body, &auth(), repeat, answer_limit, answer, within_seconds);
}

base::Json Client::call_members(std::string_view service, std::string_view method, const base::Json& body,
                                Repeat repeat, std::span<const std::string_view> members, Answer answer,
                                std::optional<double> within_seconds) {
  return transport_.rpc_members(service, method, body, &auth(), repeat, members, answer, within_seconds);
}

std::string Client::shown(std::string_view text) const { return hide_printed_secrets(text, secrets_with_present(auth_ ? &*auth_ : nullptr)); }

Ref Client::kernel(std::string_view text) const {
  return parse_ref(text, "kernel", auth_ ? auth_->username : "");
}

void Client::verify() {
  if (!auth().is_token()) {
    quota_view();
    return;
  }
  auth_->username = introspect_token();
}

std::string Client::introspect_token() {
  base::Json answer;
  try {
    answer = call("security.OAuthService", "IntrospectToken", {{"token", auth().token}}, Repeat::Safe);
  } catch (const HttpError& e) {
    // Kaggle's own client takes these as "not a valid token", not as a failure to answer.
    if (e.status() == 400 || e.status() == 403 || e.status() == 404) throw TokenRefused(e.what());
    throw;
  }
  std::string username = wire::text(answer, "username");
  if (!wire::boolean(answer, "active") || username.empty()) {
    throw TokenRefused("The access token is not active");
  }
  // The user name is shown and kept: an answer naming the token itself is never taken for one.
  if (const std::vector<std::string> secrets = secrets_of(auth());
      holds_secret(username, secrets) || holds_secret_piece(username, secrets)) {
    throw ProtocolError("Kaggle's answer to IntrospectToken gives a token, not a user name");
  }
  return username;
}

QuotaView Client::quota_view() {
  QuotaView view;
  auto answer = call("kernels.KernelsApiService", "GetAcceleratorQuotaStatistics", base::Json::object(), Repeat::Safe);
  if (const auto* gpu = wire::member(answer, "gpuQuota"); gpu && gpu->is_object()) view.gpu = read_bucket(*gpu);
  if (const auto* tpu = wire::member(answer, "tpuQuota"); tpu && tpu->is_object()) view.tpu = read_bucket(*tpu);
  view.refresh_time = wire::opt_text(answer, "quotaRefreshTime");
  return view;
}

}  // namespace kaggle
