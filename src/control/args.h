// Arguments and answers of the control socket's lights, alerts and timer commands: the one
// description that the application reads, the command line writes and the MCP tools' schemas come
// from. Fields are in the order the command line writes them; an optional field is written only
// when the command line sets it. A member a caller may leave out has an empty initialiser, so a
// designated initialiser can skip it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.h"

namespace glintry::control {

// The answer of `on`, `off` and `toggle`, and the argument of `webhook-secret`.
struct OnOff {
  bool On = false;
};
constexpr auto JsonFields(std::type_identity<OnOff>) { return std::tuple{json::F("on", &OnOff::On)}; }

// `bars`.
struct ShowArgs {
  std::string Show;
};
constexpr auto JsonFields(std::type_identity<ShowArgs>) {
  return std::tuple{json::F("show", &ShowArgs::Show)};
}

// `play`.
struct ModeArgs {
  std::string Mode;
};
constexpr auto JsonFields(std::type_identity<ModeArgs>) {
  return std::tuple{json::F("mode", &ModeArgs::Mode)};
}

// `test`.
struct StopArgs {
  bool Stop = false;
};
constexpr auto JsonFields(std::type_identity<StopArgs>) {
  return std::tuple{json::F("stop", &StopArgs::Stop)};
}

// `focus`: minutes only with start, and then only when given.
struct FocusArgs {
  std::string Action;
  std::optional<double> Minutes{};
};
constexpr auto JsonFields(std::type_identity<FocusArgs>) {
  return std::tuple{json::F("action", &FocusArgs::Action),
                    json::F("minutes", &FocusArgs::Minutes, json::kOmitEmpty)};
}

// `light`: keys lit at once with a rule that is not stored.
struct LightArgs {
  std::string Keys;
  std::string Colour;
  std::string Effect;  // "hold" when empty
  double Seconds = 0;
};
constexpr auto JsonFields(std::type_identity<LightArgs>) {
  using L = LightArgs;
  return std::tuple{json::F("keys", &L::Keys), json::F("colour", &L::Colour), json::F("effect", &L::Effect),
                    json::F("seconds", &L::Seconds)};
}

// The answer of `light`: the LEDs it lit.
struct LitAnswer {
  std::vector<int64_t> LEDs;
};
constexpr auto JsonFields(std::type_identity<LitAnswer>) {
  return std::tuple{json::F("leds", &LitAnswer::LEDs)};
}

// `alert`: one event for the alert rules. The alert command sends the repository and branch always,
// a run's alerts never.
struct AlertArgs {
  std::string Name;
  std::optional<std::string> Repo{};
  std::optional<std::string> Branch{};
  std::string Source{};  // "cli" when empty
};
constexpr auto JsonFields(std::type_identity<AlertArgs>) {
  using A = AlertArgs;
  return std::tuple{json::F("name", &A::Name), json::F("repo", &A::Repo, json::kOmitEmpty),
                    json::F("branch", &A::Branch, json::kOmitEmpty),
                    json::F("source", &A::Source, json::kOmitEmpty)};
}

// `clear`: a rule's name, "lights", or empty for everything.
struct ClearArgs {
  std::string Rule;
};
constexpr auto JsonFields(std::type_identity<ClearArgs>) {
  return std::tuple{json::F("rule", &ClearArgs::Rule)};
}

// `typing`: on, off or stats.
struct TypingArgs {
  std::string Action;
};
constexpr auto JsonFields(std::type_identity<TypingArgs>) {
  return std::tuple{json::F("action", &TypingArgs::Action)};
}

// `agents`: list, setup or remove, and the agent for the last two.
struct AgentArgs {
  std::string Action;
  std::string ID;
};
constexpr auto JsonFields(std::type_identity<AgentArgs>) {
  return std::tuple{json::F("action", &AgentArgs::Action), json::F("id", &AgentArgs::ID)};
}

// `ambient`: a zero number and a missing flag leave the stored value as it is.
struct AmbientArgs {
  std::string Action{};
  std::string Scene{};
  int64_t Brightness = 0;
  int64_t Speed = 0;
  std::optional<bool> WhenQuiet{};
};
constexpr auto JsonFields(std::type_identity<AmbientArgs>) {
  using A = AmbientArgs;
  return std::tuple{
      json::F("action", &A::Action, json::kOmitEmpty), json::F("scene", &A::Scene, json::kOmitEmpty),
      json::F("brightness", &A::Brightness, json::kOmitEmpty), json::F("speed", &A::Speed, json::kOmitEmpty),
      json::F("whenQuiet", &A::WhenQuiet, json::kOmitEmpty)};
}

// `countdown`: a length and its name to start one, stop to end it, nothing to read it.
struct CountdownArgs {
  double Seconds = 0;
  std::optional<std::string> Name{};
  bool Stop = false;
};
constexpr auto JsonFields(std::type_identity<CountdownArgs>) {
  using C = CountdownArgs;
  return std::tuple{json::F("seconds", &C::Seconds, json::kOmitEmpty),
                    json::F("name", &C::Name, json::kOmitEmpty), json::F("stop", &C::Stop, json::kOmitEmpty)};
}

}  // namespace glintry::control
