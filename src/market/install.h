// Installing and removing items against the settings, the install record of each item, and the
// file market.json that holds those records. The operations are pure: the caller holds the settings
// store's edit lock from reading market.json to the end of saving both files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "keysel/keysel.h"
#include "market/item.h"
#include "settings/settings.h"

namespace glintry::market {

// What a pack rule looked like when it was installed: the event it answers and a print of the
// whole rule but its id.
struct Made {
  std::string Key{};
  std::string Print{};

  friend bool operator==(const Made&, const Made&) = default;
};

constexpr auto JsonFields(std::type_identity<Made>) {
  return std::tuple{json::F("key", &Made::Key), json::F("print", &Made::Print)};
}

// One record of market.json: what installing an item changed.
struct Installed {
  std::string ID{};
  std::string Name{};
  std::string Type{};
  std::string Version{};
  std::string Author{};
  std::string At{};                  // local RFC 3339 time of the install or the last update
  PathValues Set{};                  // look and ambient: what the install wrote
  PathValues Was{};                  // look and ambient: what those paths held before ("null" when missing)
  std::vector<std::string> Rules{};  // pack: ids of the rules added, in the pack's order
  std::map<std::string, market::Made> Made{};                 // pack: rule id to the rule as installed
  std::string Keyboard{};                                     // map: whose map was set
  std::optional<std::vector<std::vector<int64_t>>> Before{};  // map: that keyboard's earlier map

  friend bool operator==(const Installed&, const Installed&) = default;
};

constexpr auto JsonFields(std::type_identity<Installed>) {
  using I = Installed;
  return std::tuple{json::F("id", &I::ID),
                    json::F("name", &I::Name),
                    json::F("type", &I::Type),
                    json::F("version", &I::Version),
                    json::F("author", &I::Author),
                    json::F("at", &I::At),
                    json::F("set", &I::Set, json::kOmitEmpty),
                    json::F("was", &I::Was, json::kOmitEmpty),
                    json::F("rules", &I::Rules, json::kOmitEmpty),
                    json::F("made", &I::Made, json::kOmitEmpty),
                    json::F("keyboard", &I::Keyboard, json::kOmitEmpty),
                    json::F("before", &I::Before, json::kOmitEmpty)};
}

// Gives a fresh, unique alert-rule id on each call.
using NewID = std::function<std::string()>;

struct Installation {
  settings::Settings settings;
  Installed record;
};

// Installs a checked item into `s`; pack rules' keys are resolved on `g`. On error the caller keeps
// its settings.
Result<Installation> Install(const settings::Settings& s, const Item& it, const keysel::Grid& g,
                             const NewID& newID, const Clock& clock = Clock::System());
// Puts back what the record's install changed, where the user hasn't changed it since.
Result<settings::Settings> Remove(const settings::Settings& s, const Installed& rec);

// The pack's rules as settings rules with fresh ids, keys and colours resolved on `g`.
Result<std::vector<settings::Rule>> packRules(const Item& it, const keysel::Grid& g, const NewID& newID);
// A record that names the item, stamped now; what the install changed is filled in later.
Installed recordOf(const Item& it, const Clock& clock);
// The key and print of a settings rule.
Made made(const settings::Rule& r);

// The current JSON text of each setting path (null for one that doesn't exist).
Result<PathValues> getPaths(const settings::Settings& s, const std::vector<std::string>& paths);
// Writes each path of `set`, checks the result; gives the new settings and the earlier values.
Result<std::pair<settings::Settings, PathValues>> setPaths(const settings::Settings& s,
                                                           const PathValues& set);
// Whether two JSON texts mean the same value; a text that isn't JSON equals nothing.
bool jsonEqual(std::string_view a, std::string_view b);

// The full name of market.json, beside the settings file.
Result<std::string> Path();
// The records in `path`; a missing file, or one holding null, gives none.
Result<std::vector<Installed>> Load(const std::string& path);
// Writes the records as an indented JSON array without a final newline, atomically, mode 0644.
Status Save(const std::string& path, const std::vector<Installed>& records);

}  // namespace glintry::market
