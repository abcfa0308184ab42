// The files of the page the window shows, built into the program.
#pragma once

#include "base/files.h"

namespace glintry::window {

const FileTree& Page();

}  // namespace glintry::window
