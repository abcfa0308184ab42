// Feeds arbitrary controller data blocks to the parser and checks what it promises about the
// result. The first input byte picks the protocol version (bits 0-1) and whether the block's size
// field is set to its real length first (bit 2), so mutants get past the size check.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "openrgb/controller.h"

using namespace glintry::openrgb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint32_t version = data[0] & 3;
  bool fixSize = (data[0] & 4) != 0;
  std::vector<uint8_t> block(data + 1, data + size);
  if (fixSize && block.size() >= 4) {
    for (int i = 0; i < 4; ++i) block[static_cast<size_t>(i)] = static_cast<uint8_t>(block.size() >> (8 * i));
  }
  auto c = ParseController(block, version);
  if (!c) {
    if (c.error().Message().empty()) std::abort();
    return 0;
  }
  if (version > 1) std::abort();
  if (c->Colours.size() != c->LEDs.size()) std::abort();
  int64_t start = 0;
  for (const auto& z : c->Zones) {
    if (z.Start != start) std::abort();
    start += z.Count;
    // No matrix past a keyboard's size is kept.
    if (z.Matrix.size() > kMaxMatrixRows) std::abort();
    for (const auto& row : z.Matrix) {
      if (row.size() != z.Matrix[0].size() || row.empty() || row.size() > kMaxMatrixColumns) std::abort();
    }
  }
  // Every cell of the key grid is a key the device can light, or no key.
  if (auto grid = c->Map(); grid && *grid) {
    for (const auto& row : **grid) {
      for (int64_t led : row) {
        if (led < -1 || led >= static_cast<int64_t>(c->LEDs.size())) std::abort();
      }
    }
  }
  std::vector<Controller> list{*c};
  if (same(list, *c) != 0) std::abort();
  return 0;
}
