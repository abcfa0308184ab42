// The files of the page the window shows, built into the program.
#pragma once

#include <string_view>

#include "base/files.h"

namespace glintry::window {

// The page's rules for what it may load and run, wherever it is served.
inline constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'";

const FileTree& Page();

}  // namespace glintry::window
