// Fuzzes the release feed the product site serves: a feed that reads is one release that writes
// back the same, and comparing its version with this build's is an order (the same both ways).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "update/release.h"

using namespace glintry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  update::Release r;
  if (!json::Read(text, r)) return 0;
  update::Release again;
  if (!json::Read(json::Write(r), again) || !(again == r)) std::abort();
  for (std::string_view build : {"1.2.3", "v2.0.0-rc.1", "", "0.0.0"}) {
    auto there = update::Compare(r.Version, build);
    auto back = update::Compare(build, r.Version);
    if (there.has_value() != back.has_value()) std::abort();
    if (there && ((*there < 0) != (*back > 0) || (*there == 0) != (*back == 0))) std::abort();
    (void)update::Newer(r, build, "2026-12-17");
    if (update::Newer(r, build, "")) std::abort();  // never for a build without a date
  }
  if (auto self = update::Compare(r.Version, r.Version); self && *self != 0) std::abort();
  return 0;
}
