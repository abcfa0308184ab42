// The bar grid over a key map.
#include "layout/grid.h"

#include <algorithm>

#include "base/format.h"

namespace glintry::layout {

Result<Grid> New(const Map& m, int height) {
  // By default the bars use every row but the top one, which usually holds the function keys.
  if (height == 0) height = std::max(m.Rows() - 1, 1);
  if (height < 1 || height > m.Rows()) {
    return Fail(Errorf("height %d: the %s map has %d rows", height, m.Name, m.Rows()));
  }
  return Grid{m, height};
}

}  // namespace glintry::layout
