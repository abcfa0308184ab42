// Fuzz target: any bytes given to the map text parser either fail or give a well-formed map.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "layout/map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using glintry::layout::Map;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = glintry::layout::Parse("fuzz", text);
  if (!m) {
    if (m.error().Message().empty()) std::abort();
    return 0;
  }
  if (m->Name != "fuzz" || m->Rows() < 1 || m->Columns() < 1) std::abort();
  size_t leds = 0;
  for (const auto& row : m->Cells()) {
    if (row.size() != static_cast<size_t>(m->Columns())) std::abort();
    for (int64_t cell : row) {
      if (cell < -1) std::abort();
      if (cell >= 0) ++leds;
    }
  }
  if (m->LEDs().size() != leds) std::abort();
  auto [dup, found] = m->Duplicate();
  if (!found && dup != 0) std::abort();
  // Writing the cells back and reading them again gives the same map.
  auto again = glintry::layout::FromCells("fuzz", m->Cells());
  if (!again || again->Cells() != m->Cells()) std::abort();
  return 0;
}
