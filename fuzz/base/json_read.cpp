// Fuzz target: the JSON reader over a record with every kind of field. Whatever it accepts must
// write out and read back to the same record.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace {

struct Leaf {
  int64_t N = 0;
  std::string S;
  friend bool operator==(const Leaf&, const Leaf&) = default;
};
constexpr auto JsonFields(std::type_identity<Leaf>) {
  return std::tuple{glintry::json::F("n", &Leaf::N), glintry::json::F("s", &Leaf::S)};
}

struct Doc {
  int64_t I = 0;
  uint8_t U = 0;
  double D = 0;
  bool B = false;
  std::string S;
  Leaf L;
  std::vector<Leaf> List;
  std::optional<std::vector<int64_t>> Maybe;
  std::map<int64_t, std::string> Keys;
  std::map<std::string, double> Named;
  glintry::json::Raw Raw;
  friend bool operator==(const Doc&, const Doc&) = default;
};
constexpr auto JsonFields(std::type_identity<Doc>) {
  using glintry::json::F;
  return std::tuple{F("i", &Doc::I),
                    F("u", &Doc::U),
                    F("d", &Doc::D),
                    F("b", &Doc::B),
                    F("s", &Doc::S),
                    F("l", &Doc::L),
                    F("list", &Doc::List),
                    F("maybe", &Doc::Maybe),
                    F("keys", &Doc::Keys),
                    F("named", &Doc::Named),
                    F("raw", &Doc::Raw, glintry::json::kOmitEmpty)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Doc doc;
  if (!glintry::json::Read(text, doc)) return 0;
  for (bool indent : {false, true}) {
    std::string out = glintry::json::Write(doc, indent);
    Doc back;
    if (!glintry::json::Read(out, back)) std::abort();
    // Reals that are not finite cannot come from JSON text, so the round trip is exact.
    if (!(back == doc)) std::abort();
  }
  return 0;
}
