// The catalogue of built-in ambient scenes: their ids, names, descriptions and colour roles.
// Everything here is fixed at start-up and read by any task without a lock.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.h"

namespace glintry::ambient {

// One colour role of a scene and its default colour ("#rrggbb").
struct Swatch {
  std::string Role;
  std::string Default;

  friend bool operator==(const Swatch&, const Swatch&) = default;
};

constexpr auto JsonFields(std::type_identity<Swatch>) {
  return std::tuple{json::F("role", &Swatch::Role), json::F("default", &Swatch::Default)};
}

// A catalogue entry of a built-in scene.
struct Info {
  std::string ID;
  std::string Name;
  bool Clock = false;
  std::string About;
  std::vector<Swatch> Colours;  // empty in All(); filled by Scenes()

  friend bool operator==(const Info&, const Info&) = default;
};

constexpr auto JsonFields(std::type_identity<Info>) {
  return std::tuple{json::F("id", &Info::ID), json::F("name", &Info::Name), json::F("clock", &Info::Clock),
                    json::F("about", &Info::About), json::F("colours", &Info::Colours, json::kOmitEmpty)};
}

// The twenty built-in scenes in catalogue order, without colours.
const std::vector<Info>& All();
// Per scene id, the names of its colour roles in role order.
const std::map<std::string, std::vector<std::string>, std::less<>>& Roles();
// Per scene id, the default colours ("#rrggbb"), one per role in role order.
const std::map<std::string, std::vector<std::string>, std::less<>>& Palettes();

// A copy of All() with each entry's colour roles and default colours filled in.
std::vector<Info> Scenes();
// The ids of All(), in order.
std::vector<std::string> IDs();
// Whether `id` names a built-in scene (case matters).
bool Known(std::string_view id);

}  // namespace glintry::ambient
