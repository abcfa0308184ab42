// What the window package's files share: the GTK window shell, the web view, the menu-bar icon
// and the sleep watch. Only this package's .cpp files include it.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/shell.h"
#include "app/tray_service.h"
#include "base/files.h"
#include "window/bridge.h"
#include "window/page.h"
#include "window/view.h"

namespace glintry::window {

// The page's address: its files are served on a scheme of the program's own.
inline constexpr std::string_view kScheme = "glintry";
inline constexpr std::string_view kOrigin = "glintry://app";
inline constexpr std::string_view kStartPage = "glintry://app/index.html";
// How long the window stays hidden before its web view and web processes are let go.
inline constexpr auto kReleaseAfter = std::chrono::seconds(30);
// How long after the release the memory it left is handed back: WebKit ends the page's objects on
// the main loop for a while after its view has gone.
inline constexpr auto kTrimAfter = std::chrono::seconds(3);

// The window shell over GTK. Made before the window exists (the service needs it first); the
// window and web view are handed over on the main thread once made. Every method may be called
// from any thread.
//
// Lock order: mu_ is a leaf; nothing is called while it is held.
class GtkShell : public app::Shell {
 public:
  explicit GtkShell(GtkApplication* app);

  void Post(std::string_view name, const std::optional<std::string>& value) override;
  void RunOnMain(std::function<void()> fn) override;
  Status OpenURL(std::string_view url) override;
  Status SetClipboard(std::string_view text) override;
  Result<std::optional<std::string>> OpenFile(std::string_view title) override;
  Result<std::string> SaveFile(const app::SaveDialog& d) override;
  void Show() override;
  void Hide() override;
  void Quit() override;

  // On the main thread: the window, and how its web view is made by the web view's module at an
  // address fragment (the route the page showed; empty for the start page). Null again before the
  // window goes.
  void Attach(GtkWindow* window, std::function<GtkWidget*(ViewModule& views, const std::string& route)> make);
  // On the main thread. The window was hidden: once it has stayed hidden for kReleaseAfter, its
  // web view and the web processes go, unless the page shows a dialog; showing makes them anew.
  void Hidden();
  // On the main thread: the page has loaded; the window has drawn (for the time to the first paint).
  void PageReady();
  void Drawn();
  // The main loop runs (work handed to the main thread will run) or has ended.
  void SetRunning(bool on);
  // Also hands each event to `also` (a test bridge's clients), on the poster's thread.
  void Also(std::function<void(std::string_view, const std::optional<std::string>&)> also);

 private:
  void deliver(std::string_view name, const std::optional<std::string>& value);
  void flushFrame();
  // Makes the web view unless it is there; false when the web view's module can't be loaded.
  bool makeView();
  void askRelease();
  void release(std::string route);
  static gboolean onReleaseDue(gpointer self);
  static gboolean onTrimDue(gpointer self);

  // A window asked to show and not yet painted, with when each step of making its page ended.
  struct Opening {
    std::chrono::steady_clock::time_point asked;
    std::optional<std::chrono::milliseconds> module, made, loaded;  // since asked
  };
  void onAsked(GtkWidget* view, std::optional<std::string> answer);

  std::atomic<bool> running_{false};
  GtkApplication* const app_;
  // Main thread only.
  GtkWindow* window_ = nullptr;
  ViewModule* views_ = nullptr;  // loaded when the window first opens
  GtkWidget* view_ = nullptr;
  std::function<GtkWidget*(ViewModule&, const std::string&)> make_;
  std::string route_;       // where a released page stood
  guint releaseDue_ = 0;    // the timer that releases the hidden window's view
  guint trimDue_ = 0;       // the timer that hands back the memory a released view left
  bool pageReady_ = false;  // the view's page has loaded
  std::vector<std::pair<std::string, std::optional<std::string>>> waiting_;  // events for a loading page
  std::optional<Opening> opening_;                                           // shown, not yet painted
  std::mutex mu_;                                                            // guards the fields below
  std::optional<std::string> frame_;  // the newest frame not yet delivered
  bool framePosted_ = false;
  std::function<void(std::string_view, const std::optional<std::string>&)> also_;
};

// Runs `fn` on the main loop soon; never waits.
void OnMain(std::function<void()> fn);

// The menu-bar icon and its menu; rows are drawn on the main thread and chosen rows handed to
// `choose` there.
class Indicator : public app::TrayView {
 public:
  Indicator(const FileTree& data, std::function<void(const app::TrayItem&)> choose);
  ~Indicator() override;
  void Show(std::vector<app::TrayItem> rows, std::string tooltip) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// True when a StatusNotifier host can show the menu-bar icon on the session bus.
bool HasTrayHost();

// Follows logind's sleep and wake on the system bus, holding a delay inhibitor so the keyboard is
// handed back before the machine sleeps. Without a system bus it logs that and does nothing.
class SleepWatch {
 public:
  explicit SleepWatch(std::function<void(bool sleeping)> changed);
  ~SleepWatch();
  SleepWatch(const SleepWatch&) = delete;
  SleepWatch& operator=(const SleepWatch&) = delete;

 private:
  std::jthread task_;
};

}  // namespace glintry::window
