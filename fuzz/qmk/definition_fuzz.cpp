// Fuzz target: QMK definitions come from files and from the network. Any bytes either fail with a
// message or give grids whose rows are all as wide, whose cells are LEDs of the definition, and
// whose text reads back as the same cells.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "layout/map.h"
#include "qmk/qmk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto kb = glintry::qmk::Parse(input);
  if (!kb) {
    if (kb.error().Message().empty()) std::abort();
    return 0;
  }
  if (kb->Layouts.empty()) std::abort();
  for (bool inner : {false, true}) {
    auto placed = kb->Place({"", inner});
    if (!placed) {
      if (placed.error().Message().empty()) std::abort();
      continue;
    }
    const auto& cells = placed->Grid.Cells;
    const size_t width = cells.empty() ? 0 : cells[0].size();
    if (placed->Grid.Split < 0 || static_cast<size_t>(placed->Grid.Split) > width) std::abort();
    for (const auto& row : cells) {
      if (row.size() != width) std::abort();
      for (int64_t v : row) {
        if (v < -1 || v >= static_cast<int64_t>(kb->LEDs.size())) std::abort();
      }
    }
    const size_t keys = placed->Keys.size();
    if (placed->Row.size() != keys || placed->Col.size() != keys || placed->LEDs.size() != keys) std::abort();
    for (size_t k = 0; k < keys; ++k) {
      if ((placed->Row[k] < 0) != (placed->Col[k] < 0)) std::abort();
      if (placed->Row[k] >= 0 && cells[placed->Row[k]][placed->Col[k]] != placed->LEDs[k]) std::abort();
    }
    bool any = false;
    for (const auto& row : cells) {
      for (int64_t v : row) any = any || v >= 0;
    }
    // Rows wider than the map reader's line limit are left out of the round trip.
    constexpr size_t kReadableWidth = 10000;
    if (!any || width > kReadableWidth) continue;
    auto back = glintry::layout::Parse("fuzz", placed->Grid.Text({"fuzz"}));
    if (!back) std::abort();
    // The map reader drops rows without cells only when they are empty, so the cells survive whole.
    if (back->Cells() != cells) std::abort();
  }
  return 0;
}
