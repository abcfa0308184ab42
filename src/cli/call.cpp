// Requests to the running application.
#include "cli/call.h"

#include "control/client.h"

namespace glintry::cli {

Status CallRaw(std::string_view cmd, const std::optional<std::string>& args, std::string* data) {
  auto paths = TRY(control::SocketPaths());
  Status last = Fail(control::ErrNotRunning);
  // Nothing has been sent when a socket isn't there, so the next place may be tried.
  for (const auto& path : paths) {
    last = control::Call(path, cmd, args, data);
    if (last || !last.error().Is(control::ErrNotRunning)) return last;
  }
  return last;
}

}  // namespace glintry::cli
