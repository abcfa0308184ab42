// The built-in item files, embedded into the program at build time.
#pragma once

#include "base/files.h"

namespace glintry::market::detail {

// Every file of data/market, by name ("aurora-look.glintry").
const FileTree& Files();

}  // namespace glintry::market::detail
