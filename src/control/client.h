// The client side of the control socket: one request a connection, one answer or a stream of them.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/posix.h"

namespace glintry::control {

// Every failure to reach the application's socket: no file, nobody listening, refused, too slow.
extern const Error ErrNotRunning;

// How long each step may take. Tests shorten them; the program uses the defaults.
struct Limits {
  std::chrono::milliseconds connect{2000};
  std::chrono::milliseconds write{5000};
  // A whole Call, from the moment the connection is open.
  std::chrono::milliseconds answer{30000};
};

// Where the client looks for the socket, in order. With XDG_RUNTIME_DIR set that is SocketPath
// alone. Without it the app may still have been started from a session that had it, so the
// user's own /run/user/<uid> comes first when it exists, then SocketPath's settings-folder socket.
Result<std::vector<std::string>> SocketPaths();

// Connects and writes the request line: `cmd` and, when given, `args` (a JSON text). The server
// must run as this user or as root.
Result<posix::Fd> dial(const std::string& path, std::string_view cmd, const std::optional<std::string>& args,
                       const Limits& limits = {});

// One request and its first answer line. The answer's data (a JSON text) goes to `data` when
// both are there; an answer with an error fails with exactly that text.
Status Call(const std::string& path, std::string_view cmd, const std::optional<std::string>& args,
            std::string* data, const Limits& limits = {});

// A request whose answers keep coming: `each` gets every answer's data (empty when an answer has
// none) until the server ends, an answer carries an error, `each` fails or `stop` is requested.
// A stop closes the connection, which also tells the server to end the stream.
Status Stream(std::stop_token stop, const std::string& path, std::string_view cmd,
              const std::optional<std::string>& args, const std::function<Status(std::string_view)>& each,
              const Limits& limits = {});

}  // namespace glintry::control
