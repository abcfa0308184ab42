// What the fuzz targets that reach the running service share: one service over the headless shell
// with a fake keyboard, in a home of temporary folders, in a network namespace of its own so that
// no address an input names (an OpenRGB server, the market, the relay) is ever reached.
#pragma once

#include <sched.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/headless.h"
#include "base/log.h"
#include "scratch.h"

namespace glintry::fuzzing {

class Service {
 public:
  // The one service of the process, started on first use.
  static Service& Get() {
    static Service* s = new Service();  // stopped at exit, never destroyed
    return *s;
  }

  app::App& App() { return *app_; }
  app::HeadlessShell& Shell() { return *shell_; }

 private:
  Service() {
    // The namespace first, while this thread is the only one the service's tasks can inherit from.
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      std::fprintf(stderr,
                   "fuzz: no network namespace of its own (unshare failed); not starting the service\n");
      std::abort();
    }
    home_ = MakeScratch("glintry-fuzz");
    for (const char* sub : {"config", "cache", "run", "data", "system"})
      std::filesystem::create_directories(home_ / sub);
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    // Requests for the market and the site go to a closed port of this namespace's own loopback.
    ::setenv("GLINTRY_MARKET", "http://127.0.0.1:9", 1);
    // The log's lines would only slow the run down.
    log::SetSinks({std::make_shared<Discard>()}, log::Stamp::kNone);
    shell_ = std::make_shared<app::HeadlessShell>();
    app::Options opts{
        .shell = shell_,
        .version = "1.2.3",
        .devices = [](engine::Engine& e) { e.UseFake("Moonlander Mark I"); },
        .cliFolders = {.package = (home_ / "usr-bin").string(), .system = (home_ / "bin").string()},
        .systemRoot = home_ / "system",
        .mediaBus = "unix:path=" + (home_ / "run" / "no-bus").string(),
        .site = "http://127.0.0.1:9"};
    app_ = std::make_unique<app::App>(std::move(opts));
    if (!app_->ServiceStartup()) std::abort();
    app_->PageLoaded();
    // The service's tasks use objects of static life (the system clock among them): they end
    // before those are destroyed at exit.
    std::atexit([] {
      Service& s = Get();
      (void)s.app_->ServiceShutdown();
    });
  }

  struct Discard : log::Sink {
    void Write(std::string_view) override {}
  };

  std::filesystem::path home_;
  std::shared_ptr<app::HeadlessShell> shell_;
  std::unique_ptr<app::App> app_;
};

}  // namespace glintry::fuzzing
