// Arguments and answers of the control socket's lights, alerts and timer commands: the one
// description that the application reads, the command line writes and the MCP tools' schemas come
// from. Fields are in the order the command line writes them; an optional field is written only
// when the command line sets it. A member a caller may leave out has an empty initialiser, so a
// designated initialiser can skip it. A field listed with D() is offered to tool clients, with its
// description beside it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "control/schema.h"
#include "settings/settings.h"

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
inline constexpr std::array<std::string_view, 3> kFocusActions{"start", "stop", "status"};
struct FocusArgs {
  std::string Action;
  std::optional<double> Minutes{};
};
constexpr auto JsonFields(std::type_identity<FocusArgs>) {
  return std::tuple{D("action", &FocusArgs::Action, {.words = kFocusActions, .required = true}),
                    D("minutes", &FocusArgs::Minutes, {.about = "with start: this session's work length"},
                      json::kOmitEmpty)};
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
  return std::tuple{
      D("keys", &L::Keys, {.about = "comma-separated: {keys}. esc is the top-left key.", .required = true}),
      D("colour", &L::Colour, {.about = "#rrggbb or one of {colours}", .required = true}),
      D("effect", &L::Effect, {.about = "hold (until cleared) if left out", .words = settings::Effects}),
      D("seconds", &L::Seconds,
        {.about = "how long it plays; 0 or left out is the effect's own length, and hold, breathe and chase "
                  "until cleared"})};
}

// The answer of `light`: the LEDs it lit.
struct LitAnswer {
  std::vector<int64_t> LEDs;
};
constexpr auto JsonFields(std::type_identity<LitAnswer>) {
  return std::tuple{json::F("leds", &LitAnswer::LEDs)};
}

// `alert`: one event for the alert rules. The alert command sends the repository and branch always,
// a run's alerts never. Tools send their events as the command line's own.
struct AlertArgs {
  std::string Name;
  std::optional<std::string> Repo{};
  std::optional<std::string> Branch{};
  std::string Source{};  // "cli" when empty
};
constexpr auto JsonFields(std::type_identity<AlertArgs>) {
  using A = AlertArgs;
  return std::tuple{
      D("name", &A::Name, {.about = "the event, e.g. agent.waiting", .required = true}),
      D("repo", &A::Repo, {.about = "the repository it's about, for rules that name one"}, json::kOmitEmpty),
      D("branch", &A::Branch, {.about = "the branch it's about"}, json::kOmitEmpty),
      json::F("source", &A::Source, json::kOmitEmpty)};
}

// `clear`: a rule's name, "lights", or empty for everything.
struct ClearArgs {
  std::string Rule;
};
constexpr auto JsonFields(std::type_identity<ClearArgs>) {
  return std::tuple{D("rule", &ClearArgs::Rule, {.about = "lights, a rule's name, or empty for everything"})};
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
