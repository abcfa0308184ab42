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
#include "base/log.h"
#include "engine/fake.h"

namespace glintry::app::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Keeps the log's lines in memory.
class Lines : public log::Sink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lock(mu_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> All() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  bool Has(std::string_view part) {
    auto all = All();
    return std::any_of(all.begin(), all.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Sets an environment variable for the life of the value and puts the old value back.
class Env {
 public:
  Env(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~Env() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeFile(const fs::path& p, std::string_view data) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

inline unsigned modeOf(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// A service in a home of its own: temporary configuration, cache and runtime folders.
class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest()
      : home_(makeHome()),
        config_("XDG_CONFIG_HOME", (home_ / "config").string()),
        cache_("XDG_CACHE_HOME", (home_ / "cache").string()),
        runtime_("XDG_RUNTIME_DIR", (home_ / "run").string()) {
    fs::create_directories(home_ / "run");
    log::SetSinks({lines_}, log::Stamp::kNone);
  }
  ~ServiceTest() override {
    app_.reset();
    log::SetSinks({log::StderrSink()}, log::Stamp::kDateTime);
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  fs::path folder() const { return home_ / "config" / "glintry-pro"; }
  fs::path settingsFile() const { return folder() / "settings.json"; }
  fs::path historyFile() const { return folder() / "history.json"; }

  // A new service (the previous one shut down first) that has not started yet.
  App& make() {
    app_.reset();
    shell_ = std::make_shared<HeadlessShell>();
    app_ = std::make_unique<App>(Options{
        .shell = shell_, .devices = [this](engine::Engine& e) { board_ = e.UseFake("Moonlander Mark I"); }});
    return *app_;
  }

  // A started service.
  App& start() {
    App& a = make();
    EXPECT_TRUE(a.ServiceStartup());
    return a;
  }

  // A started service whose steps have settled and whose page has loaded, with no event left over.
  App& startShown() {
    App& a = start();
    EXPECT_TRUE(settled());
    a.PageLoaded();
    shell_->Take();
    return a;
  }

  // Waits until every connection step has settled; false when they did not in time.
  bool settled() {
    auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
      auto steps = app_->Eng()->Steps();
      bool all = !steps.empty() && std::all_of(steps.begin(), steps.end(), [](const engine::Step& s) {
        return s.State == engine::Done || s.State == engine::Warning || s.State == engine::Failed;
      });
      if (all) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  static fs::path makeHome() {
    std::string pattern = (fs::temp_directory_path() / "glintry-app-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return pattern;
  }

  fs::path home_;
  Env config_;
  Env cache_;
  Env runtime_;
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
  std::shared_ptr<HeadlessShell> shell_;
  std::shared_ptr<engine::Fake> board_;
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
