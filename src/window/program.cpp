// The program's run: single instance, the service's start and end around the GTK main loop, the
// main window and its events, the menu-bar icon, signals and sleep.
#include "window/program.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "app/app.h"
#include "app/import.h"
#include "base/json.h"
#include "base/log.h"
#include "base/posix.h"
#include "diag/log.h"
#include "window/internal.h"
#include "window/page.h"
#include "window/test_bridge.h"

namespace glintry::window {

namespace {

// The application's identifier on the session bus; a second launch is handed to the first by it.
constexpr const char* kAppID = "app.glintry.Pro";
// The application's icon in the icon theme (data/linux/glintry-pro.svg).
constexpr const char* kIconName = "glintry-pro";
constexpr const char* kVersion = GLINTRY_APP_VERSION;  // project()'s version
// The build's date, year-month-day; a development build has none and never looks for releases.
constexpr const char* kBuilt = GLINTRY_BUILD_DATE;
constexpr int kWidth = 1120;
constexpr int kHeight = 780;
constexpr int kMinWidth = 900;
constexpr int kMinHeight = 640;

struct Program {
  GtkApplication* gapp = nullptr;
  std::shared_ptr<GtkShell> shell;
  std::unique_ptr<app::App> app;
  std::unique_ptr<Bridge> bridge;
  std::shared_ptr<app::TrayService> tray;
  std::shared_ptr<Indicator> indicator;
  std::unique_ptr<SleepWatch> sleep;
  std::unique_ptr<TestBridge> testBridge;
  GtkWindow* window = nullptr;
  bool hasTray = false;
  bool activated = false;
  bool elsewhere = false;  // another copy holds the instance lock
  int lock = -1;
  int status = 0;
  std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
  bool painted = false;
};

// Takes the lock file that keeps a second copy from running where the session bus can't tell.
// The open descriptor, or -1 when another copy holds the lock.
Result<int> lockInstance() {
  auto logPath = TRY(diag::LogPath());
  std::filesystem::path dir = std::filesystem::path(logPath).parent_path();
  TRY_VOID(posix::MkdirAll(dir, 0700));
  std::filesystem::path lock = dir / "glintry-pro.lock";
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(posix::SysError("open", lock.string(), errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return -1;
    return Fail(posix::SysError("flock", lock.string(), e));
  }
  return fd;
}

gboolean onClose(GtkWidget*, GdkEvent*, gpointer data) {
  auto& p = *static_cast<Program*>(data);
  if (!p.hasTray) {
    g_application_quit(G_APPLICATION(p.gapp));
    return TRUE;
  }
  p.app->FindStop();
  p.app->SetSeen(false);
  p.app->UI()->EmitUngated(app::events::kFindStopped);
  gtk_widget_hide(GTK_WIDGET(p.window));
  p.shell->Hidden();
  return TRUE;
}

int64_t sinceStart(const Program& p) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - p.began)
      .count();
}

gboolean onDraw(GtkWidget*, cairo_t*, gpointer data) {
  auto& p = *static_cast<Program*>(data);
  if (!std::exchange(p.painted, true)) log::Debugf("first paint %dms after start", sinceStart(p));
  p.shell->Drawn();
  return FALSE;
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* ev, gpointer data) {
  auto& p = *static_cast<Program*>(data);
  if ((ev->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0) {
    p.app->SetSeen((ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED) == 0);
  }
  return FALSE;
}

void dropped(Program& p, std::string path) {
  log::Debugf("dropped %s", std::filesystem::path(path).filename().string());
  // Reading the file is no work for the main loop.
  p.bridge->Workers().Submit([&p, path = std::move(path)] {
    auto imported = app::importPath(path, p.app->Settings());
    if (imported) {
      p.app->UI()->EmitUngated(app::events::kImported, *imported);
    } else {
      p.app->UI()->EmitUngated(app::events::kImportFailed, imported.error().Message());
    }
  });
}

void onStartup(GApplication*, gpointer data) {
  auto& p = *static_cast<Program*>(data);
  // Without a session bus GLib runs every copy as the first one; the lock file still tells.
  auto lock = lockInstance();
  if (!lock) log::Printf("%v", lock.error());
  if (lock && *lock < 0) {
    log::Printf("glintry Pro is already running");
    p.elsewhere = true;
    return;
  }
  if (lock) p.lock = *lock;
  p.shell->SetRunning(true);
  if (!p.hasTray) log::Printf("no menu-bar icon host on the session bus: closing the window quits");

  p.window = GTK_WINDOW(gtk_application_window_new(p.gapp));
  gtk_window_set_title(p.window, "glintry Pro");
  // The application's icon as the desktop entry names it, when an install put it in the icon theme.
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kIconName))
    gtk_window_set_icon_name(p.window, kIconName);
  gtk_window_set_default_size(p.window, kWidth, kHeight);
  GdkGeometry min{};
  min.min_width = kMinWidth;
  min.min_height = kMinHeight;
  gtk_window_set_geometry_hints(p.window, nullptr, &min, GDK_HINT_MIN_SIZE);
  // The web view is made when the window first shows: a start in the menu-bar icon runs without
  // WebKit's libraries and web processes until the window is opened.
  p.shell->Attach(p.window, [&p](ViewModule& views, const std::string& route) {
    return views.Make(Page(), *p.bridge,
                      {.loaded =
                           [&p] {
                             log::Debugf("page loaded %dms after start", sinceStart(p));
                             p.shell->PageReady();
                             p.app->PageLoaded();
                           },
                       .dropped = [&p](std::string path) { dropped(p, std::move(path)); },
                       .external = [&p](std::string_view url) { (void)p.shell->OpenURL(url); }},
                      route);
  });
  g_signal_connect(p.window, "delete-event", G_CALLBACK(onClose), &p);
  g_signal_connect(p.window, "window-state-event", G_CALLBACK(onWindowState), &p);
  g_signal_connect(p.window, "draw", G_CALLBACK(onDraw), &p);
  // The window is hidden, not closed, so the application stays when it is the only one.
  g_application_hold(G_APPLICATION(p.gapp));

  if (p.hasTray) {
    p.indicator = std::make_shared<Indicator>(Page(), [&p](const app::TrayItem& row) {
      // Menu actions may save settings or wait for the engine: never on the main loop.
      if (!p.bridge->Workers().Submit([&p, row] { p.tray->Choose(row); }))
        log::Printf("tray: the app is busy");
    });
  }
  app::TrayLinks links{
      .MediaControl = [&p](std::string_view action) { return p.app->MediaControl(std::string(action)); },
      .Media =
          [&p] {
            app::TrayInputs in;
            if (auto shown = p.app->Media().Shown) {
              in.Title = shown->Title;
              in.Artist = shown->Artist;
              in.Playing = shown->Playing;
            }
            return in;
          },
      .Update =
          [&p] {
            auto r = p.app->Update();
            return r ? r->Version : std::string();
          },
      .OpenUpdate = [&p] { return p.app->OpenUpdate(); },
  };
  p.tray = std::make_shared<app::TrayService>(*p.app, p.shell, p.indicator, std::move(links));

  if (auto st = p.app->ServiceStartup(); !st) {
    log::Printf("%v", st.error());
    p.status = 1;
    g_application_quit(G_APPLICATION(p.gapp));
    return;
  }
  p.sleep = std::make_unique<SleepWatch>([&p](bool sleeping) {
    p.app->Sleep(sleeping);
    log::Debugf(sleeping ? "sleep: the keyboard is handed back" : "sleep: awake again");
  });
  p.testBridge = StartTestBridge(*p.bridge, Page(), *p.shell);
}

void onActivate(GApplication*, gpointer data) {
  auto& p = *static_cast<Program*>(data);
  if (p.status != 0 || p.elsewhere) return;
  if (p.activated) {
    p.app->Open();  // a second launch
    return;
  }
  p.activated = true;
  if (p.tray && p.indicator) p.tray->Started();
  // Without a menu-bar icon a window kept hidden could never be reached.
  if (p.app->Settings().StartInTray && p.hasTray) {
    p.app->SetSeen(false);
  } else {
    p.app->Open();
  }
}

void onShutdown(GApplication*, gpointer data) {
  auto& p = *static_cast<Program*>(data);
  if (p.elsewhere) return;
  p.shell->Also(nullptr);
  p.testBridge.reset();
  p.sleep.reset();
  if (auto st = p.app->ServiceShutdown(); !st) log::Printf("%v", st.error());
  p.shell->SetRunning(false);
}

gboolean onSignal(gpointer data) {
  auto& p = *static_cast<Program*>(data);
  log::Debugf("signal: quitting");
  g_application_quit(G_APPLICATION(p.gapp));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int Run(const diag::LogStart& log) {
  Program p;
  p.gapp = gtk_application_new(kAppID, G_APPLICATION_DEFAULT_FLAGS);
  p.shell = std::make_shared<GtkShell>(p.gapp);
  // The service answers HasTray, and closing the window quits when nothing shows the icon.
  p.hasTray = HasTrayHost();
  p.app = std::make_unique<app::App>(app::Options{
      .shell = p.shell, .version = kVersion, .built = kBuilt, .tray = p.hasTray, .log = log, .changed = [&p] {
        if (p.tray) p.tray->Changed();
      }});
  p.bridge = std::make_unique<Bridge>(app::Bind(*p.app));

  // Registering emits "startup" in the first copy, so the handlers come first.
  g_signal_connect(p.gapp, "startup", G_CALLBACK(onStartup), &p);
  g_signal_connect(p.gapp, "activate", G_CALLBACK(onActivate), &p);
  g_signal_connect(p.gapp, "shutdown", G_CALLBACK(onShutdown), &p);
  GError* err = nullptr;
  if (!g_application_register(G_APPLICATION(p.gapp), nullptr, &err)) {
    log::Printf("registering on the session bus: %s", err ? err->message : "failed");
    g_clear_error(&err);
  }
  if (g_application_get_is_remote(G_APPLICATION(p.gapp))) {
    // Another copy runs: the run hands it the activation (it opens its window), and this one ends.
    char name[] = "glintry-pro";
    char* argv[] = {name, nullptr};
    int ran = g_application_run(G_APPLICATION(p.gapp), 1, argv);
    p.bridge.reset();
    p.app.reset();
    g_object_unref(p.gapp);
    return ran;
  }
  g_unix_signal_add(SIGINT, onSignal, &p);
  g_unix_signal_add(SIGTERM, onSignal, &p);

  char name[] = "glintry-pro";
  char* argv[] = {name, nullptr};
  int ran = g_application_run(G_APPLICATION(p.gapp), 1, argv);
  // The pool's workers may still hold calls into the service and the menu.
  p.bridge.reset();
  p.tray.reset();
  p.indicator.reset();
  p.app.reset();
  g_object_unref(p.gapp);
  if (p.lock >= 0) ::close(p.lock);
  return p.status != 0 ? p.status : ran;
}

}  // namespace glintry::window
