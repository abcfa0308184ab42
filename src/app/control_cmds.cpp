// The control socket's handler: the lights-and-alerts commands, and the table that sends every
// other name on to the management commands.
#include <cmath>
#include <map>

#include "app/app.h"
#include "app/control_arg.h"
#include "app/control_records.h"
#include "base/format.h"
#include "control/args.h"

namespace glintry::app {

namespace {

// The longest focus work phase and countdown that can be started from the socket.
constexpr double kMaxFocusMinutes = 24 * 60;
constexpr double kMaxCountdownSeconds = 24 * 60 * 60;

// The separator is left out while the result is still empty, so the first mode has no comma before
// it; ctlPlay puts the list in its error message.
std::string joinedModes() {
  std::string out;
  for (auto m : settings::Modes) out += (out.empty() ? "" : ", ") + std::string(m);
  return out;
}

// A length in seconds as a duration, cut to whole nanoseconds.
std::chrono::nanoseconds nanos(double seconds) {
  // The cast is undefined for values outside int64, so callers check the range first. Both pass
  // only lengths above zero and up to a day: at most 86400 s, or 8.64e13 ns, which fits easily.
  // 1.5 s becomes 1500000000 ns.
  return std::chrono::nanoseconds(static_cast<int64_t>(std::trunc(seconds * 1e9)));
}

using Cmd = Status (App::*)(const control::Request&, const control::Send&);

}  // namespace

Status App::control(std::stop_token stop, const control::Request& req, const control::Send& send) {
  // Built once, on the first call. Names that share a handler, such as on, off and toggle, are
  // told apart there by req.Cmd.
  static const std::map<std::string, Cmd, std::less<>> commands = {
      {"on", &App::ctlLights},           {"off", &App::ctlLights},
      {"toggle", &App::ctlLights},       {"bars", &App::ctlBars},
      {"play", &App::ctlPlay},           {"test", &App::ctlTest},
      {"focus", &App::ctlFocus},         {"light", &App::ctlLight},
      {"alert", &App::ctlAlert},         {"clear", &App::ctlClear},
      {"typing", &App::ctlTyping},       {"agents", &App::ctlAgents},
      {"status", &App::ctlStatus},       {"ambient", &App::ctlAmbient},
      {"countdown", &App::ctlCountdown}, {"diagnostics", &App::ctlDiagnostics},
  };
  if (auto it = commands.find(req.Cmd); it != commands.end()) return (this->*(it->second))(req, send);
  // The stop token travels only this way: the handlers in the table above have no parameter for
  // it.
  return manage(stop, req, send);
}

Status App::ctlLights(const control::Request& req, const control::Send& send) {
  // Toggle turns the lights on exactly when the engine is paused: paused gives on = true and so
  // SetPaused(false), while running gives SetPaused(true).
  const bool on = req.Cmd == "on" || (req.Cmd == "toggle" && eng_->Paused());
  SetPaused(!on);
  return control::SendValue(send, control::OnOff{on});
}

Status App::ctlBars(const control::Request& req, const control::Send&) {
  control::ShowArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  // Without arguments Show stays empty and is refused here, before edit is called.
  if (a.Show != "music" && a.Show != "cpu") return Fail(Error("bars: want music or cpu"));
  return edit([&](settings::Settings& s) -> Status {
    s.Plays = a.Show;
    return {};
  });
}

Status App::ctlPlay(const control::Request& req, const control::Send&) {
  control::ModeArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  // The mode must match an entry of settings::Modes exactly, case included. It is checked before
  // edit, so a refused mode never reaches the settings.
  if (std::find(settings::Modes.begin(), settings::Modes.end(), a.Mode) == settings::Modes.end()) {
    return Fail(Errorf("play: want one of %s", joinedModes()));
  }
  return edit([&](settings::Settings& s) -> Status {
    s.Plays = a.Mode;
    return {};
  });
}

Status App::ctlTest(const control::Request& req, const control::Send&) {
  control::StopArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  // Stop is false when no arguments came, so a bare `test` starts the test.
  if (a.Stop) {
    StopTest();
    return {};
  }
  return StartTest();
}

// Start, stop, status and an empty action all end by answering with the focus state read after the
// action; an unknown action or too long a phase fails before anything changes.
Status App::ctlFocus(const control::Request& req, const control::Send& send) {
  control::FocusArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  if (a.Action == "stop") {
    StopFocus();
  } else if (a.Action == "start") {
    // Missing minutes count as 0, and anything not above 0 takes the plain StartFocus path. 25
    // minutes becomes 1500 s for nanos.
    const double minutes = a.Minutes.value_or(0);
    if (minutes > kMaxFocusMinutes) return Fail(Error("focus: at most a day"));
    if (minutes > 0) {
      eng_->StartFocusFor(nanos(minutes * 60));
      // This path starts the engine directly, so focusChanged is called here, after the start,
      // with the state just read back.
      focusChanged(eng_->Focus());
    } else {
      StartFocus();
    }
  } else if (!a.Action.empty() && a.Action != "status") {
    return Fail(Errorf("focus %s: want start, stop or status", a.Action));
  }
  return control::SendValue(send, eng_->Focus());
}

Status App::ctlLight(const control::Request& req, const control::Send& send) {
  control::LightArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  // If light fails, TRY returns its error before any answer is sent.
  return control::SendValue(send, control::LitAnswer{TRY(light(a))});
}

Status App::ctlAlert(const control::Request& req, const control::Send& send) {
  control::AlertArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  // npos covers both an empty name and one made only of blanks.
  if (a.Name.find_first_not_of(" \t\n\r\v\f") == std::string::npos)
    return Fail(Error("the event has no name"));
  // The default is filled in before the check below, so a request without a source passes as cli.
  if (a.Source.empty()) a.Source = "cli";
  if (a.Source != "cli" && a.Source != "github" && a.Source != "forgejo") {
    return Fail(Errorf(
        "source %q: want cli, github or forgejo (webhook and system events come from glintry Pro itself)",
        a.Source));
  }
  std::vector<std::string> played =
      alerted(alert::Event{a.Source, a.Name, a.Repo.value_or(""), a.Branch.value_or(""), 0});
  // When the event played nothing, the client gets a literal JSON null instead of a list.
  if (played.empty()) return send("null");
  return control::SendValue(send, played);
}

Status App::ctlClear(const control::Request& req, const control::Send&) {
  control::ClearArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  // Without arguments the rule is empty, which clear takes to mean all alerts.
  return clear(a.Rule);
}

Status App::ctlTyping(const control::Request& req, const control::Send& send) {
  control::TypingArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  if (a.Action == "on" || a.Action == "off") {
    // Off changes the mode only if typing is what plays now: with cpu playing, `typing off` leaves
    // cpu alone. Neither on nor off sends a value; the result of edit is the whole reply.
    return edit([&](settings::Settings& s) -> Status {
      if (a.Action == "on") {
        s.Plays = "typing";
      } else if (s.Plays == "typing") {
        s.Plays = "music";
      }
      return {};
    });
  }
  if (!a.Action.empty() && a.Action != "stats") return Fail(Error("typing: want on, off or stats"));
  return control::SendValue(send, eng_->Typing());
}

Status App::ctlAgents(const control::Request& req, const control::Send& send) {
  control::AgentArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  // A missing action counts as list.
  if (a.Action.empty() || a.Action == "list") return control::SendValue(send, TRY(Agents()));
  if (a.Action == "setup") return control::SendValue(send, TRY(SetUpAgent(a.ID)));
  if (a.Action == "remove") return control::SendValue(send, TRY(RemoveAgent(a.ID)));
  return Fail(Error("agents: want list, setup or remove"));
}

Status App::ctlStatus(const control::Request&, const control::Send& send) {
  return control::SendValue(send, status());
}

Status App::ctlAmbient(const control::Request& req, const control::Send& send) {
  control::AmbientArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  // For brightness and speed 0 means "not given". WhenQuiet is an optional, so an explicit false
  // still counts as a change.
  const bool change =
      !a.Action.empty() || !a.Scene.empty() || a.Brightness != 0 || a.Speed != 0 || a.WhenQuiet.has_value();
  if (change) {
    TRY_VOID(edit([&](settings::Settings& s) -> Status {
      if (a.Action == "on") {
        s.Plays = "ambient";
      } else if (a.Action == "off") {
        if (s.Plays == "ambient") s.Plays = "music";
      } else if (!a.Action.empty() && a.Action != "list" && a.Action != "status") {
        // Returned before this function has touched s. List and status pass, so they may come
        // together with a scene, brightness or speed.
        return Fail(Error("ambient: want a scene, on, off or list"));
      }
      // Runs after the action, so a scene wins over it: `off` with a scene still ends with ambient
      // playing.
      if (!a.Scene.empty()) {
        // Custom colours are dropped only when the scene really changes; naming the current scene
        // again keeps them. Item is cleared either way.
        if (a.Scene != s.Ambient.Scene) s.Ambient.Colours.clear();
        s.Ambient.Scene = a.Scene;
        s.Ambient.Item.clear();
        s.Plays = "ambient";
      }
      if (a.Brightness != 0) s.Ambient.Brightness = a.Brightness;
      if (a.Speed != 0) s.Ambient.Speed = a.Speed;
      if (a.WhenQuiet) s.Ambient.WhenQuiet = *a.WhenQuiet;
      return {};
    }));
  }
  // Read after the edit, so the answer shows the settings with the change in them.
  settings::Settings s = Settings();
  return control::SendValue(send, ctl::AmbientStatus{s.Ambient, s.Plays == "ambient", ambient::Scenes()});
}

Status App::ctlCountdown(const control::Request& req, const control::Send& send) {
  control::CountdownArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  // Stop wins over any Seconds sent with it. Zero or negative seconds start nothing and only
  // report the countdown.
  if (a.Stop) {
    eng_->StopCountdown();
  } else if (a.Seconds > kMaxCountdownSeconds) {
    return Fail(Error("countdown: at most a day"));
  } else if (a.Seconds > 0) {
    eng_->StartCountdown(nanos(a.Seconds), a.Name.value_or(""));
  }
  return control::SendValue(send, eng_->Countdown());
}

Status App::ctlDiagnostics(const control::Request&, const control::Send& send) {
  return control::SendValue(send, Diagnostics());
}

}  // namespace glintry::app
