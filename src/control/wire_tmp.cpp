// Stand-in for the socket path rule until the server's package lands.
#include <cstdlib>
#include <filesystem>

#include "control/wire.h"
#include "settings/file.h"

namespace glintry::control {

Result<std::string> SocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/glintry-pro.sock";
  std::string settings = TRY(settings::Path());
  return (std::filesystem::path(settings).parent_path() / "control.sock").string();
}

}  // namespace glintry::control
