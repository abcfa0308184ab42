// What the menu-bar menu shows, as plain values: the state it is built from, its rows, its status
// line and the timed lights-off presets. Pure functions of their inputs and the time passed in;
// the window package draws the rows and the service runs the chosen action.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "engine/focus.h"
#include "engine/records.h"
#include "settings/settings.h"

namespace glintry::app {

// The longest a timed lights-off waits before it looks at the clock again.
inline constexpr auto kPauseCheck = std::chrono::seconds(60);

// Everything the menu and its tooltip show.
struct TrayState {
  std::string Mode{};
  std::string Scene{};
  std::string Keyboard{};
  bool Paused = false;
  Clock::Wall Until{};  // the zero time when the lights-off has no end or the lights are on
  std::string Focus{};
  bool Working = false;
  std::string Problem{};
  std::string Update{};
  std::string Track{};
  bool Playing = false;

  friend bool operator==(const TrayState&, const TrayState&) = default;
};

// What the menu is built from besides the settings, as the engine and the watches report it.
struct TrayInputs {
  engine::FocusStatus Focus{};
  std::string Keyboard{};
  bool Paused = false;
  std::vector<engine::Step> Steps{};
  Clock::Wall PauseUntil{};  // zero when no timed lights-off runs
  std::string Update{};      // version of a newer release, empty when none
  std::string Title{};       // the shown track, empty when none
  std::string Artist{};
  bool Playing = false;
};

// What a menu row does when chosen.
enum class TrayDo {
  None,
  PlayPause,
  NextTrack,
  Open,
  Plays,  // Arg: the mode
  Scene,  // Arg: the scene reference, Item: the ambient item it sets
  Theme,  // Arg: the palette id
  StartFocus,
  StopFocus,
  LightsOn,
  LightsOff,
  PauseFor,  // Preset: index into Pauses()
  Changelog,
  Idea,
  Report,
  GetUpdate,
  Quit,
};

struct TrayItem {
  enum class Kind { Item, Separator, Submenu };
  Kind kind = Kind::Item;
  std::string Label{};
  bool Greyed = false;
  bool Radio = false;
  bool Marked = false;
  TrayDo Do = TrayDo::None;
  std::string Arg{};
  std::string Item{};
  int Preset = -1;
  std::vector<TrayItem> Items{};  // a submenu's rows

  friend bool operator==(const TrayItem&, const TrayItem&) = default;
};

// One preset of "Lights off for": its label and its end time from the time of the click.
struct PausePreset {
  std::string_view Label;
  Clock::Wall (*End)(Clock::Wall now);
};
const std::vector<PausePreset>& Pauses();

// What each play mode is called in the menu and the status line; the text itself when unknown.
std::string ModeName(std::string_view mode);
// 08:00:00 on the calendar day after `now`, local time.
Clock::Wall Morning(Clock::Wall now);
// "08:00" when `t` falls on the calendar day of `now`, else "Tue 08:00"; local time.
std::string ClockText(Clock::Wall t, Clock::Wall now);
// "Stop focus (N min left)", "End the break" or "Start focus".
std::string FocusLabel(const engine::FocusStatus& f);
// The name of the scene the ambient block plays: a painted scene it holds, a built-in scene, or the
// reference itself.
std::string SceneName(const settings::Ambient& a);

TrayState TrayNow(const settings::Settings& s, const TrayInputs& in);
// The status line: a connection problem, the lights being off, or what plays.
std::string TrayStatus(const TrayState& st, Clock::Wall now);
// The tooltip: "glintry Pro · " and the status line.
std::string TrayTooltip(const TrayState& st, Clock::Wall now);
// A text that changes exactly when the menu would show something else.
std::string TrayKey(const TrayState& st, const settings::Settings& s);
// The menu's rows, top to bottom.
std::vector<TrayItem> TrayMenu(const TrayState& st, const settings::Settings& s, Clock::Wall now);
// Makes the settings change that a Plays, Scene or Theme row asks for; false for other rows.
bool TrayEdit(const TrayItem& row, settings::Settings& s);

// What a timed lights-off does when its timer fires for the end time `t` while `until` is the end
// time in force: nothing (another end or none is in force), wait again for `Wait`, or turn the
// lights on.
struct ResumeStep {
  enum class Kind { Ignore, Wait, Resume };
  Kind kind = Kind::Ignore;
  std::chrono::nanoseconds Wait{};
  friend bool operator==(const ResumeStep&, const ResumeStep&) = default;
};
ResumeStep ResumeAt(Clock::Wall t, Clock::Wall until, Clock::Wall now);
// How long to wait before looking at the clock for the end time `t`: at most kPauseCheck.
std::chrono::nanoseconds PauseWait(Clock::Wall t, Clock::Wall now);

}  // namespace glintry::app
