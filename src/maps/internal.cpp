// The ZSA boards' maps and key geometry.
#include "maps/internal.h"

#include "maps/maps.h"
#include "maps/tables.h"

namespace glintry::maps::internal {
namespace {

// The ZSA table, decoded on first use; every later use shares it.
const maps::detail::Shapes& zsaShapes() {
  static const maps::detail::Shapes shapes = [] {
    auto text = detail::Files().Read("shapes.json");
    if (!text) maps::detail::Fatal(text.error());
    auto decoded = maps::detail::DecodeShapes(*text, false);
    if (!decoded) maps::detail::Fatal(decoded.error());
    return std::move(*decoded);
  }();
  return shapes;
}

}  // namespace

const FileTree& FS() {
  static const FileTree tree = detail::Files().Sub("maps");
  return tree;
}

std::pair<qmk::Shape, bool> Shape(std::string_view model) {
  const auto& zsa = zsaShapes();
  if (auto it = zsa.find(model); it != zsa.end()) return {it->second, true};
  for (const Board& b : Boards()) {
    if (b.ID == model) return {b.Shape(), true};
  }
  return {qmk::Shape{}, false};
}

}  // namespace glintry::maps::internal
