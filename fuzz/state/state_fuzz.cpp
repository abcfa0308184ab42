// Fuzzes the service's own state files, which earlier runs wrote and a user may have edited: the
// input's first byte picks hooks.json, market.json, history.json, typing.json or crash.json, the
// rest is the file. Whatever a reader accepts, its writer writes back, and that reads the same.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "app/records.h"
#include "base/atomic_file.h"
#include "base/json.h"
#include "diag/crash.h"
#include "market/install.h"
#include "relay/relay.h"
#include "scratch.h"

using namespace glintry;
namespace fs = std::filesystem;

namespace {

// typing.json's shape, as the service keeps it: the day and the presses per LED.
struct TypingCounts {
  std::string Day{};
  std::map<int64_t, int64_t> Counts{};
  friend bool operator==(const TypingCounts&, const TypingCounts&) = default;
};
constexpr auto JsonFields(std::type_identity<TypingCounts>) {
  return std::tuple{json::F("day", &TypingCounts::Day), json::F("counts", &TypingCounts::Counts)};
}

const fs::path& folder() {
  static const fs::path dir = fuzzing::MakeScratch("glintry-state-fuzz");
  return dir;
}

void put(const fs::path& p, std::string_view text) {
  if (!WriteFileAtomic(p.string(), text, 0600, 0700)) std::abort();
}

// A record read from text: written, read again, it is the same, and so is its text.
template <class T>
void roundTrip(std::string_view text) {
  T first;
  if (!json::Read(text, first)) return;
  std::string written = json::Write(first);
  T second;
  if (!json::Read(written, second)) std::abort();
  if (json::Write(second) != written) std::abort();
  if constexpr (std::equality_comparable<T>) {
    if (!(first == second)) std::abort();
  }
}

// A file kept through its own Load and Save.
template <class Load, class Save>
void file(std::string_view text, const char* name, Load load, Save save) {
  const fs::path p = folder() / name;
  put(p, text);
  auto read = load(p);
  if (!read) return;
  if (!save(p, *read)) std::abort();
  auto again = load(p);
  if (!again || !(*again == *read)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      file(
          text, "hooks.json", [](const fs::path& p) { return relay::Load(p); },
          [](const fs::path& p, const auto& v) { return relay::Save(p, v); });
      break;
    case 1:
      file(
          text, "market.json", [](const fs::path& p) { return market::Load(p.string()); },
          [](const fs::path& p, const auto& v) { return market::Save(p.string(), v); });
      break;
    case 2:
      roundTrip<app::History>(text);
      break;
    case 3:
      roundTrip<TypingCounts>(text);
      break;
    default:
      roundTrip<diag::Crash>(text);
  }
  return 0;
}
