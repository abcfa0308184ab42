// Stand-in for the socket path rule until the server's package lands.
#pragma once

#include <string>

#include "base/error.h"

namespace glintry::control {

Result<std::string> SocketPath();

}  // namespace glintry::control
