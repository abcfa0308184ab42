// Updating an installed rule pack in place: untouched rules follow the new version, the user's
// edits and deletions stay, dropped rules go and new ones come first.
#pragma once

#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "keysel/keysel.h"
#include "market/install.h"
#include "market/item.h"
#include "settings/settings.h"

namespace glintry::market {

// What an update did or would do; every list is written, [] when empty.
struct Changes {
  std::string From{};
  std::string To{};
  std::vector<std::string> Added{};    // new rules, by their new names
  std::vector<std::string> Updated{};  // rules the new version replaced, by their new names
  std::vector<std::string> Kept{};     // rules the user edited, by the user's names
  std::vector<std::string> Removed{};  // rules the new version dropped, by the user's names

  friend bool operator==(const Changes&, const Changes&) = default;
};

constexpr auto JsonFields(std::type_identity<Changes>) {
  using C = Changes;
  return std::tuple{json::F("from", &C::From),   json::F("to", &C::To),
                    json::F("added", &C::Added), json::F("updated", &C::Updated),
                    json::F("kept", &C::Kept),   json::F("removed", &C::Removed)};
}

struct Updating {
  settings::Settings settings;
  Installed record;
  market::Changes changes;
};

// The settings, record and changes after updating the pack that `rec` installed to `it`. Pure: the
// caller saves the result, or only shows the changes.
Result<Updating> Update(const settings::Settings& s, const Installed& rec, const Item& it,
                        const keysel::Grid& g, const NewID& newID, const Clock& clock = Clock::System());

}  // namespace glintry::market
