// Requests to the running application.
#include "cli/call.h"

#include "control/client.h"

namespace glintry::cli {

Args& Args::Text(std::string_view key, std::string_view value) {
  w_.Key(key);
  w_.String(value);
  return *this;
}

Args& Args::Number(std::string_view key, double value) {
  w_.Key(key);
  w_.Float(value);
  return *this;
}

Args& Args::Int(std::string_view key, int64_t value) {
  w_.Key(key);
  w_.Int(value);
  return *this;
}

Args& Args::Bool(std::string_view key, bool value) {
  w_.Key(key);
  w_.Bool(value);
  return *this;
}

Args& Args::JSON(std::string_view key, std::string_view text) {
  w_.Key(key);
  w_.RawJSON(text);
  return *this;
}

std::string Args::Take() {
  w_.EndObject();
  return w_.Take();
}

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
