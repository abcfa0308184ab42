// The settings record: everything the user can set, its blocks, defaults, colour themes and checks.
#pragma once

#include <array>
#include <chrono>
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

namespace glintry::settings {

// Format of the settings file.
inline constexpr int64_t Version = 1;
// The most alert rules a record may hold.
inline constexpr int MaxRules = 50;
// The most painted scenes of the user's own.
inline constexpr int MaxScenes = 30;
// The longest an alert rule may play, in seconds (a day).
inline constexpr double MaxSeconds = 86400;

// What the keyboard plays.
inline constexpr std::array<std::string_view, 4> Modes{"music", "cpu", "ambient", "typing"};
// Where an alert rule's events come from.
inline constexpr std::array<std::string_view, 5> Sources{"cli", "github", "forgejo", "webhook", "system"};
// The effects an alert rule may play.
inline constexpr std::array<std::string_view, 9> Effects{"flash",   "pulse",  "hold",    "wave", "fade",
                                                         "sparkle", "ripple", "breathe", "chase"};
// The typing looks.
inline constexpr std::array<std::string_view, 3> Looks{"ripple", "afterglow", "heatmap"};

// The music bars, the audio source and the keyboard link.
struct Equaliser {
  std::string Device;
  bool NowPlaying = false;
  double Low = 0;
  double High = 0;
  double Gain = 0;
  std::vector<std::string> Colours;
  int64_t Brightness = 0;
  bool Peaks = false;
  std::string PeakColour;
  std::chrono::milliseconds PeakHold{};
  double PeakFall = 0;
  int64_t Smoothing = 0;
  int64_t FPS = 0;
  bool Adapt = false;
  std::string Symmetry;
  std::string Keyboard;
  std::string OpenRGB;
  std::string Model;
  int64_t Height = 0;
  // Missing when never set: the file then says "reserve": null.
  std::optional<std::vector<int64_t>> Reserve;
  std::chrono::milliseconds Idle{};

  friend bool operator==(const Equaliser&, const Equaliser&) = default;
};

constexpr auto JsonFields(std::type_identity<Equaliser>) {
  using E = Equaliser;
  return std::tuple{json::F("device", &E::Device),
                    json::F("nowPlaying", &E::NowPlaying),
                    json::F("lowHz", &E::Low),
                    json::F("highHz", &E::High),
                    json::F("gain", &E::Gain),
                    json::F("colours", &E::Colours),
                    json::F("brightness", &E::Brightness),
                    json::F("peaks", &E::Peaks),
                    json::F("peakColour", &E::PeakColour),
                    json::F("peakHoldMs", &E::PeakHold),
                    json::F("peakFall", &E::PeakFall),
                    json::F("smoothing", &E::Smoothing),
                    json::F("fps", &E::FPS),
                    json::F("adapt", &E::Adapt),
                    json::F("symmetry", &E::Symmetry),
                    json::F("keyboard", &E::Keyboard),
                    json::F("openrgb", &E::OpenRGB),
                    json::F("model", &E::Model),
                    json::F("height", &E::Height),
                    json::F("reserve", &E::Reserve),
                    json::F("idleMs", &E::Idle)};
}

// CPU bars and the system alert thresholds.
struct System {
  std::vector<std::string> Colours;
  int64_t CPU = 0;
  int64_t Memory = 0;
  int64_t Temperature = 0;

  friend bool operator==(const System&, const System&) = default;
};

constexpr auto JsonFields(std::type_identity<System>) {
  using S = System;
  return std::tuple{json::F("colours", &S::Colours), json::F("cpu", &S::CPU), json::F("memory", &S::Memory),
                    json::F("temperature", &S::Temperature)};
}

// The focus timer.
struct Focus {
  int64_t Work = 0;
  int64_t Break = 0;
  bool HomeRow = false;
  bool Quiet = false;
  std::string Colour;
  std::string BreakColour;

  friend bool operator==(const Focus&, const Focus&) = default;
};

constexpr auto JsonFields(std::type_identity<Focus>) {
  using F = Focus;
  return std::tuple{json::F("work", &F::Work),       json::F("break", &F::Break),
                    json::F("homeRow", &F::HomeRow), json::F("quiet", &F::Quiet),
                    json::F("colour", &F::Colour),   json::F("breakColour", &F::BreakColour)};
}

// The typing effect.
struct Typing {
  std::string Look;
  std::vector<std::string> Colours;
  bool Gauge = false;
  int64_t Target = 0;

  friend bool operator==(const Typing&, const Typing&) = default;
};

constexpr auto JsonFields(std::type_identity<Typing>) {
  using T = Typing;
  return std::tuple{json::F("look", &T::Look), json::F("colours", &T::Colours), json::F("gauge", &T::Gauge),
                    json::F("target", &T::Target)};
}

// The ambient scene. Scene is a built-in scene id, "mine:" + the id of a scene in Mine, or
// "market:" + the id of a scene in Market.
struct Ambient {
  std::string Scene;
  int64_t Brightness = 0;
  int64_t Speed = 0;
  bool WhenQuiet = false;
  std::vector<std::string> Colours;
  std::string Item;
  std::vector<ambient::Animation> Mine;
  std::vector<ambient::Animation> Market;

  // The id after a leading "mine:", else empty.
  std::string MineID() const;
  // The id after a leading "market:", else empty.
  std::string MarketID() const;
  // A copy of the painted scene that Scene names, with true; an empty record and false when Scene
  // names none (a built-in scene included). A "mine:" reference never looks in Market.
  std::pair<ambient::Animation, bool> Animation() const;

  friend bool operator==(const Ambient&, const Ambient&) = default;
};

constexpr auto JsonFields(std::type_identity<Ambient>) {
  using A = Ambient;
  return std::tuple{json::F("scene", &A::Scene),
                    json::F("brightness", &A::Brightness),
                    json::F("speed", &A::Speed),
                    json::F("whenQuiet", &A::WhenQuiet),
                    json::F("colours", &A::Colours, json::kOmitEmpty),
                    json::F("item", &A::Item, json::kOmitEmpty),
                    json::F("mine", &A::Mine, json::kOmitEmpty),
                    json::F("market", &A::Market, json::kOmitEmpty)};
}

// One alert rule: when a matching event arrives, light Keys with Effect.
struct Rule {
  std::string ID;
  std::string Name;
  bool On = false;
  std::string Source;
  std::string Event;
  std::string Repo;
  std::string Branch;
  std::map<int64_t, std::string> Keys;  // LED number to "#rrggbb"
  std::string Effect;
  std::string ClearOn;  // event names separated by white space
  double Seconds = 0;
  bool Until = false;

  // Validates the rule alone; the first failure is returned.
  Status Check() const;
  // Whether the effect stays lit until it is cleared.
  bool Holds() const;

  friend bool operator==(const Rule&, const Rule&) = default;
};

constexpr auto JsonFields(std::type_identity<Rule>) {
  using R = Rule;
  return std::tuple{json::F("id", &R::ID),
                    json::F("name", &R::Name),
                    json::F("on", &R::On),
                    json::F("source", &R::Source),
                    json::F("event", &R::Event),
                    json::F("repo", &R::Repo, json::kOmitEmpty),
                    json::F("branch", &R::Branch, json::kOmitEmpty),
                    json::F("keys", &R::Keys),
                    json::F("effect", &R::Effect),
                    json::F("clearOn", &R::ClearOn, json::kOmitEmpty),
                    json::F("seconds", &R::Seconds, json::kOmitEmpty),
                    json::F("until", &R::Until, json::kOmitEmpty)};
}

// Everything the user can set.
struct Settings {
  int64_t Version = 0;
  std::string Theme;
  std::string Palette;
  bool Surprise = false;
  bool MatchKeyboard = false;
  bool StartInTray = false;
  bool Welcomed = false;
  bool CheckUpdates = false;
  bool Developer = false;
  std::vector<std::string> Hide;
  std::chrono::milliseconds Transitions{};
  std::string Plays;
  settings::Equaliser Equaliser;
  settings::System System;
  settings::Focus Focus;
  settings::Typing Typing;
  settings::Ambient Ambient;
  std::vector<Rule> Alerts;
  // A keyboard's name to the cells of its key map, rows from the top, -1 for no key.
  std::map<std::string, std::vector<std::vector<int64_t>>> Maps;

  // A deep copy.
  Settings Clone() const;
  // The equaliser block as the engine is to play it: with MatchKeyboard on and a known Palette,
  // the bars take that theme's colours.
  settings::Equaliser Keyboard() const;
  // A copy with Palette drawn at random from the other themes.
  Settings Surprised() const;
  // The first failing part's message, unchanged; none when every part passes.
  Status Check() const;
  // Resets or filters every part that fails its check, in table order; gives the parts' names.
  std::vector<std::string> Repair();

  friend bool operator==(const Settings&, const Settings&) = default;
};

constexpr auto JsonFields(std::type_identity<Settings>) {
  using S = Settings;
  return std::tuple{json::F("version", &S::Version),
                    json::F("theme", &S::Theme),
                    json::F("palette", &S::Palette),
                    json::F("surprise", &S::Surprise),
                    json::F("matchKeyboard", &S::MatchKeyboard),
                    json::F("startInTray", &S::StartInTray),
                    json::F("welcomed", &S::Welcomed),
                    json::F("checkUpdates", &S::CheckUpdates),
                    json::F("developer", &S::Developer),
                    json::F("hide", &S::Hide, json::kOmitEmpty),
                    json::F("transitionsMs", &S::Transitions),
                    json::F("plays", &S::Plays),
                    json::F("equaliser", &S::Equaliser),
                    json::F("system", &S::System),
                    json::F("focus", &S::Focus),
                    json::F("typing", &S::Typing),
                    json::F("ambient", &S::Ambient),
                    json::F("alerts", &S::Alerts, json::kOmitEmpty),
                    json::F("maps", &S::Maps, json::kOmitEmpty)};
}

// One colour theme: three colours from the bottom to the top.
struct Palette {
  std::string ID;
  std::string Name;
  std::vector<std::string> Colours;

  friend bool operator==(const Palette&, const Palette&) = default;
};

constexpr auto JsonFields(std::type_identity<Palette>) {
  return std::tuple{json::F("id", &Palette::ID), json::F("name", &Palette::Name),
                    json::F("colours", &Palette::Colours)};
}

// A named list of colours that the settings form offers.
struct Preset {
  std::string Name;
  std::vector<std::string> Colours;

  friend bool operator==(const Preset&, const Preset&) = default;
};

constexpr auto JsonFields(std::type_identity<Preset>) {
  return std::tuple{json::F("name", &Preset::Name), json::F("colours", &Preset::Colours)};
}

// The six colour themes, in their fixed order.
const std::vector<Palette>& Palettes();
// One preset a theme, in the same order, named by the theme's name.
const std::vector<Preset>& Presets();

// The default settings; every call makes fresh lists.
Settings Default();

}  // namespace glintry::settings
