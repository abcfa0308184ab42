// One request to the relay through the HTTP client: a total time limit, cancellation by a stop
// token, only http and https, no redirects, and a cap on the body kept.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"

namespace glintry::relay {

struct HttpRequest {
  std::string method;  // "GET", "POST", "PATCH", "DELETE"
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::chrono::milliseconds limit{20'000};
  size_t maxBody = 1 << 20;  // bytes of the answer kept; the rest is not read
  std::string caFile;        // trusted certificates instead of the system's, when set
};

struct HttpAnswer {
  long status = 0;
  std::string body;
  // "502 Bad Gateway": the code and the standard reason (HTTP/2 sends none of its own).
  std::string StatusLine() const;
};

// Sends `req`. Fails only when no answer came (connection, time limit, cancellation), with the
// transfer library's own account of why, or "request cancelled".
Result<HttpAnswer> Send(const HttpRequest& req, std::stop_token stop);

// The reason phrase the relay's messages give a status ("Not Found"); "" for a code they show as a
// number alone.
std::string_view ReasonPhrase(long status);

}  // namespace glintry::relay
