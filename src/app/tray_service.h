// The menu-bar menu's service side: gathers what the menu shows, rebuilds it only when that
// changed, runs what a row asks for, and keeps the timed lights-off.
//
// Lock order: mu_ is a leaf, held only to compare and replace the key; no engine call, settings
// save or view call happens under it. LightsOff's own lock is taken without mu_.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/lights_off.h"
#include "app/shell.h"
#include "app/tray.h"
#include "base/clock.h"

namespace glintry::app {

class App;

// Draws the menu. Show is called from any task and must only hand the rows to the main loop.
class TrayView {
 public:
  virtual ~TrayView() = default;
  virtual void Show(std::vector<TrayItem> rows, std::string tooltip) = 0;
};

// Operations the menu reaches that live elsewhere; unset ones do nothing.
struct TrayLinks {
  std::function<Status(std::string_view action)> MediaControl{};
  std::function<TrayInputs()> Media{};    // Title, Artist and Playing of the shown track
  std::function<std::string()> Update{};  // the newer release's version, empty when none
  std::function<Status()> OpenUpdate{};
  std::function<Status(std::string_view path)> OpenLink{};
};

class TrayService {
 public:
  TrayService(App& app, std::shared_ptr<Shell> shell, std::shared_ptr<TrayView> view, TrayLinks links = {},
              const Clock& clock = Clock::System());

  // The application has started: from now on the menu is built.
  void Started();
  // Brings the menu and tooltip up to date; does nothing when what they show is unchanged.
  void Changed();
  // Runs what the row asks for.
  void Choose(const TrayItem& row);
  // Lights off until `t`, then on again.
  void PauseUntil(Clock::Wall t);
  // Lights off or on; ends any timed lights-off.
  void SetPaused(bool paused);
  // Shows the window, brings it to the front and tells the engine its preview is seen.
  void Open();

 private:
  App& app_;
  std::shared_ptr<Shell> shell_;
  std::shared_ptr<TrayView> view_;
  TrayLinks links_;
  const Clock& clock_;
  std::atomic<bool> started_{false};
  std::mutex mu_;  // guards key_
  std::string key_;
  LightsOff off_;  // last: its task calls back into this object
};

}  // namespace glintry::app
