// The application's ZSA boards: their LED maps and key geometry, and the geometry of any built-in
// board by its id.
#pragma once

#include <string_view>
#include <utility>

#include "base/files.h"
#include "qmk/shape.h"

namespace glintry::maps::internal {

// moonlander.txt, planck.txt and voyager.txt at the top of the tree.
const FileTree& FS();
// The key geometry of a built-in board: a ZSA board's own, else the library's; false when neither
// table has the id.
std::pair<qmk::Shape, bool> Shape(std::string_view model);

}  // namespace glintry::maps::internal
