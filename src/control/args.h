// Arguments of the control commands that the command line and other clients write with the same
// JSON keys the application reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "base/json.h"

namespace glintry::control {

// `light`: keys lit at once with a rule that is not stored.
struct LightArgs {
  std::string Keys;
  std::string Colour;
  std::string Effect;  // "hold" when empty
  double Seconds = 0;
};

constexpr auto JsonFields(std::type_identity<LightArgs>) {
  using L = LightArgs;
  return std::tuple{json::F("keys", &L::Keys), json::F("colour", &L::Colour),
                    json::F("effect", &L::Effect, json::kOmitEmpty),
                    json::F("seconds", &L::Seconds, json::kOmitEmpty)};
}

// `alert`: one event for the alert rules.
struct AlertArgs {
  std::string Name;
  std::string Source;  // "cli" when empty
  std::string Repo;
  std::string Branch;
};

constexpr auto JsonFields(std::type_identity<AlertArgs>) {
  using A = AlertArgs;
  return std::tuple{json::F("name", &A::Name), json::F("source", &A::Source, json::kOmitEmpty),
                    json::F("repo", &A::Repo, json::kOmitEmpty),
                    json::F("branch", &A::Branch, json::kOmitEmpty)};
}

// `ambient`: a zero number and a missing flag leave the stored value as it is.
struct AmbientArgs {
  std::string Action;
  std::string Scene;
  int64_t Brightness = 0;
  int64_t Speed = 0;
  std::optional<bool> WhenQuiet;
};

constexpr auto JsonFields(std::type_identity<AmbientArgs>) {
  using A = AmbientArgs;
  return std::tuple{
      json::F("action", &A::Action, json::kOmitEmpty), json::F("scene", &A::Scene, json::kOmitEmpty),
      json::F("brightness", &A::Brightness, json::kOmitEmpty), json::F("speed", &A::Speed, json::kOmitEmpty),
      json::F("whenQuiet", &A::WhenQuiet, json::kOmitEmpty)};
}

}  // namespace glintry::control
