// The relay's requests over the one HTTP client: its headers, no redirects, and the transfer
// library's own account of a failure, as the relay's messages have always given it.
#include "relay/http.h"

#include <algorithm>
#include <array>

#include "base/format.h"
#include "http/http.h"

namespace glintry::relay {
namespace {

// "Name: value" as a header pair.
std::pair<std::string, std::string> header(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {std::string(line), {}};
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  return {std::string(line.substr(0, colon)), std::string(value)};
}

}  // namespace

std::string_view ReasonPhrase(long status) {
  // The codes the relay's messages name with their phrase, sorted; any other shows as its number
  // alone, as these messages always have. The phrases are the HTTP client's.
  static constexpr std::array<long, 28> kNamed = {100, 101, 200, 201, 202, 204, 301, 302, 304, 307,
                                                  308, 400, 401, 403, 404, 405, 408, 409, 410, 413,
                                                  415, 422, 429, 500, 501, 502, 503, 504};
  if (!std::ranges::binary_search(kNamed, status)) return {};
  return http::StatusText(static_cast<int>(status));
}

std::string HttpAnswer::StatusLine() const {
  std::string_view reason = ReasonPhrase(status);
  if (reason.empty()) return Sprintf("%d", status);
  return Sprintf("%d %s", status, reason);
}

Result<HttpAnswer> Send(const HttpRequest& req, std::stop_token stop) {
  http::Request r{.method = req.method,
                  .url = req.url,
                  .headers = {},
                  .body = req.body,
                  .timeout = req.limit,
                  .maxBody = req.maxBody,
                  .followRedirects = false,
                  .caFile = req.caFile,
                  .decode = false};
  for (const auto& line : req.headers) r.headers.push_back(header(line));
  auto answer = http::Do(r, std::move(stop));
  if (!answer) {
    const Error& e = answer.error();
    if (e.Is(http::ErrCanceled())) return Fail(Error("request cancelled"));
    // The reason alone: the relay's messages name the relay, not the address.
    if (const Error* why = e.Unwrap()) return Fail(*why);
    return Fail(e);
  }
  return HttpAnswer{.status = answer->status, .body = std::move(answer->body)};
}

}  // namespace glintry::relay
