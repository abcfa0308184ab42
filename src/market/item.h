// Market items: the shareable item file's record, its checks, the flattening of a look or an ambient
// item into setting paths, and the built-in items.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ambient/animation.h"
#include "base/error.h"
#include "base/json.h"

namespace glintry::market {

// The current item format number.
inline constexpr int64_t Format = 1;
// The largest item file, in bytes.
inline constexpr size_t MaxSize = 256 * 1024;
// The item types, also the sort order of the built-in items.
inline constexpr std::array<std::string_view, 5> Types{"look", "pack", "map", "ambient", "integration"};
// The setting paths that a look may set.
inline constexpr std::array<std::string_view, 14> LookKeys{"palette",
                                                           "matchKeyboard",
                                                           "equaliser.colours",
                                                           "equaliser.brightness",
                                                           "equaliser.peaks",
                                                           "equaliser.peakColour",
                                                           "equaliser.peakHoldMs",
                                                           "equaliser.peakFall",
                                                           "equaliser.smoothing",
                                                           "system.colours",
                                                           "typing.look",
                                                           "typing.colours",
                                                           "focus.colour",
                                                           "focus.breakColour"};

// A setting path ("equaliser.colours") to the JSON text of its value.
using PathValues = std::map<std::string, json::Raw>;

// A look: settings to set, each a top-level setting or an object named after a settings block.
// Members keep their order and repeats as the file has them, so the check sees what install writes.
struct Look {
  // What its JSON has the form of (for the page's generated types).
  using JsonAs = std::map<std::string, json::Value>;
  std::vector<json::Member> Members;

  bool empty() const { return Members.empty(); }
  friend bool operator==(const Look& a, const Look& b);
};
void JsonWrite(json::Writer& w, const Look& l);
Status JsonRead(const json::Value& in, Look& out, const json::Path& at);

// One rule of a pack as an item carries it.
struct Rule {
  std::string Name{};
  std::string Source{};
  std::string Event{};
  std::string Keys{};  // a key selection such as "top-right"
  std::string Colour{};
  std::string Effect{};
  std::string ClearOn{};
  double Seconds = 0;
  bool Until = false;
  std::string Repo{};
  std::string Branch{};

  friend bool operator==(const Rule&, const Rule&) = default;
};

constexpr auto JsonFields(std::type_identity<Rule>) {
  using R = Rule;
  return std::tuple{json::F("name", &R::Name),
                    json::F("source", &R::Source),
                    json::F("event", &R::Event),
                    json::F("keys", &R::Keys),
                    json::F("colour", &R::Colour),
                    json::F("effect", &R::Effect),
                    json::F("clearOn", &R::ClearOn, json::kOmitEmpty),
                    json::F("seconds", &R::Seconds, json::kOmitEmpty),
                    json::F("until", &R::Until, json::kOmitEmpty),
                    json::F("repo", &R::Repo, json::kOmitEmpty),
                    json::F("branch", &R::Branch, json::kOmitEmpty)};
}

// A key map for one keyboard.
struct Map {
  std::string Keyboard{};
  std::vector<std::vector<int64_t>> Cells{};

  friend bool operator==(const Map&, const Map&) = default;
};

constexpr auto JsonFields(std::type_identity<Map>) {
  return std::tuple{json::F("keyboard", &Map::Keyboard), json::F("cells", &Map::Cells)};
}

// An ambient scene: a built-in scene with optional colours, or a painted animation.
struct Ambient {
  std::string Scene{};
  std::optional<ambient::Animation> Animation{};
  std::vector<std::string> Colours{};
  int64_t Brightness = 0;  // percent, 0 when not given
  int64_t Speed = 0;       // percent, 0 when not given

  friend bool operator==(const Ambient&, const Ambient&) = default;
};

constexpr auto JsonFields(std::type_identity<Ambient>) {
  using A = Ambient;
  return std::tuple{
      json::F("scene", &A::Scene, json::kOmitEmpty), json::F("animation", &A::Animation, json::kOmitEmpty),
      json::F("colours", &A::Colours, json::kOmitEmpty),
      json::F("brightness", &A::Brightness, json::kOmitEmpty), json::F("speed", &A::Speed, json::kOmitEmpty)};
}

// Credit to the item that another one was made from.
struct Credit {
  std::string ID{};
  std::string Name{};
  std::string Author{};

  friend bool operator==(const Credit&, const Credit&) = default;
};

constexpr auto JsonFields(std::type_identity<Credit>) {
  return std::tuple{json::F("id", &Credit::ID), json::F("name", &Credit::Name),
                    json::F("author", &Credit::Author)};
}

// One shareable item.
struct Item {
  int64_t Format = 0;
  std::string Type{};
  std::string ID{};
  std::string Name{};
  std::string Author{};
  std::string Version{};
  std::string Licence{};
  std::string Description{};
  std::optional<market::Look> Look{};
  std::vector<market::Rule> Rules{};
  std::optional<market::Map> Map{};
  std::optional<market::Ambient> Ambient{};
  std::string URL{};
  std::optional<Credit> BasedOn{};

  // The first failing test of the item, or none.
  Status Check() const;
  // The look flattened to setting paths and their raw JSON values.
  PathValues Paths() const;

  friend bool operator==(const Item&, const Item&) = default;
};

constexpr auto JsonFields(std::type_identity<Item>) {
  using I = Item;
  return std::tuple{json::F("glintry", &I::Format),
                    json::F("type", &I::Type),
                    json::F("id", &I::ID),
                    json::F("name", &I::Name),
                    json::F("author", &I::Author),
                    json::F("version", &I::Version),
                    json::F("licence", &I::Licence, json::kOmitEmpty),
                    json::F("description", &I::Description, json::kOmitEmpty),
                    json::F("look", &I::Look, json::kOmitEmpty),
                    json::F("rules", &I::Rules, json::kOmitEmpty),
                    json::F("map", &I::Map, json::kOmitEmpty),
                    json::F("ambient", &I::Ambient, json::kOmitEmpty),
                    json::F("url", &I::URL, json::kOmitEmpty),
                    json::F("basedOn", &I::BasedOn, json::kOmitEmpty)};
}

// Reads an item file's bytes and checks the item. When only the check fails, the decoded item
// comes with the check's error; callers treat any error as refusal.
std::pair<Item, std::optional<Error>> Parse(std::string_view data);

// Whether `id` is a valid item id: 2 to 48 lower-case letters, digits and dashes, no leading dash.
bool ValidID(std::string_view id);

// The built-in items, parsed, checked and sorted by type, then name; a fresh list every call.
std::vector<Item> Defaults();
// The first built-in item with this id.
std::pair<Item, bool> Default(std::string_view id);

// The setting paths that the look names, sorted (a repeated path appears twice).
std::vector<std::string> lookPaths(const Item& it);
// What installing an ambient item writes: setting path to JSON text.
PathValues ambientPaths(const Item& it);

}  // namespace glintry::market
