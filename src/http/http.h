// HTTP requests to the product's web site and other outside services: a time limit on the whole
// exchange, cancellation by a stop token, http and https only (redirects too), and a cap on the
// answer's body after decompression. The transfer library stays inside http.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace glintry::http {

// Header lines in the order given or received; names compare without regard to case.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `name` (any case), or none.
std::optional<std::string> FindHeader(const Headers& headers, std::string_view name);

struct Request {
  std::string method = "GET";
  std::string url{};
  Headers headers{};
  std::string body{};  // sent as it is; set the content type among the headers
  // The whole exchange: connection, redirects and reading the answer.
  std::chrono::milliseconds timeout{15'000};
  // Bytes of the decoded body kept; the rest of the answer is not read and the answer is marked cut.
  size_t maxBody = size_t{4} << 20;
  bool followRedirects = true;  // at most 10, and only to http or https addresses
  std::string caFile{};         // trusted certificates instead of the system's, when set
  // Asks for every content coding the transfer library decodes, and decodes the answer; off, no
  // Accept-Encoding is sent and the body comes as the server sent it.
  bool decode = true;
};

struct Response {
  int status = 0;
  Headers headers{};  // of the last answer when redirects were followed
  std::string body{};
  bool cut = false;  // the body was longer than the request's maxBody
  // The code and the standard reason phrase, "503 Service Unavailable" (HTTP/2 sends no phrase of
  // its own, so the table decides in every version); the code alone when the table has none.
  std::string Status() const;
};

// Sends `req`. Fails only when no answer came: a refused or broken connection, a forbidden scheme
// or redirect, the time limit (Is ErrTimeout) or the stop token (Is ErrCanceled). Any status code
// is an answer. The error reads like `Get "https://host/path": why` and wraps `why` alone. A
// request with an empty body sends none unless it is a POST, PUT or PATCH.
Result<Response> Do(const Request& req, std::stop_token stop = {});

// Sentinels wrapped by the errors of Do.
const Error& ErrTimeout();   // "timeout"
const Error& ErrCanceled();  // "context canceled"

// Whether `host` (without the brackets of an IPv6 address) names this computer: any of 127.0.0.0/8
// as a dotted address, ::1, or localhost, which the transfer library always resolves here. Where a
// secret may go over plain http.
bool IsLoopbackHost(std::string_view host);

// The standard reason phrase of a status code ("Not Found"); "" for a code without one.
std::string_view StatusText(int code);

// Percent-escaping exactly as the web site's own tools do it: letters, digits and - _ . ~ stay,
// every other byte becomes %XX (upper-case hex). QueryEscape writes a blank as "+"; PathEscape
// writes it as "%20" and also keeps $ & + = : @, but escapes / ; , ? so that a value stays one
// path segment.
std::string QueryEscape(std::string_view s);
std::string PathEscape(std::string_view s);

// A form query "a=1&b=x+y": keys in ascending byte order, each key's values in the order given,
// keys and values query-escaped.
using Values = std::vector<std::pair<std::string, std::vector<std::string>>>;
std::string Encode(Values values);

}  // namespace glintry::http
