// Defaults, colour themes and the small operations of the settings record.
#include "settings/settings.h"

#include <random>
#include <string_view>

namespace glintry::settings {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view kMinePrefix = "mine:";
constexpr std::string_view kMarketPrefix = "market:";

// An empty result means either that the prefix is absent or that nothing follows it: "mine:7"
// gives "7", while "mine:" and "rain" both give "".
std::string after(std::string_view s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return {};
  return std::string(s.substr(prefix.size()));
}

}  // namespace

const std::vector<Palette>& Palettes() {
  // Built on the first call and kept until the program ends, so references and views into it stay
  // valid. Default() picks entries by position, so a new order here changes the default colours.
  static const std::vector<Palette> palettes{
      {"green", "Green", {"#00c853", "#00e676", "#69ff8a"}},
      {"meter", "Meter", {"#00ff00", "#ffff00", "#ff0000"}},
      {"ice", "Ice", {"#2060ff", "#42b6f0", "#ffffff"}},
      {"sunset", "Sunset", {"#ff6a00", "#ff2d6f", "#b44bff"}},
      {"synthwave", "Synthwave", {"#00e5ff", "#7a5cff", "#ff3df2"}},
      {"ember", "Ember", {"#ff2e00", "#ff8a00", "#ffd200"}},
  };
  return palettes;
}

const std::vector<Preset>& Presets() {
  static const std::vector<Preset> presets = [] {
    std::vector<Preset> out;
    for (const auto& p : Palettes()) out.push_back({p.Name, p.Colours});
    return out;
  }();
  return presets;
}

Settings Default() {
  // Fields not assigned below keep their member initialisers: Reserve stays unset, and Hide,
  // Alerts and Maps stay empty.
  Settings s;
  s.Version = Version;
  s.Theme = "system";
  s.Palette = "green";
  s.CheckUpdates = true;
  s.Transitions = 1000ms;
  s.Plays = "music";

  Equaliser& e = s.Equaliser;
  e.NowPlaying = true;
  e.Low = 50;
  e.High = 12000;
  e.Gain = 1.5;
  e.Colours = {"#00ff00"};
  e.Brightness = 100;
  e.Peaks = true;
  e.PeakColour = "#ffffff";
  e.PeakHold = 400ms;
  e.PeakFall = 6;
  e.Smoothing = 50;
  e.FPS = 30;
  e.Adapt = true;
  e.Idle = 1000ms;

  s.System.Colours = Palettes()[1].Colours;  // meter
  s.System.CPU = 90;
  s.System.Memory = 90;
  s.System.Temperature = 90;

  s.Focus.Work = 25;
  s.Focus.Break = 5;
  s.Focus.Quiet = true;
  s.Focus.Colour = "#2f80ff";
  s.Focus.BreakColour = "#00e676";

  s.Typing.Look = "ripple";
  s.Typing.Colours = Palettes()[4].Colours;  // synthwave
  s.Typing.Gauge = true;
  s.Typing.Target = 80;

  s.Ambient.Scene = "rain";
  s.Ambient.Brightness = 40;
  s.Ambient.Speed = 100;
  return s;
}

// A C++ record shares nothing with its copy, so a plain copy is already deep.
Settings Settings::Clone() const { return *this; }

Equaliser Settings::Keyboard() const {
  // Works on a copy, so the stored colours survive and return once MatchKeyboard is off. The type
  // needs its namespace because the member Equaliser hides it here.
  settings::Equaliser e = Equaliser;
  if (!MatchKeyboard) return e;
  for (const auto& p : Palettes()) {
    if (p.ID == Palette) {
      e.Colours = p.Colours;
      break;
    }
  }
  return e;
}

Settings Settings::Surprised() const {
  std::vector<std::string_view> others;
  for (const auto& p : Palettes()) {
    // An unknown Palette excludes nothing, leaving all six themes to draw from.
    if (p.ID != Palette) others.push_back(p.ID);
  }
  // One generator per thread, seeded on first use, so concurrent calls need no lock.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // Both bounds are inclusive, hence the minus one: with "green" set, five themes remain and the
  // index runs from 0 to 4. The theme ids differ, so the list is never empty and the subtraction
  // cannot wrap.
  std::uniform_int_distribution<size_t> pick(0, others.size() - 1);
  Settings out = *this;
  out.Palette = std::string(others[pick(rng)]);
  return out;
}

std::string Ambient::MineID() const { return after(Scene, kMinePrefix); }

std::string Ambient::MarketID() const { return after(Scene, kMarketPrefix); }

std::pair<ambient::Animation, bool> Ambient::Animation() const {
  const std::vector<ambient::Animation>* list = nullptr;
  std::string id = MineID();
  if (!id.empty()) {
    list = &Mine;
  } else {
    id = MarketID();
    if (!id.empty()) list = &Market;
  }
  // Still null for a built-in scene or a bare prefix.
  if (list != nullptr) {
    for (const auto& a : *list) {
      // With duplicate ids the earliest entry wins.
      if (a.ID == id) return {a, true};
    }
  }
  return {ambient::Animation{}, false};
}

}  // namespace glintry::settings
