// What the market tests share: the built-in boards' key grids and a predictable rule-id maker.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "keysel/keysel.h"
#include "layout/map.h"
#include "maps/internal.h"
#include "maps/maps.h"
#include "market/install.h"

namespace glintry::market::testing {

inline keysel::Grid gridOf(const layout::Map& m) {
  keysel::Grid g{m.Rows(), m.Columns(), {}, {}};
  for (const auto& row : m.Cells()) g.LEDs.insert(g.LEDs.end(), row.begin(), row.end());
  return g;
}

// Every board the program carries a map for, by name.
inline std::vector<std::pair<std::string, keysel::Grid>> boards() {
  std::vector<std::pair<std::string, keysel::Grid>> out;
  for (const char* zsa : {"moonlander", "planck", "voyager"}) {
    auto m = layout::Load(maps::internal::FS(), zsa);
    EXPECT_TRUE(m.has_value()) << zsa;
    if (m) out.emplace_back(zsa, gridOf(*m));
  }
  for (const auto& b : maps::Boards()) {
    auto m = layout::Load(maps::QMK(), b.ID);
    EXPECT_TRUE(m.has_value()) << b.ID;
    if (m) out.emplace_back(b.ID, gridOf(*m));
  }
  return out;
}

inline keysel::Grid moonlander() { return boards().front().second; }

// Rule ids "id-1", "id-2", ... in call order.
inline NewID counter() {
  return [n = 0]() mutable { return Sprintf("id-%d", ++n); };
}

}  // namespace glintry::market::testing
