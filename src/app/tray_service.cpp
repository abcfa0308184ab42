// The menu-bar menu's service side.
#include "app/tray_service.h"

#include "app/app.h"
#include "base/log.h"

namespace glintry::app {

TrayService::TrayService(App& app, std::shared_ptr<Shell> shell, std::shared_ptr<TrayView> view,
                         TrayLinks links, const Clock& clock)
    : app_(app),
      shell_(std::move(shell)),
      view_(std::move(view)),
      links_(std::move(links)),
      clock_(clock),
      off_(clock, [this] { SetPaused(false); }) {}

void TrayService::Started() {
  // Must be set before the call below, since Changed returns at once while it is false.
  started_.store(true);
  Changed();
}

void TrayService::Changed() {
  engine::Engine* eng = app_.Eng();
  if (!started_.load() || !eng) return;
  settings::Settings s = app_.Settings();
  // Taken first because it yields a whole TrayInputs; the engine's values are then written over
  // it, and the track fields stay.
  TrayInputs in = links_.Media ? links_.Media() : TrayInputs{};
  in.Focus = eng->Focus();
  in.Keyboard = eng->KeyboardName();
  in.Paused = eng->Paused();
  in.Steps = eng->Steps();
  in.PauseUntil = off_.Until();
  if (links_.Update) in.Update = links_.Update();
  TrayState st = TrayNow(s, in);
  std::string key = TrayKey(st, s);
  {
    std::lock_guard lock(mu_);
    // Comparing and replacing under one lock means that of two tasks arriving with the same new
    // key only one draws the menu.
    if (key == key_) return;
    key_ = key;
  }
  const Clock::Wall now = clock_.WallNow();
  view_->Show(TrayMenu(st, s, now), TrayTooltip(st, now));
}

// Every road to lights on or off (menu, window, control socket) goes through the service, which
// also ends a timed lights-off that is running (PauseUntil hands it the cancel).
void TrayService::SetPaused(bool paused) { app_.SetPaused(paused); }

void TrayService::PauseUntil(Clock::Wall t) {
  // Pauses before arming: with a `t` already past, the timer could otherwise turn the lights on
  // first, and the pause would then leave them off.
  app_.SetPaused(true);
  off_.Arm(t);
  app_.TimedLightsOff(t, [this] { off_.Cancel(); });
  // Comes after Arm because Changed reads the end time from off_.Until().
  Changed();
}

void TrayService::Open() { app_.Open(); }

void TrayService::Choose(const TrayItem& row) {
  // A menu choice has no caller to hand an error to, so it goes to the log.
  auto logged = [](const Status& st) {
    if (!st) log::Printf("tray: %v", st.error());
  };
  switch (row.Do) {
    case TrayDo::None:
      return;
    case TrayDo::Plays:
    case TrayDo::Scene:
    case TrayDo::Theme:
      logged(app_.edit([&](settings::Settings& s) -> Status {
        // The result can be dropped: the case labels above admit just the three kinds that
        // TrayEdit handles.
        TrayEdit(row, s);
        return {};
      }));
      return;
    case TrayDo::PlayPause:
      if (links_.MediaControl) (void)links_.MediaControl("playPause");
      return;
    case TrayDo::NextTrack:
      if (links_.MediaControl) (void)links_.MediaControl("next");
      return;
    case TrayDo::Open:
      Open();
      return;
    case TrayDo::StartFocus:
    case TrayDo::StopFocus:
      row.Do == TrayDo::StartFocus ? app_.StartFocus() : app_.StopFocus();
      return;
    case TrayDo::LightsOn:
      SetPaused(false);
      return;
    case TrayDo::LightsOff:
      SetPaused(true);
      return;
    case TrayDo::PauseFor:
      // Preset defaults to -1, so the sign is tested before the cast, which would turn it into a
      // huge index.
      if (row.Preset >= 0 && static_cast<size_t>(row.Preset) < Pauses().size()) {
        PauseUntil(Pauses()[static_cast<size_t>(row.Preset)].End(clock_.WallNow()));
      }
      return;
    case TrayDo::Changelog:
      if (links_.OpenLink) logged(links_.OpenLink("/changelog/"));
      return;
    case TrayDo::Idea:
    case TrayDo::Report:
      // Both rows open the window first; the event sent afterwards is what tells them apart.
      Open();
      app_.UI()->EmitValue(row.Do == TrayDo::Idea ? events::kIdea : events::kReport);
      return;
    case TrayDo::GetUpdate:
      if (links_.OpenUpdate) logged(links_.OpenUpdate());
      return;
    case TrayDo::Quit:
      app_.Quit();
      return;
  }
}

}  // namespace glintry::app
