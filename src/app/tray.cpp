// The menu-bar menu's rows, status line and timed lights-off, as pure functions.
#include "app/tray.h"

#include <ctime>
#include <map>

#include "ambient/catalogue.h"
#include "base/format.h"
#include "base/unicode.h"

namespace glintry::app {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kAmbient = "ambient";
constexpr std::string_view kStartFocus = "Start focus";
constexpr int kMorningHour = 8;

// Fills a buffer of its own through localtime_r, so calls from several tasks do not share the
// static result that plain localtime hands out.
std::tm localOf(Clock::Wall t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  return tm;
}

// Head and tail are tested separately, so either may be missing. With the pieces TrayStatus
// passes, "Stop focus (12 min left)" becomes "12 min left"; a text with neither piece comes back
// whole.
std::string stripped(std::string s, std::string_view head, std::string_view tail) {
  if (s.starts_with(head)) s.erase(0, head.size());
  if (s.ends_with(tail)) s.erase(s.size() - tail.size());
  return s;
}

TrayItem row(std::string label, TrayDo what = TrayDo::None) {
  return TrayItem{.Label = std::move(label), .Do = what};
}
TrayItem greyed(std::string label) { return TrayItem{.Label = std::move(label), .Greyed = true}; }
TrayItem separator() { return TrayItem{.kind = TrayItem::Kind::Separator}; }
TrayItem radio(std::string label, bool marked, TrayDo what, std::string arg, std::string item = {}) {
  return TrayItem{.Label = std::move(label),
                  .Radio = true,
                  .Marked = marked,
                  .Do = what,
                  .Arg = std::move(arg),
                  .Item = std::move(item)};
}
TrayItem submenu(std::string label, std::vector<TrayItem> items) {
  return TrayItem{.kind = TrayItem::Kind::Submenu, .Label = std::move(label), .Items = std::move(items)};
}

std::vector<TrayItem> sceneRows(const settings::Ambient& a) {
  std::vector<TrayItem> rows;
  for (const auto& info : ambient::All())
    rows.push_back(radio(info.Name, a.Scene == info.ID, TrayDo::Scene, info.ID));
  if (!a.Market.empty()) {
    rows.push_back(separator());
    for (const auto& m : a.Market) {
      // The prefix keeps scenes of one id apart: id "rain" gives "market:rain" here and
      // "mine:rain" below, so at most one of the two rows matches the stored reference and is
      // marked.
      std::string ref = "market:" + m.ID;
      // Of the three groups, market rows alone carry an Item. The others leave it empty, and
      // TrayEdit copies it either way, so choosing one of them also clears the item a market scene
      // had set.
      rows.push_back(radio(m.Name, a.Scene == ref, TrayDo::Scene, ref, m.ID));
    }
  }
  if (!a.Mine.empty()) {
    rows.push_back(separator());
    for (const auto& m : a.Mine) {
      std::string ref = "mine:" + m.ID;
      rows.push_back(radio(m.Name, a.Scene == ref, TrayDo::Scene, ref));
    }
  }
  return rows;
}

// The panel shows words from elsewhere (a player's title, a keyboard's or a scene's name, a
// release's version): each label keeps to its line and carries no control characters.
void oneLine(std::vector<TrayItem>& rows) {
  // Recurses into each row's Items; a row without any ends the descent. Arg and Item are left as
  // they are, because TrayEdit writes them into the settings and an altered reference would no
  // longer match its scene.
  for (auto& r : rows) {
    r.Label = text::SafeLine(r.Label);
    oneLine(r.Items);
  }
}

}  // namespace

const std::vector<PausePreset>& Pauses() {
  // The order is part of the contract: TrayMenu stores a position in this list as the row's Preset
  // and TrayService::Choose looks it up again.
  static const std::vector<PausePreset> presets = {
      {"30 minutes", [](Clock::Wall now) { return now + 30min; }},
      {"1 hour", [](Clock::Wall now) { return now + 1h; }},
      {"2 hours", [](Clock::Wall now) { return now + 2h; }},
      {"Until tomorrow morning", &Morning},
  };
  return presets;
}

std::string ModeName(std::string_view mode) {
  // The transparent comparator std::less<> lets find take the string_view directly, without
  // building a std::string for each lookup.
  static const std::map<std::string, std::string, std::less<>> names = {
      {"music", "Equaliser"}, {"cpu", "CPU cores"}, {"ambient", "Ambient"}, {"typing", "Typing"}};
  auto it = names.find(mode);
  return it == names.end() ? std::string(mode) : it->second;
}

// Sets the fields on the local calendar and lets mktime normalise them: on 31 January the day
// becomes 32, which turns into 1 February. Just after midnight, at 00:30, the result is 08:00 of
// the following day, not the one a few hours ahead.
Clock::Wall Morning(Clock::Wall now) {
  std::tm tm = localOf(now);
  tm.tm_mday += 1;  // mktime carries it into the next month or year
  tm.tm_hour = kMorningHour;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  // -1 makes mktime work out whether daylight saving applies on the new day. Keeping today's flag
  // would put the result an hour off when the clocks change overnight.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

std::string ClockText(Clock::Wall t, Clock::Wall now) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::tm at = localOf(t);
  std::tm today = localOf(now);
  std::string hm = Sprintf("%02d:%02d", at.tm_hour, at.tm_min);
  // The day of the year repeats annually, so the year has to match as well before the weekday is
  // dropped.
  if (at.tm_year == today.tm_year && at.tm_yday == today.tm_yday) return hm;
  return std::string(kDays[at.tm_wday]) + " " + hm;
}

std::string FocusLabel(const engine::FocusStatus& f) {
  if (f.Phase == "work") {
    // Adding 59 before the division rounds whole seconds up: 1 gives 1 minute, 60 gives 119 / 60 =
    // 1, and 61 gives 120 / 60 = 2.
    auto minutes = static_cast<int64_t>(f.Remaining + 59) / 60;
    return Sprintf("Stop focus (%d min left)", minutes);
  }
  if (f.Phase == "break") return "End the break";
  return std::string(kStartFocus);
}

std::string SceneName(const settings::Ambient& a) {
  if (auto [painted, found] = a.Animation(); found) return painted.Name;
  for (const auto& info : ambient::All()) {
    if (info.ID == a.Scene) return info.Name;
  }
  return a.Scene;
}

TrayState TrayNow(const settings::Settings& s, const TrayInputs& in) {
  TrayState st;
  st.Mode = s.Plays;
  st.Scene = SceneName(s.Ambient);
  st.Keyboard = in.Keyboard;
  st.Paused = in.Paused;
  // Copied only while paused, so a leftover end time cannot reach the status line, the key or the
  // menu once the lights are on.
  if (in.Paused) st.Until = in.PauseUntil;
  st.Focus = FocusLabel(in.Focus);
  st.Working = in.Focus.Phase == "work";
  // The first step in list order with something to report wins. Within one step, reconnecting is
  // tested before a failure.
  for (const auto& step : in.Steps) {
    if (step.Reconnecting) {
      st.Problem = "Reconnecting to the keyboard…";
      break;
    }
    if (step.State == engine::Failed) {
      st.Problem = step.Label + ": " + step.Detail;
      break;
    }
  }
  st.Update = in.Update;
  // Without a title Playing stays false too, so a change in playback that the menu does not show
  // leaves the key alone.
  if (!in.Title.empty()) {
    st.Track = in.Artist.empty() ? in.Title : in.Title + " · " + in.Artist;
    st.Playing = in.Playing;
  }
  return st;
}

// The order of the tests is the priority: a problem hides the lights-off text, which in turn hides
// focus and mode.
std::string TrayStatus(const TrayState& st, Clock::Wall now) {
  if (!st.Problem.empty()) return st.Problem;
  if (st.Paused) {
    return st.Until == Clock::Wall{} ? "Lights off" : "Lights off until " + ClockText(st.Until, now);
  }
  std::string line = ModeName(st.Mode);
  if (st.Mode == kAmbient && !st.Scene.empty()) line += ": " + st.Scene;
  // Assigns rather than appends, so a running focus replaces the mode and scene; the keyboard is
  // still added after it.
  if (st.Working) line = "Focus · " + stripped(st.Focus, "Stop focus (", ")");
  if (!st.Keyboard.empty()) line += " on " + st.Keyboard;
  return line;
}

std::string TrayTooltip(const TrayState& st, Clock::Wall now) {
  return text::SafeLine("glintry Pro · " + TrayStatus(st, now));
}

std::string TrayKey(const TrayState& st, const settings::Settings& s) {
  // Length-prefixed so that no text can pass for a field boundary.
  std::string key;
  // Each field becomes name, length and value: Mode "cpu" is written as "Mode:3:cpu|".
  auto add = [&](std::string_view name, std::string_view value) {
    key += Sprintf("%s:%d:%s|", name, value.size(), value);
  };
  add("Mode", st.Mode);
  add("Scene", st.Scene);
  add("Keyboard", st.Keyboard);
  add("Paused", st.Paused ? "true" : "false");
  add("Until", std::to_string(st.Until.time_since_epoch().count()));
  add("Focus", st.Focus);
  add("Working", st.Working ? "true" : "false");
  add("Problem", st.Problem);
  add("Update", st.Update);
  add("Track", st.Track);
  add("Playing", st.Playing ? "true" : "false");
  // TrayMenu reads the palette and the scene lists from the settings rather than from TrayState,
  // so they must be added here for a change in them to rebuild the menu.
  add("Palette", s.Palette);
  for (const auto& m : s.Ambient.Mine) add(m.ID, m.Name);
  key += "#";  // own and market scenes of one id stay apart
  for (const auto& m : s.Ambient.Market) add(m.ID, m.Name);
  return key;
}

std::vector<TrayItem> TrayMenu(const TrayState& st, const settings::Settings& s, Clock::Wall now) {
  std::vector<TrayItem> menu;
  if (!st.Track.empty()) {
    menu.push_back(greyed(st.Track));
    menu.push_back(row(st.Playing ? "Pause" : "Play", TrayDo::PlayPause));
    menu.push_back(row("Next track", TrayDo::NextTrack));
    menu.push_back(separator());
  }
  menu.push_back(greyed(TrayStatus(st, now)));
  menu.push_back(separator());
  menu.push_back(row("Open glintry Pro", TrayDo::Open));
  menu.push_back(separator());

  std::vector<TrayItem> modes;
  for (auto mode : settings::Modes) {
    modes.push_back(radio(ModeName(mode), s.Plays == mode, TrayDo::Plays, std::string(mode)));
  }
  menu.push_back(submenu("Plays", std::move(modes)));
  if (s.Plays == kAmbient) menu.push_back(submenu("Scene", sceneRows(s.Ambient)));
  std::vector<TrayItem> themes;
  for (const auto& p : settings::Palettes())
    themes.push_back(radio(p.Name, p.ID == s.Palette, TrayDo::Theme, p.ID));
  menu.push_back(submenu("Theme", std::move(themes)));
  menu.push_back(separator());

  // The action is derived from the label, so FocusLabel must return kStartFocus itself when idle.
  // Both the work and the break label lead to StopFocus.
  menu.push_back(row(st.Focus, st.Focus == kStartFocus ? TrayDo::StartFocus : TrayDo::StopFocus));
  if (st.Paused) {
    std::string label = "Lights on";
    if (st.Until != Clock::Wall{}) label += " (off until " + ClockText(st.Until, now) + ")";
    menu.push_back(row(std::move(label), TrayDo::LightsOn));
  } else {
    menu.push_back(row("Lights off", TrayDo::LightsOff));
    std::vector<TrayItem> presets;
    for (size_t i = 0; i < Pauses().size(); ++i) {
      TrayItem p = row(std::string(Pauses()[i].Label), TrayDo::PauseFor);
      // Stores the index, not an end time: the menu may have been built long before the click, and
      // the end has to count from the click.
      p.Preset = static_cast<int>(i);
      presets.push_back(std::move(p));
    }
    menu.push_back(submenu("Lights off for", std::move(presets)));
  }
  menu.push_back(separator());

  std::vector<TrayItem> help = {row("Changelog", TrayDo::Changelog), separator(),
                                row("Suggest a feature…", TrayDo::Idea),
                                row("Report a problem…", TrayDo::Report)};
  if (!st.Update.empty()) {
    help.push_back(separator());
    help.push_back(row("Get glintry Pro " + st.Update + "…", TrayDo::GetUpdate));
  }
  menu.push_back(submenu("Help", std::move(help)));
  menu.push_back(row("Quit glintry Pro", TrayDo::Quit));
  // Runs last, over the finished menu, so that the submenus are covered too.
  oneLine(menu);
  return menu;
}

bool TrayEdit(const TrayItem& r, settings::Settings& s) {
  switch (r.Do) {
    case TrayDo::Plays:
      s.Plays = r.Arg;
      return true;
    case TrayDo::Scene:
      s.Ambient.Scene = r.Arg;
      s.Ambient.Item = r.Item;
      return true;
    case TrayDo::Theme:
      s.Palette = r.Arg;
      s.Surprise = false;
      return true;
    default:
      return false;
  }
}

ResumeStep ResumeAt(Clock::Wall t, Clock::Wall until, Clock::Wall now) {
  // A timer set for an earlier end is recognised by its time. If the end moved from 10:00 to
  // 11:00, the 10:00 timer is ignored.
  if (until != t) return {};
  // Waiting in pieces lets a changed wall clock be noticed. With 150 seconds left the waits are
  // 60, 60 and 30 seconds, and then the lights come on.
  if (now < t) return {ResumeStep::Kind::Wait, PauseWait(t, now)};
  return {ResumeStep::Kind::Resume, {}};
}

std::chrono::nanoseconds PauseWait(Clock::Wall t, Clock::Wall now) {
  std::chrono::nanoseconds left = t - now;
  // Clamps to the range from 0 to kPauseCheck: 90 seconds left gives 60, 20 gives 20, and an end
  // already past gives 0, never a negative wait.
  return std::max(std::chrono::nanoseconds(0), std::min<std::chrono::nanoseconds>(left, kPauseCheck));
}

}  // namespace glintry::app
