// Fuzzes the reading of item files: an accepted item passes its check, and written as the program
// writes items it reads back as the same item.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "market/item.h"

using namespace glintry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto [it, err] = market::Parse(bytes);
  if (err) return 0;
  if (!it.Check()) std::abort();
  (void)it.Paths();
  (void)market::lookPaths(it);
  if (it.Type == "ambient") (void)market::ambientPaths(it);
  auto [again, againErr] = market::Parse(json::Write(it, /*indent=*/true) + "\n");
  if (againErr || !(again == it)) std::abort();
  return 0;
}
