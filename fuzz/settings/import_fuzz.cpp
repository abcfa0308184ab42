// Fuzzes the import of pasted settings and the restore of a whole file: whatever they accept
// passes the checks and can be saved and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "settings/detail.h"
#include "settings/import.h"

using namespace glintry;

namespace {

void mustRoundTrip(const settings::Settings& s) {
  if (!s.Check()) std::abort();
  auto again = settings::detail::parse(json::Write(s, /*indent=*/true));
  if (!again || !(again->settings == s) || !again->repaired.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  settings::Settings current = settings::Default();
  current.Equaliser.Device = "Mic";
  current.Maps["Board"] = {{0, 1}};
  if (auto imported = settings::Import(text, current)) mustRoundTrip(imported->settings);
  bool file = settings::IsFile(text);
  auto restored = settings::Restore(text, current);
  if (restored) {
    if (!file) std::abort();
    mustRoundTrip(restored->settings);
  }
  // Only crashes matter here; the answer itself is checked by the unit tests.
  static_cast<void>(settings::detail::millis(text));
  settings::detail::linkQuery(text);
  return 0;
}
