// A real service on the OpenRGB simulator, with the built command line run against it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include "app/support.h"
#include "openrgb/sim/sim.h"
#include "settings/file.h"

namespace glintry::app::testing {

namespace sim = openrgb::sim;

class CommandLineToKeyboard : public ServiceTest {
 protected:
  void startOnSim(std::vector<settings::Rule> rules) {
    auto srv = sim::Server::Start({sim::Keyboard104("Sim Keyboard")});
    ASSERT_TRUE(srv) << srv.error().Message();
    sim_ = std::move(*srv);
    settings::Settings s = settings::Default();
    s.Equaliser.OpenRGB = sim_->Addr();
    s.Alerts = std::move(rules);
    ASSERT_TRUE(settings::Save(settingsFile().string(), s));
    shell_ = std::make_shared<HeadlessShell>();
    app_ = std::make_unique<App>(Options{.shell = shell_, .devices = [](engine::Engine& e) {
                                           e.SetCapture([](const std::string&, engine::SampleFn) {
                                             return Result<std::shared_ptr<engine::AudioSource>>(
                                                 std::make_shared<engine::Silence>());
                                           });
                                         }});
    ASSERT_TRUE(app_->ServiceStartup());
    ASSERT_TRUE(settled());
    app_->PageLoaded();
  }

  // Runs the command line with `args`; its exit status and standard error.
  std::pair<int, std::string> cli(const std::vector<std::string>& args) {
    auto [code, out, err] = cliOut(args);
    return {code, err};
  }

  // Runs the command line with `args`; its exit status, standard output and standard error.
  std::tuple<int, std::string, std::string> cliOut(const std::vector<std::string>& args) {
    fs::path out = home_ / "out", err = home_ / "err";
    pid_t pid = ::fork();
    if (pid == 0) {
      std::FILE* o = std::freopen(out.c_str(), "w", stdout);
      std::FILE* f = std::freopen(err.c_str(), "w", stderr);
      (void)o;
      (void)f;
      std::vector<char*> argv{const_cast<char*>(GLINTRY_CLI_PATH)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(GLINTRY_CLI_PATH, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
  }

  // Whether the simulated keyboard shows `colour` on every one of `leds` within the time allowed.
  bool shows(const std::vector<int64_t>& leds, rgb::Colour colour) {
    auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
      auto devices = sim_->Devices();
      if (!devices.empty() && std::all_of(leds.begin(), leds.end(), [&](int64_t led) {
            return static_cast<size_t>(led) < devices[0].colours.size() &&
                   devices[0].colours[static_cast<size_t>(led)] == colour;
          })) {
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::unique_ptr<sim::Server> sim_;
};

}  // namespace glintry::app::testing
