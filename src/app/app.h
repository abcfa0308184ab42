// The application service: the one record that the window, the menu-bar menu and the control
// socket all call. It starts and stops the engine and the background tasks, keeps the settings
// store and the alert history, and sends window events through its desktop.
//
// Lock order (a task holding one may take only those after it):
//   1. the settings store's edit lock (saved_.Edits())
//   2. saveMu_
//   3. the settings store's value lock; the engine's own locks are also taken under saveMu_,
//      through the engine calls that Save makes.
// In the history, hist_.saving before hist_.mu; the history's locks are never held while the
// store or the engine is called. Events and engine calls are made with no lock of the service held,
// except for the engine hand-over and the "settings" event under saveMu_ that keep the engine, the
// file and the window in the order of the saves.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "alert/alert.h"
#include "app/desktop.h"
#include "app/import.h"
#include "app/records.h"
#include "app/shell.h"
#include "app/store.h"
#include "base/clock.h"
#include "base/error.h"
#include "diag/crash.h"
#include "diag/log.h"
#include "engine/engine.h"
#include "media/track.h"
#include "settings/schema.h"
#include "settings/settings.h"
#include "system/sample.h"

namespace glintry::media {
class Session;
}

namespace glintry::app {

// How long shut-down waits for the frame loop to return.
inline constexpr auto kFrameLoopWait = std::chrono::seconds(2);

struct Options {
  std::shared_ptr<Shell> shell{};
  // The program's version, kept with a crash, and where the log file stands (diag::StartLog);
  // without a log file there is no crash bookkeeping.
  std::string version{};
  diag::LogStart log{};
  // Prepares the engine before its first start (its devices and waits); unset: the real devices.
  std::function<void(engine::Engine&)> devices{};
  // Where the system readings come from: this machine's /proc and /sys, or a tree of fixture files.
  std::filesystem::path systemRoot = "/";
  // The session bus the music players are asked on; the user's when empty.
  std::string mediaBus{};
  // The clock of the system and now-playing watches; the system's when unset.
  const Clock* clock = nullptr;
};

struct SaveLockProbe;

class App {
 public:
  explicit App(Options opts);
  // Shuts the service down when that has not happened yet.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Called once by the shell when its run begins: settings, engine, history, background tasks.
  // Fails only when the settings file's path can't be found.
  Status ServiceStartup();
  // Called once by the shell when the application ends: stops the tasks and hands the keyboard back.
  // Never fails.
  Status ServiceShutdown();

  // The settings in force, the defaults, and the equaliser form.
  settings::Settings Settings();
  settings::Settings Defaults();
  std::vector<settings::Field> Schema();
  // Plays the settings without keeping them: the check, then the typing, ambient, mode and
  // equaliser blocks. Writes nothing and emits nothing.
  Status Apply(const settings::Settings& s);
  // Makes the settings the settings in force: check, engine, file, memory, "settings" event.
  Status Save(const settings::Settings& s);
  // Runs `change` on a copy of the settings in force under the edit lock and saves the copy.
  Status edit(const std::function<Status(settings::Settings&)>& change);
  // Merges the window's change (from base to next) into the settings in force under the edit lock
  // and saves the result, which it gives back.
  Result<settings::Settings> SaveChanges(const settings::Settings& base, const settings::Settings& next);
  // Settings from a file chosen in the open-file dialog (none when it was cancelled) or from pasted
  // text, laid over the settings in force; nothing is saved.
  Result<std::optional<Imported>> ImportFile();
  Result<Imported> ImportText(const std::string& text);

  // The edit lock, for callers that read the settings, change them their own way and Save.
  std::unique_lock<std::mutex> LockEdits() { return std::unique_lock(saved_.Edits()); }

  // Every alert event's road: engine, history, history.json, "alerted" event, developer flag.
  // The names of the rules that played.
  std::vector<std::string> alerted(const alert::Event& ev);
  std::vector<Received> Recent();
  app::History History();
  void SeenHistory();
  void ClearHistory();

  // The newest system reading; its cores are an empty list before the first.
  system::Sample System();
  // The last now-playing status, a playing track's position moved on to now.
  media::Status Media();
  // Sends "playPause", "next" or "previous" to the player of the shown track.
  Status MediaControl(const std::string& action);

  // Ends the application through the shell; asked before the shell runs, it ends the run at once.
  void Quit();
  // The main window's page has loaded: events pass from now on; every step is sent again.
  void PageLoaded();

  // The desktop that events leave through.
  const std::shared_ptr<ShellDesktop>& UI() const { return ui_; }
  // The engine once ServiceStartup has made it, else null.
  engine::Engine* Eng() const { return eng_.get(); }

 private:
  // Lets tests and benchmarks hold the save lock to show what never waits for it.
  friend struct SaveLockProbe;

  struct Hist {
    std::string path;              // empty: the history lives in memory only
    std::mutex saving;             // serialises writes of the file
    std::mutex mu;                 // guards the two fields below
    std::vector<Received> recent;  // newest first
    std::optional<Clock::Wall> seen;
  };

  Status push(const settings::Settings& s);
  void start();
  // Starts a named background task on the service's context; ServiceShutdown joins it.
  void spawn(std::string name, std::function<void(std::stop_token)> task);
  void loadSettings(const std::string& path);
  void loadHistory();
  void saveHistory();
  // The system and now-playing watches (system.cpp, media.cpp).
  void startWatches();
  void watchSystem(std::stop_token stop);
  void watchMedia(std::stop_token stop, std::shared_ptr<media::Session> players);
  const Clock& clock() const { return opts_.clock != nullptr ? *opts_.clock : Clock::System(); }

  Options opts_;
  std::atomic<bool> shown_{false};
  std::shared_ptr<ShellDesktop> ui_;
  Store saved_;
  std::mutex saveMu_;
  Hist hist_;
  std::shared_ptr<Reporter> reporter_;
  std::unique_ptr<engine::Engine> eng_;
  std::unique_ptr<diag::Runs> runs_;  // this run's crash bookkeeping; null without one
  std::atomic<bool> checkUpdates_{false};
  // Set once at start-up when settings.json was written by a newer format: nothing saves over it
  // without the user asking.
  bool newerFile_ = false;
  // The watches' newest state. watchMu_ is a leaf, held only to copy or replace these fields.
  std::mutex watchMu_;
  system::Sample sample_;
  media::Status playing_;
  Clock::Mono heardAt_{};
  std::shared_ptr<media::Session> players_;
  std::stop_source stop_;  // the service's context
  std::vector<std::jthread> tasks_;
  std::future<void> ran_;  // ready when the frame loop has returned
  bool started_ = false;
  bool ended_ = false;
};

}  // namespace glintry::app
