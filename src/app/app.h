// The application service: the one record that the window, the menu-bar menu and the control
// socket all call. It starts and stops the engine and the background tasks, keeps the settings
// store and the alert history, and sends window events through its desktop.
//
// Lock order (a task holding one may take only those after it):
//   1. the settings store's edit lock (saved_.Edits())
//   2. saveMu_
//   3. the settings store's value lock; the engine's own locks are also taken under saveMu_,
//      through the engine calls that Save makes.
// rivalsMu_ is a leaf, held only to copy or replace the rival list; so are mu_ (the timed
// lights-off) and restartMu_ (asked-for runs of the connection steps).
// In the web-hook services, svc_.edits before svc_.mu (services.h); neither is held while the
// store, the engine, the relay or the desktop is called.
// In the history, hist_.saving before hist_.mu; the history's locks are never held while the
// store or the engine is called. Events and engine calls are made with no lock of the service held,
// except for the engine hand-over and the "settings" event under saveMu_ that keep the engine, the
// file and the window in the order of the saves.
#pragma once

#include <atomic>
#include <condition_variable>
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

#include "agents/agents.h"
#include "alert/alert.h"
#include "ambient/catalogue.h"
#include "app/control_records.h"
#include "app/desktop.h"
#include "app/import.h"
#include "app/lights.h"
#include "app/market_records.h"
#include "app/problem_report.h"
#include "app/records.h"
#include "app/services.h"
#include "app/shell.h"
#include "app/store.h"
#include "base/clock.h"
#include "base/error.h"
#include "control/args.h"
#include "control/server.h"
#include "control/wire.h"
#include "diag/crash.h"
#include "diag/log.h"
#include "diag/report.h"
#include "engine/engine.h"
#include "install/install.h"
#include "keysel/keysel.h"
#include "market/export.h"
#include "market/install.h"
#include "market/update.h"
#include "media/track.h"
#include "rivals/rivals.h"
#include "settings/schema.h"
#include "settings/settings.h"
#include "system/sample.h"
#include "update/release.h"

namespace glintry::media {
class Session;
}

namespace glintry::app {

// How long shut-down waits for the frame loop to return.
inline constexpr auto kFrameLoopWait = std::chrono::seconds(2);

struct Options {
  std::shared_ptr<Shell> shell{};
  // The relay of the web-hook services.
  RelayOptions relay{};
  // The program's version, kept with a crash, and where the log file stands (diag::StartLog);
  // without a log file there is no crash bookkeeping. An empty version reads "development".
  std::string version{};
  // The build date; empty in a development build.
  std::string built{};
  // Whether the application has a menu-bar icon.
  bool tray = false;
  diag::LogStart log{};
  // Prepares the engine before its first start (its devices and waits); unset: the real devices.
  std::function<void(engine::Engine&)> devices{};
  // The clock of the engine and of the service's watches; unset: the system's. Outlives the App.
  const Clock* clock = nullptr;
  // Where the command-line program's link may go; tests move it under a temporary prefix.
  install::Folders cliFolders{};
  // Where the rival-program watch finds the running processes.
  std::string procRoot = "/proc";
  // Refreshes the menu-bar menu; called on every step report and every saved change.
  std::function<void()> changed{};
  // Where the system readings come from: this machine's /proc and /sys, or a tree of fixture files.
  std::filesystem::path systemRoot = "/";
  // The session bus the music players are asked on; the user's when empty.
  std::string mediaBus{};
  // The product web site's base address, where the release feed is and the release pages it may
  // open lie; the build's when empty. GLINTRY_MARKET never moves it.
  std::string site{};
};

struct SaveLockProbe;
struct ServiceProbe;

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

  // Keyboard controls and status.
  std::vector<engine::Step> Steps();
  // Runs the connection steps again on a task of their own; returns at once.
  void Retry();
  double Level();
  // The engine's devices, whether an OpenRGB server answers at the settings' address, and the
  // rival programs. May wait up to the OpenRGB dial's limit; holds no lock of the service then.
  app::Devices Devices();
  engine::Layout Layout();
  bool Paused();
  // Lights off (true) or on; cancels a timed lights-off, emits "paused", refreshes the menu.
  void SetPaused(bool off);
  // A timed lights-off runs until `until`; `cancel` ends it when the lights change before then.
  void TimedLightsOff(Clock::Wall until, std::function<void()> cancel);
  // The preview is seen; shows the main window and brings it to the front.
  void Open();
  // The main window was shown (true), or hidden or iconified: the preview is drawn only while seen.
  void SetSeen(bool seen);
  // The computer goes to sleep (true): the keyboard is handed back; false takes it again.
  void Sleep(bool sleeping);
  // The web-hook services, in the order they were added; an empty list when there are none.
  std::vector<ServiceStatus> Services();
  // Asks the relay for an address for a service of that kind ("github", "forgejo" or "webhook"),
  // stores it and connects it.
  Result<ServiceStatus> AddService(const std::string& kind);
  // Ends the service's link, forgets its address here and then on the relay. An unknown id is no
  // error.
  Status RemoveService(const std::string& id);
  // Switches whether the service's address refuses posts without its secret.
  Status RequireSecret(const std::string& id, bool on);
  // Asks the relay to send a test event to an any-webhook service.
  Status TestService(const std::string& id);
  // The newest system reading; its cores are an empty list before the first.
  system::Sample System();
  // The last now-playing status, a playing track's position moved on to now.
  media::Status Media();
  // Sends "playPause", "next" or "previous" to the player of the shown track.
  Status MediaControl(const std::string& action);

  // Ends the application through the shell; asked before the shell runs, it ends the run at once.
  void Quit();
  Status StartTest();
  void StopTest();
  // Find-keys mode: one LED at a time, until FindStop or a saved or forgotten map.
  Result<engine::FindInfo> FindStart();
  void FindLight(int64_t led);
  void FindStop();
  // Keeps the rows as the connected keyboard's map (trimmed; short rows padded), leaves find-keys
  // mode and connects again.
  Status SaveMap(const std::vector<std::vector<int64_t>>& rows);
  // Drops the connected keyboard's saved map, leaves find-keys mode and connects again.
  Status ForgetMap();
  bool HasTray();
  // The licence notices of the software the program is built from (Markdown).
  std::string Notices();
  // Plays the rule once now, alone, whether or not it is on or matches; the history is untouched.
  Status TryRule(const settings::Rule& r);
  void ClearAlerts();

  // Focus, typing and countdown.
  void StartFocus();
  void StopFocus();
  engine::FocusStatus Focus();
  engine::TypingStatus Typing();
  void StartCountdown(double minutes, const std::string& name);
  void StopCountdown();
  engine::CountdownStatus Countdown();

  // The diagnostics report, cleaned of private things, and the program's version.
  diag::Diagnostics Diagnostics();
  std::string Version();
  // The main window's page has loaded: events pass from now on; every step is sent again.
  void PageLoaded();

  // The coding-agent tools' hooks: where things are, every tool's state, and set-up and removal,
  // which answer every tool's state after the change.
  Result<agents::Env> agentEnv();
  Result<std::vector<agents::Status>> Agents();
  Result<std::vector<agents::Status>> SetUpAgent(const std::string& id);
  Result<std::vector<agents::Status>> RemoveAgent(const std::string& id);

  // The command-line program's link on the PATH. CLIStatus never fails: a problem is in the answer.
  install::Status CLIStatus();
  Result<install::Status> InstallCLI();
  Result<install::Status> RemoveCLI();

  // The rival programs found by the last look, sorted by name.
  std::vector<rivals::App> Rivals();

  // The market (market_ops.cpp, market_try.cpp) and the ideas form (ideas.cpp).
  Result<market::Shared> ShareItem(const market::Share& req);
  // The path written; empty when the save dialog was cancelled.
  Result<std::string> SaveItem(const market::Item& it);
  Result<std::string> ItemText(const market::Item& it);
  Status OpenPublish();
  // The market's listing, or the built-in items (offline) when it can't be had; never fails.
  app::Catalogue MarketList(const std::string& type, const std::string& sort, const std::string& words);
  Result<app::MarketItem> MarketItem(const std::string& id);
  Result<std::vector<market::Installed>> MarketInstalled();
  Result<market::Installed> MarketInstall(const app::MarketItem& mi);
  Result<market::Changes> MarketUpdatePlan(const app::MarketItem& mi);
  Status MarketRemove(const std::string& id);
  Status OpenLink(const std::string& link);
  // Plays the item for a while without keeping it; a running try ends first.
  Status MarketTry(const market::Item& it);
  void MarketStopTry();
  Result<json::Raw> IdeaForm();
  Result<json::Raw> SimilarIdeas(const std::string& words);
  Result<app::SentIdea> SendIdea(const app::Idea& idea);
  Status OpenIdeas(int64_t number);
  // ShareItem's work, and MarketInstall's without the install count.
  Result<market::Shared> exportShare(const market::Share& req);
  Result<market::Installed> installItem(const market::Item& it);
  // The four market control commands, by name.
  Status marketCmd(const std::string& name, const control::Request& req, const control::Send& send);

  // Problem reports: sends one to the support service and gives back its reference; the support
  // e-mail address; a new e-mail to it in the user's mail program.
  Result<std::string> SendReport(const ProblemReport& r);
  std::string SupportAddress();
  Status OpenEmail(const std::string& subject, const std::string& body);

  // The newer release the release check found in this run, or none; opening its page, only when
  // it lies on the product web site.
  std::optional<update::Release> Update();
  Status OpenUpdate();

  // The built-in ambient scenes in catalogue order, each with its colour roles' default colours.
  std::vector<ambient::Info> AmbientScenes();
  // The last crash the user has not dismissed, or none; dismissing it (nothing without bookkeeping).
  std::optional<diag::CrashSeen> LastCrash();
  Status ForgetCrash();

  // The control socket's handler: the lights-and-alerts commands; every other name goes to manage,
  // which answers the management commands and names that nobody knows.
  Status control(std::stop_token stop, const control::Request& req, const control::Send& send);
  Status manage(std::stop_token stop, const control::Request& req, const control::Send& send);
  // Lights the selected keys at once with a rule that is not stored; the LEDs lit.
  Result<std::vector<int64_t>> light(const control::LightArgs& a);
  // Puts out every effect (empty), the keys `light` lit ("lights"), or one rule's effect.
  Status clear(const std::string& rule);
  // The state that the control command `status` answers.
  ctl::Status status();

  // The desktop that events leave through.
  const std::shared_ptr<ShellDesktop>& UI() const { return ui_; }
  // The engine once ServiceStartup has made it, else null.
  engine::Engine* Eng() const { return eng_.get(); }

 private:
  // Lets tests and benchmarks hold the save lock to show what never waits for it.
  friend struct SaveLockProbe;
  // Lets tests start a link for an address directly, to show the check that guards it.
  friend struct ServiceProbe;

  struct Hist {
    std::string path;              // empty: the history lives in memory only
    std::mutex saving;             // serialises writes of the file
    std::mutex mu;                 // guards the two fields below
    std::vector<Received> recent;  // newest first
    std::optional<Clock::Wall> seen;
  };

  Status push(const settings::Settings& s);
  void start();
  // Asks the restart task to run start(); returns at once.
  void restart();
  void watchRestarts(std::stop_token stop);
  // Stores rows under a keyboard's name in the settings' maps (no rows: removes the name), leaves
  // find-keys mode and connects again.
  Status storeMap(const std::string& keyboard, std::vector<std::vector<int64_t>> rows);
  // Brings the menu-bar menu up to date.
  void trayChanged();
  // Whether something answers as an OpenRGB server at addr.
  static bool openRGBAnswers(const std::string& addr);
  // The focus state to the window and the menu.
  void focusChanged(const engine::FocusStatus& f);
  Clock::Mono nextTick(Clock::Mono next) const;
  void watchFocus(std::stop_token stop);
  void watchTyping(std::stop_token stop);
  // typing.json beside settings.json; empty when the settings' path is unknown.
  std::string typingPath() const;
  void loadTyping();
  void saveTyping();
  // Starts a named background task on the service's context; ServiceShutdown joins it.
  void spawn(std::string name, std::function<void(std::stop_token)> task);
  void loadSettings(const std::string& path);
  // Keeps a state file that could not be read aside before a save replaces it, and logs where
  // ("kept the <what> as it was in <name>").
  static void keepBroken(std::string_view what, const std::string& path, size_t maxSize);
  // Removes what killed saves left in the settings folder.
  void removeStaleTemporaries(const std::string& settingsPath);
  void loadHistory();
  void saveHistory();
  // The rival-program watch: a look at once, then every kRivalWatch.
  void watchRivals(std::stop_token stop);
  // The release check: the first look after a minute, then daily.
  void watchUpdates(std::stop_token stop);
  std::string siteBase() const;

  // Opens the control socket; a failure is only logged.
  void openControl();
  Status ctlLights(const control::Request& req, const control::Send& send);
  Status ctlBars(const control::Request& req, const control::Send& send);
  Status ctlPlay(const control::Request& req, const control::Send& send);
  Status ctlTest(const control::Request& req, const control::Send& send);
  Status ctlFocus(const control::Request& req, const control::Send& send);
  Status ctlLight(const control::Request& req, const control::Send& send);
  Status ctlAlert(const control::Request& req, const control::Send& send);
  Status ctlClear(const control::Request& req, const control::Send& send);
  Status ctlTyping(const control::Request& req, const control::Send& send);
  Status ctlAgents(const control::Request& req, const control::Send& send);
  Status ctlStatus(const control::Request& req, const control::Send& send);
  Status ctlAmbient(const control::Request& req, const control::Send& send);
  Status ctlCountdown(const control::Request& req, const control::Send& send);
  Status ctlDiagnostics(const control::Request& req, const control::Send& send);
  // Web-hook services: load and connect the stored ones at start-up; one address's link; the
  // "services" event; the end of every link at shut-down.
  void startServices();
  void connect(const relay::Hook& hook);
  void servicesChanged();
  void stopServices();
  // The system and now-playing watches (system.cpp, media.cpp).
  void startWatches();
  void watchSystem(std::stop_token stop);
  void watchMedia(std::stop_token stop, std::shared_ptr<media::Session> players);
  const Clock& clock() const { return opts_.clock != nullptr ? *opts_.clock : Clock::System(); }
  // The market's helpers (market_ops.cpp, market_try.cpp).
  keysel::Grid grid();
  std::optional<market::Credit> credit(const std::string& id);
  // Writes market.json, then the settings; puts the old list back when the settings can't be saved.
  // Called under the edit lock.
  Status saveRecorded(const std::string& path, const std::vector<market::Installed>& old,
                      const std::vector<market::Installed>& next, const settings::Settings& s);
  struct TryPlan;
  // Ends a try whose time ran out, unless it was stopped from outside.
  void endTry(std::stop_token tried, const std::function<void()>& restore);
  // Stops a running try and waits for the market's own tasks (tries and install counts).
  void endMarket();
  // Starts one of the market's own tasks; finished ones are let go on the way.
  void spawnMarket(std::string name, std::function<void()> task);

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
  std::atomic<std::shared_ptr<const update::Release>> latest_;  // the newer release found, or null
  std::mutex rivalsMu_;  // a leaf; guards rivals_, written only by watchRivals
  std::vector<rivals::App> rivals_;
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
  const Clock& clock_;
  const Clock::Wall born_ = std::chrono::system_clock::now();
  std::mutex mu_;  // a leaf: guards the fields below, held only to copy or replace them
  // The timed lights-off: its end (none when there is none) and what stops its timer.
  std::optional<Clock::Wall> pauseUntil_;
  std::function<void()> pauseStop_;
  // The running market try's stop function (none when nothing is tried).
  std::function<void()> stopTry_;
  // Asked-for runs of the connection steps (Retry, a saved map), taken by one task in turn.
  std::mutex restartMu_;  // a leaf: guards restartWanted_
  std::condition_variable_any restartCv_;
  bool restartWanted_ = false;
  std::vector<std::jthread> tasks_;
  // The market's own tasks: try timers and install counts. They run on stops of their own, not the
  // service's; marketMu_ is a leaf that guards only this list.
  std::mutex marketMu_;
  struct MarketTask {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::vector<MarketTask> marketTasks_;
  Lights lights_;
  std::unique_ptr<control::Server> control_;  // null while the socket is not open
  std::future<void> ran_;                     // ready when the frame loop has returned
  bool started_ = false;
  bool ended_ = false;
  // Last, so that its link tasks are joined before anything they use goes away.
  ServiceBlock svc_{opts_.relay};
};

}  // namespace glintry::app
