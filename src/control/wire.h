// What crosses the control socket: where it lies, the request a client sends, the answer lines it
// reads back, and the handler that serves a request. Shared by the server and the command line.
#pragma once

#include <sys/un.h>

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/json.h"

namespace glintry::control {

// The socket's path: "glintry-pro.sock" in $XDG_RUNTIME_DIR when that is set and not empty, else
// "control.sock" beside the settings file. Fails when the settings file's path can't be found.
Result<std::string> SocketPath();

// The address of a Unix-domain socket at `path`; a path that doesn't fit the address fails with
// "socket path %q is too long: at most %d bytes".
Result<sockaddr_un> UnixAddress(std::string_view path);

// The one message a client sends: a command name and its arguments, held unparsed.
struct Request {
  std::string Cmd;
  json::Raw Args;  // empty when the request has none
};

constexpr auto JsonFields(std::type_identity<Request>) {
  return std::tuple{json::F("cmd", &Request::Cmd), json::F("args", &Request::Args, json::kOmitEmpty)};
}

// One answer line: a result, a failure's message, or neither ("{}": success without data).
struct Response {
  json::Raw Data;
  std::string Error;
};

constexpr auto JsonFields(std::type_identity<Response>) {
  return std::tuple{json::F("data", &Response::Data, json::kOmitEmpty),
                    json::F("error", &Response::Error, json::kOmitEmpty)};
}

// Writes one `data` line holding `data` (JSON text); the write's failure.
using Send = std::function<Status(std::string data)>;

// Serialises `value` and sends it as one `data` line.
template <class T>
Status SendValue(const Send& send, const T& value) {
  return send(json::Write(value));
}

// Serves one request. `stop` is asked to stop when the client sends anything more, hangs up or the
// service shuts down. The handler's failure becomes the request's `error` line.
using Handler = std::function<Status(std::stop_token stop, const Request& req, const Send& send)>;

}  // namespace glintry::control
