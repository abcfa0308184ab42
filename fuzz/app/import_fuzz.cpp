// Fuzzes the import of pasted text: what is accepted passes the settings checks and carries its
// source; what is refused names its source first.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/import.h"
#include "base/json.h"

using namespace glintry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  settings::Settings current = settings::Default();
  current.Equaliser.Device = "Mic";
  current.Maps["Board"] = {{0, 1}};
  constexpr std::string_view from = "pasted settings";
  auto imported = app::importData(text, from, current);
  if (!imported) {
    const std::string& message = imported.error().Message();
    if (!message.starts_with("pasted settings: ") && message != "pasted settings isn't a settings file") {
      std::abort();
    }
    return 0;
  }
  if (!imported->Settings.Check() || imported->From != from) std::abort();
  if (imported->Notes && imported->Notes->empty()) std::abort();
  // Nothing of this computer's own is lost.
  if (imported->Settings.Equaliser.Device != "Mic" || imported->Settings.Maps != current.Maps) std::abort();
  if (!json::Parse(json::Write(*imported))) std::abort();
  return 0;
}
