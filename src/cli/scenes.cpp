// The scene commands: ambient, clock and timer.
#include <optional>

#include "base/format.h"
#include "base/strconv.h"
#include "cli/call.h"
#include "cli/commands.h"
#include "control/args.h"

namespace glintry::cli {
namespace {

// Both read from the app's answer and printed again by ambient -json, as part of AmbientStatus.
struct SceneInfo {
  std::string ID, Name, About;
  bool Clock = false;
};
constexpr auto JsonFields(std::type_identity<SceneInfo>) {
  return std::tuple{json::F("ID", &SceneInfo::ID), json::F("Name", &SceneInfo::Name),
                    json::F("About", &SceneInfo::About), json::F("Clock", &SceneInfo::Clock)};
}

struct AmbientStatus {
  bool On = false;
  std::string Scene;
  int64_t Brightness = 0, Speed = 0;
  bool WhenQuiet = false;
  // Unset when the answer has no list; the list view then prints nothing.
  std::optional<std::vector<SceneInfo>> Scenes;
};
// The same keys decode the answer and label the JSON output, so renaming one changes both.
constexpr auto JsonFields(std::type_identity<AmbientStatus>) {
  using A = AmbientStatus;
  return std::tuple{
      json::F("on", &A::On),       json::F("scene", &A::Scene),         json::F("brightness", &A::Brightness),
      json::F("speed", &A::Speed), json::F("whenQuiet", &A::WhenQuiet), json::F("scenes", &A::Scenes)};
}

// One request both changes and asks: a bare ambient or list sets neither action nor scene, and the
// status that comes back is what gets printed.
Status cmdAmbient(Console& c, const std::vector<std::string>& args) {
  bool* asJSON;
  int64_t *brightness, *speed;
  std::string* whenQuiet;
  auto set = TRY(Flags(c, "ambient", args, [&](FlagSet& f) {
    asJSON = &f.Bool("json", false, "print JSON");
    // The default 0 lies outside the allowed range and is sent as it is when the flag is left out;
    // the same goes for speed.
    brightness = &f.Int("brightness", 0, "how bright, percent: 5 to 100");
    speed = &f.Int("speed", 0, "how fast, percent: 25 to 400");
    whenQuiet = &f.String("when-quiet", "", "on: play whenever the music stops");
  }));
  std::string word = set->Arg(0);
  control::AmbientArgs a{.Brightness = *brightness, .Speed = *speed};
  if (word == "on" || word == "off") {
    a.Action = word;
  } else if (!word.empty() && word != "list") {
    // Any other word is taken as a scene's ID and sent unchecked.
    a.Scene = word;
  }
  // Without the flag the field isn't touched. A word other than on or off fails before the call,
  // so the rest of the command has no effect either.
  if (*whenQuiet == "on" || *whenQuiet == "off") {
    a.WhenQuiet = *whenQuiet == "on";
  } else if (!whenQuiet->empty()) {
    return Fail(Error("ambient: -when-quiet on or off"));
  }
  AmbientStatus s;
  TRY_VOID(Call("ambient", json::Write(a), &s));
  // Checked first, so list with -json prints the whole status, not the scenes alone.
  if (*asJSON) {
    PrintJSON(c, s);
  } else if (word == "list") {
    for (const auto& scene : s.Scenes.value_or(std::vector<SceneInfo>{})) {
      c.out << Sprintf("%-16s %-7s %s\n", Safe(scene.ID), scene.Clock ? "clock" : "scene", Safe(scene.About));
    }
  } else {
    c.out << Sprintf("%s · %s · %d%% bright · %d%% speed%s\n", s.On ? "on" : "off", Safe(s.Scene),
                     s.Brightness, s.Speed, s.WhenQuiet ? " · plays when the music stops" : "");
  }
  return {};
}

Status cmdClock(Console& c, const std::vector<std::string>& args) {
  auto set = TRY(Flags(c, "clock", args));
  std::string word = set->Arg(0).empty() ? "rows" : set->Arg(0);
  // The same action as ambient off; it doesn't ask whether a clock is what's playing.
  if (word == "off") return Call("ambient", json::Write(control::AmbientArgs{.Action = "off"}));
  if (word != "rows" && word != "ring" && word != "spelled" && word != "binary") {
    return Fail(Error("clock: want rows, ring, spelled, binary or off"));
  }
  // The scene's ID is the word plus a suffix: ring plays ring-clock.
  return Call("ambient", json::Write(control::AmbientArgs{.Scene = word + "-clock"}));
}

// A countdown's length in seconds: a span such as 10m or 1h30m, else a plain number of minutes.
Result<double> timerLength(std::string_view word) {
  std::optional<double> secs;
  // A span is tried first, so 90s gives 90 seconds, while a bare 10 falls through to minutes and
  // gives 600.
  if (auto d = ParseDuration(word)) {
    secs = std::chrono::duration<double>(*d).count();
  } else if (auto minutes = ParseDecimal(word)) {
    secs = *minutes * 60;
  }
  if (!secs) return Fail(Errorf("timer: %q isn't a length, like 10m, 90s or 1h", word));
  // Refuses zero and negative lengths, such as 0m.
  if (*secs <= 0) return Fail(Error("timer: a length above nothing"));
  return *secs;
}

// With no word neither Stop nor Seconds is set, and the call just brings back the current
// countdown.
Status cmdTimer(Console& c, const std::vector<std::string>& args) {
  bool* asJSON;
  auto set = TRY(Flags(c, "timer", args, [&](FlagSet& f) { asJSON = &f.Bool("json", false, "print JSON"); }));
  std::string word = set->Arg(0);
  control::CountdownArgs a;
  if (word == "stop") {
    a.Stop = true;
  } else if (!word.empty()) {
    a.Seconds = TRY(timerLength(word));
    // A non-empty first word means there is at least one argument, so begin() + 1 is valid. For
    // "10m tea break" the name is "tea break".
    std::vector<std::string> rest(set->Args().begin() + 1, set->Args().end());
    a.Name = Join(rest, " ");
  }
  engine::CountdownStatus s;
  TRY_VOID(Call("countdown", json::Write(a), &s));
  const auto shown = CountdownStatus::Of(s);
  if (*asJSON) {
    PrintJSON(c, shown);
  } else {
    c.out << shown.String() << "\n";
  }
  return {};
}

}  // namespace

std::string CountdownStatus::String() const {
  // A length of 0 stands for no countdown at all.
  if (Length == 0) return "no timer";
  // Drops the fraction: 125.9 seconds left shows as 2:05. Minutes don't roll over into hours, so
  // 5400 shows as 90:00.
  auto whole = static_cast<int64_t>(Remaining);
  return Sprintf("%s%d:%02d left", Name.empty() ? "" : Safe(Name) + ", ", whole / 60, whole % 60);
}

namespace {

// more.cpp has a table of the same name; the unnamed namespace keeps the two apart.
constexpr Command kCommands[] = {
    {"ambient", "[scene | on | off | list] [-brightness 40] [-speed 100] [-when-quiet on|off] [-json]",
     "Ambient mode: a calm scene or clock looping on the keyboard", cmdAmbient},
    {"clock", "[rows | ring | spelled | binary | off]", "a clock on the keyboard, through Ambient mode",
     cmdClock},
    {"timer", "[10m [name] | stop] [-json]", "a countdown draining across the top two rows", cmdTimer},
};

}  // namespace

constinit const std::span<const Command> kSceneCommands = kCommands;

}  // namespace glintry::cli
