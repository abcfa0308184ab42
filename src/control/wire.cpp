// The socket's path and address.
#include "control/wire.h"

#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/format.h"
#include "settings/file.h"

namespace glintry::control {

Result<std::string> SocketPath() {
  // Joined by hand rather than with std::filesystem: every command starts here, and the path
  // library's code would be read in from the program for this alone.
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && *dir != '\0') {
    std::string path = dir;
    if (path.back() != '/') path += '/';
    return path + "glintry-pro.sock";
  }
  std::string settings = TRY(settings::Path());
  return (std::filesystem::path(settings).parent_path() / "control.sock").string();
}

Result<sockaddr_un> UnixAddress(std::string_view path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path and its closing NUL must fit.
  constexpr size_t kMax = sizeof(addr.sun_path) - 1;
  if (path.size() > kMax) return Fail(Errorf("socket path %q is too long: at most %d bytes", path, kMax));
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

}  // namespace glintry::control
