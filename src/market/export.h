// Sharing what is set up now as an item, and writing a rule's LEDs as key positions that any
// keyboard resolves again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "keysel/keysel.h"
#include "market/item.h"
#include "settings/settings.h"

namespace glintry::market {

// An export request: what to share and the item's description.
struct Share {
  std::string Type{};                // "look", "pack", "map" or "ambient"
  std::vector<std::string> Rules{};  // a pack's rule ids; empty means every rule
  std::string Keyboard{};            // whose saved map a map item takes
  std::optional<Credit> BasedOn{};
  std::string ID{};
  std::string Name{};
  std::string Author{};
  std::string Version{};
  std::string Licence{};
  std::string Description{};
};

constexpr auto JsonFields(std::type_identity<Share>) {
  using S = Share;
  return std::tuple{json::F("type", &S::Type),
                    json::F("rules", &S::Rules, json::kOmitEmpty),
                    json::F("keyboard", &S::Keyboard, json::kOmitEmpty),
                    json::F("basedOn", &S::BasedOn, json::kOmitEmpty),
                    json::F("id", &S::ID),
                    json::F("name", &S::Name),
                    json::F("author", &S::Author),
                    json::F("version", &S::Version),
                    json::F("licence", &S::Licence),
                    json::F("description", &S::Description)};
}

// What an export made, with what it had to change or leave out.
struct Shared {
  market::Item Item{};
  std::vector<std::string> Notes{};  // [] when nothing
};

constexpr auto JsonFields(std::type_identity<Shared>) {
  return std::tuple{json::F("item", &Shared::Item), json::F("notes", &Shared::Notes)};
}

// An item id made from a name ("Deep Work!" gives "deep-work"); empty when the name has no ASCII
// letter or digit.
std::string Slug(std::string_view name);

// The item that shares part of `s`. When only the item's final check fails, the item and notes
// come with that error.
std::pair<Shared, std::optional<Error>> Export(const settings::Settings& s, const Share& req,
                                               const keysel::Grid& g);

// The position text of `leds` on the grid ("row:2-3,r4c1-r4c2"), and how many of them are not on it.
std::pair<std::string, int> Positions(const keysel::Grid& g, const std::vector<int64_t>& leds);

// The current look as an item's look.
Result<Look> lookOf(const settings::Settings& s);
// A settings rule as a pack rule, with notes on what changed.
std::pair<Rule, std::vector<std::string>> ruleOf(const settings::Rule& r, const keysel::Grid& g);
// The user's login name, or "me".
std::string loginName();

}  // namespace glintry::market
