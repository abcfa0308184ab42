// What the service's tests share: a home of temporary XDG folders, the log's lines, and a service
// over the headless shell with the simulated keyboard and the silent source.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/headless.h"
#include "base/clock.h"
#include "base/log.h"
#include "engine/fake.h"
#include "support/env.h"
#include "support/files.h"
#include "support/log_lines.h"

namespace glintry::app {

// The service's save lock, for showing what never waits for it.
struct SaveLockProbe {
  static std::mutex& Of(App& a) { return a.saveMu_; }
};

}  // namespace glintry::app

namespace glintry::app::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets an environment variable for the life of the value and puts the old value back.
using Env = glintry::testing::ScopedEnv;

using glintry::testing::ReadFile;
using glintry::testing::WriteFile;

// Writes the file, making its folder first.
inline void writeFile(const fs::path& p, std::string_view data) {
  fs::create_directories(p.parent_path());
  WriteFile(p, data);
}

inline unsigned modeOf(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Waits up to 30 s for `ok`.
template <class F>
bool eventually(F ok) {
  auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    if (ok()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return ok();
}

// A service in a home of its own: temporary configuration, cache and runtime folders.
class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest()
      : config_("XDG_CONFIG_HOME", (home_ / "config").string()),
        cache_("XDG_CACHE_HOME", (home_ / "cache").string()),
        runtime_("XDG_RUNTIME_DIR", (home_ / "run").string()) {
    fs::create_directories(home_ / "run");
  }
  ~ServiceTest() override { app_.reset(); }

  // Sends the log to fresh lines.
  void relog() {
    logTo_.reset();
    lines_ = std::make_shared<log::Lines>();
    logTo_.emplace(lines_);
  }

  fs::path folder() const { return home_ / "config" / "glintry-pro"; }
  fs::path settingsFile() const { return folder() / "settings.json"; }
  fs::path logFile() const { return home_ / "cache" / "glintry-pro" / "glintry-pro.log"; }
  fs::path historyFile() const { return folder() / "history.json"; }

  // A new service (the previous one shut down first) that has not started yet; `more` changes its
  // options.
  App& make(const std::function<void(Options&)>& more = {}) {
    app_.reset();
    shell_ = std::make_shared<HeadlessShell>();
    Options opts{.shell = shell_,
                 .relay = relay_,
                 .version = "1.2.3",
                 .log = {logFile().string(), 0},
                 .devices = devices_ ? devices_
                                     : [this](engine::Engine& e) { board_ = e.UseFake("Moonlander Mark I"); },
                 .clock = clock_,
                 // No readings and no players: this machine's load and music stay out of the tests.
                 .systemRoot = home_ / "system",
                 .mediaBus = "unix:path=" + (home_ / "run" / "no-bus").string()};
    if (more) more(opts);
    app_ = std::make_unique<App>(std::move(opts));
    return *app_;
  }

  // A started service.
  App& start(const std::function<void(Options&)>& more = {}) {
    App& a = make(more);
    EXPECT_TRUE(a.ServiceStartup());
    return a;
  }

  // A started service whose steps have settled and whose page has loaded, with no event left over.
  App& startShown() { return shown(start()); }

  // Lets `a`'s steps settle, then loads its page and drops the events sent so far. With a manual
  // clock, the steps' own waits run on it: it moves on in small steps until they have settled.
  App& shown(App& a, ManualClock* clock = nullptr) {
    EXPECT_TRUE(settled(clock));
    a.PageLoaded();
    shell_->Take();
    return a;
  }

  // Waits until every connection step has settled; false when they did not in time.
  bool settled(ManualClock* clock = nullptr) {
    auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
      auto steps = app_->Eng()->Steps();
      bool all = !steps.empty() && std::all_of(steps.begin(), steps.end(), [](const engine::Step& s) {
        return s.State == engine::Done || s.State == engine::Warning || s.State == engine::Failed;
      });
      // A failed step ends the connection: the steps after it stay pending.
      bool stopped = std::any_of(steps.begin(), steps.end(),
                                 [](const engine::Step& s) { return s.State == engine::Failed; }) &&
                     std::none_of(steps.begin(), steps.end(),
                                  [](const engine::Step& s) { return s.State == engine::Running; });
      if (all || stopped) return true;
      if (clock) clock->Advance(50ms);
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  glintry::testing::TempFolder home_{"glintry-app"};
  Env config_;
  Env cache_;
  Env runtime_;
  std::shared_ptr<log::Lines> lines_ = std::make_shared<log::Lines>();
  std::optional<log::LogTo> logTo_{std::in_place, lines_};
  std::shared_ptr<HeadlessShell> shell_;
  std::shared_ptr<engine::Fake> board_;
  // Set before make(): the engine's devices in place of the simulated keyboard, and the clock.
  std::function<void(engine::Engine&)> devices_;
  const Clock* clock_ = nullptr;
  RelayOptions relay_{};  // where the web-hook services' relay is, and how long to wait for it
  std::unique_ptr<App> app_;
};

// An alert event.
inline alert::Event event(std::string source, std::string name) {
  alert::Event ev;
  ev.Source = std::move(source);
  ev.Name = std::move(name);
  return ev;
}

// A rule that lights LED 0 red for the event "agent.done" from the command line.
inline settings::Rule doneRule(std::string id = "r1", std::string name = "Done") {
  settings::Rule r;
  r.ID = std::move(id);
  r.Name = std::move(name);
  r.On = true;
  r.Source = "cli";
  r.Event = "agent.done";
  r.Keys = {{0, "#ff0000"}};
  r.Effect = "flash";
  r.Seconds = 2;
  return r;
}

}  // namespace glintry::app::testing
