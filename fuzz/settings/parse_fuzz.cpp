// Fuzzes the reading of settings.json: whatever is accepted is repaired into a record that passes
// its checks and that is written and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "settings/detail.h"

using namespace glintry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = settings::detail::parse(bytes);
  if (!parsed) return 0;
  if (!parsed->settings.Check()) std::abort();
  auto again = settings::detail::parse(json::Write(parsed->settings, /*indent=*/true));
  if (!again || !(again->settings == parsed->settings) || !again->repaired.empty()) std::abort();
  return 0;
}
